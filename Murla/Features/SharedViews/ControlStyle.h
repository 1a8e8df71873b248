#pragma once
// Controls that can be seen in both appearances: the contrast of two colours, the outline and selected
// colours of our controls, and the application's style. GUI thread only.
#include <QColor>
#include <QPalette>
#include <QProxyStyle>
#include <QWidget>
#include <functional>
#include <initializer_list>

// WCAG relative luminance of an opaque colour (0 black … 1 white), and the contrast ratio of two such
// colours (1 … 21). Control boundaries want at least 3:1 against what they sit on.
qreal relativeLuminance(const QColor& color);
qreal contrastRatio(const QColor& a, const QColor& b);

// Text of colour `ink` made readable on each of `backgrounds` (opaque): taken towards white on dark
// backgrounds, black on light ones, just far enough to stand out by 4.5:1 from every one.
QColor readableTextColor(const QColor& ink, std::initializer_list<QColor> backgrounds);

// Red text (a failure, a destructive button) readable on the palette's Base and Window: the error red
// taken darker in light appearance and lighter in dark, just far enough for 4.5:1.
QColor errorTextColor(const QPalette& palette);

// Sets the widget's colour for role to color(its palette) now and again whenever its palette changes (a
// switch of appearance), for text whose colour derives from what it sits on. The widget keeps the rule
// for its life.
void followPalette(QWidget* widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> color);

// The outline of a check box or a segmented control: the palette's Base colour taken towards its Text
// colour just far enough to stand out by 3:1 from both Base (cards, fields) and Window. Any palette.
QColor controlOutlineColor(const QPalette& palette);
// The filled part of a slider's track: the palette's Highlight, taken towards Text where needed to stand
// out by 3:1 from Base and Window (brand purple on a dark card is under that).
QColor sliderFillColor(const QPalette& palette);
// The fill of a selected segment, under HighlightedText: the palette's Highlight, taken towards
// ButtonText where needed to stand out by 3:1 from the Button colour of the segments not selected.
QColor selectedSegmentColor(const QPalette& palette);

// Fusion, with check boxes, sliders, text fields, buttons and pickers outlined in controlOutlineColor. Fusion
// takes that outline from the window colour made darker, which stands out from a light window by little
// more than 2:1 and leaves a control on a dark window or card all but invisible. A control with the
// keyboard focus keeps Fusion's focus outline. The application sets it with its appearance.
class ControlStyle : public QProxyStyle {
 public:
  ControlStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  // Horizontal sliders: the unfilled track and the handle's edge in controlOutlineColor, the filled
  // track in Highlight (Fusion draws both in shades of the window colour).
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
};
