#include "Murla/Features/Settings/Views/SettingsForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "TestSupport/ViewPalettes.h"

namespace {

// A settings card holding an unchecked and a checked box and a segmented control with its middle
// segment selected, drawn in the application's style.
struct FormCard {
  explicit FormCard(const QPalette& palette) {
    card.setPalette(palette);
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    unchecked = new QCheckBox("Enable double-tap lock", &card);
    checked = new QCheckBox("Use double-tap only", &card);
    checked->setChecked(true);
    picker = new SegmentedControl({{"Small", {}}, {"Medium", {}}, {"Large", {}}}, [](int) {}, &card);
    picker->setSelected(1);
    for (QWidget* widget : std::initializer_list<QWidget*>{unchecked, checked, picker}) {
      layout->addWidget(widget, 0, Qt::AlignLeft);
      widget->setStyle(&style);
    }
    card.resize(320, card.sizeHint().height());
  }

  QImage image() { return card.grab().toImage(); }
  QPoint inCard(const QWidget* widget, QPoint point) const { return widget->mapTo(&card, point); }
  QRect indicator(QCheckBox* box) const {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect rect = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    return QRect(inCard(box, rect.topLeft()), rect.size());
  }

  ControlStyle style;
  CardFrame card{10};
  QCheckBox* unchecked;
  QCheckBox* checked;
  SegmentedControl* picker;
};

struct Appearance {
  const char* name;  // also the screenshot's
  QPalette palette;
};

// The application's palettes select in the brand purple, under white text.
QPalette selectingInPurple(QPalette palette) {
  palette.setColor(QPalette::Highlight, Color::brandPurple());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

std::vector<Appearance> appearances() {
  return {{"light", selectingInPurple(ViewPalettes::light())},
          {"dark", selectingInPurple(ViewPalettes::dark())},
          {"dark-appearance", darkAppearancePalette(selectingInPurple(ViewPalettes::light()))}};
}

// What a user must see of each control, in pixels drawn: a check box's outline against the card (checked
// or not), a selected segment against the others, and the track's outline against the card; control
// boundaries want 3:1. The selected segment's title stays readable on its fill (4.5:1).
TEST(SettingsForm, CheckBoxesAndSegmentsStandOutInEveryAppearance) {
  const std::filesystem::path shots(MURLA_SCREENSHOT_DIR);
  for (const Appearance& appearance : appearances()) {
    SCOPED_TRACE(appearance.name);
    FormCard form(appearance.palette);
    form.card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.card));
    const QImage image = form.image();
    const auto pixel = [&](QPoint point) { return image.pixelColor(point); };

    for (QCheckBox* box : {form.unchecked, form.checked}) {
      const QRect indicator = form.indicator(box);
      const QPoint edge(indicator.left(), indicator.center().y());
      EXPECT_GE(contrastRatio(pixel(edge), pixel(edge - QPoint(3, 0))), 3.0) << box->text().toStdString();
    }

    const auto inSegment = [&](int index) {
      QAbstractButton* segment = form.picker->segment(index);
      return pixel(form.inCard(segment, QPoint(5, segment->height() / 2)));
    };
    const QColor selected = inSegment(1);
    EXPECT_GE(contrastRatio(selected, inSegment(0)), 3.0);
    EXPECT_GE(contrastRatio(selected, inSegment(2)), 3.0);
    EXPECT_GE(contrastRatio(selected, appearance.palette.color(QPalette::HighlightedText)), 4.5);
    const QPoint trackEdge = form.inCard(form.picker, QPoint(0, form.picker->height() / 2));
    EXPECT_GE(contrastRatio(pixel(trackEdge), pixel(trackEdge - QPoint(3, 0))), 3.0);

    EXPECT_TRUE(ViewPalettes::saveScreenshot(form.card, shots, QString("form-controls-") + appearance.name));
  }
}

// The glyph of a settings row is drawn in the placeholder colour of the appearance the window shows now:
// switching between light and dark while the window is open repaints it (it was left in the colour of
// the appearance it was made in: dark on dark, light on light).
TEST(SettingsForm, RowGlyphsFollowAChangeOfAppearance) {
  const QPalette original = QApplication::palette();
  QApplication::setPalette(ViewPalettes::light());
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(iconRow(Glyph::loginArrow, new QLabel("Open on Login")));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto* icon = window.findChild<QLabel*>("rowIcon");
  ASSERT_NE(icon, nullptr);
  // The colour of the glyph's most opaque pixel: its ink, whatever the antialiasing at its edges.
  const auto ink = [&] {
    const QImage image = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > strongest.alpha()) strongest = image.pixelColor(x, y);
    return strongest.toRgb();
  };
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  };

  for (const QPalette& palette : {ViewPalettes::light(), ViewPalettes::dark(), ViewPalettes::light()}) {
    QApplication::setPalette(palette);
    QApplication::processEvents();
    const QColor expected = palette.color(QPalette::PlaceholderText);
    EXPECT_TRUE(near(ink(), expected)) << ink().name().toStdString() << " drawn, " << expected.name().toStdString()
                                       << " wanted";
  }
  QApplication::setPalette(original);
}

}  // namespace
