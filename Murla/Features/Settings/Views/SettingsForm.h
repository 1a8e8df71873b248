#pragma once
// The pieces every settings section is built from: a section (header, a card of rows, a footer), a row
// with a leading symbol, secondary and caption texts, a segmented choice, and the follower that redraws
// a section whenever the settings store or a shared value it shows changes.
//
// Controls are set from the state with their signals blocked; only user signals send actions, so
// drawing a section never writes the settings file. GUI thread only.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

#include "Murla/Features/Settings/SettingsFeature.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/ShownRefresh.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "MurlaCore/Store/Store.h"

using SettingsStore = StoreView<SettingsFeature::State, SettingsFeature::Action>;

class QCheckBox;
class QVBoxLayout;

// A header above a card of rows, and an optional footer below it. A hidden row takes no space.
class FormSection : public QWidget {
 public:
  explicit FormSection(const QString& header, QWidget* parent = nullptr);

  void addRow(QWidget* row);
  // The footer text (footnote size, secondary colour, plain text); an empty text hides it.
  void setFooter(const QString& text);
  QLabel* footer() const { return footer_; }
  QLabel* header() const { return header_; }

 private:
  QLabel* header_;
  QWidget* card_;
  QVBoxLayout* rows_;
  QLabel* footer_;
};

// A row: the glyph (16 px, secondary colour) at the leading edge, aligned with the content's first line.
QWidget* iconRow(Glyph glyph, QWidget* content, QWidget* parent = nullptr);
// A column of widgets, leading aligned, with the given spacing.
QWidget* column(const std::vector<QWidget*>& items, int spacing, QWidget* parent = nullptr);
// A row of widgets, vertically centred; a null entry stands for flexible space.
QWidget* line(const std::vector<QWidget*>& items, int spacing, QWidget* parent = nullptr);
// An iconRow with label at the leading edge and control at the trailing edge.
QWidget* labeledRow(Glyph glyph, const QString& label, QWidget* control);
// A check box with the object name a test finds it by.
QCheckBox* toggle(const char* title, const char* name);
// A toggle above its note, which wraps: in the form's body text, or as a caption in the secondary colour.
enum class NoteStyle { body, caption };
QWidget* toggleWithNote(QAbstractButton* toggle, const QString& note, NoteStyle style = NoteStyle::body);

inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A plain-text label in a text style; secondary uses the palette's secondary text colour.
QLabel* textLabel(const QString& text, TextStyle style, bool secondary = false, QWidget* parent = nullptr);

// Exclusive buttons standing for one choice among a few, on one rounded track. The selected segment is
// filled with the highlight colour (made to stand out from the track by 3:1 in either appearance).
// Clicking a segment calls the handler with its index; setSelected (from the state) calls nothing.
class SegmentedControl : public QWidget {
 public:
  struct Segment {
    QString title;
    std::optional<Glyph> glyph;
  };
  SegmentedControl(const std::vector<Segment>& segments, std::function<void(int)> onChosen,
                   QWidget* parent = nullptr);
  void setSelected(int index);
  int selected() const;
  QAbstractButton* segment(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QButtonGroup group_;
};

// Sets a control from the state without it reporting a change.
void setCheckedQuietly(QAbstractButton* button, bool checked);

// Calls render on the GUI thread after every change of the store, of the shared settings record, and of
// each extra shared value added with follow(); renderNow() draws the first time, once the view is built.
// When the context is the view itself, a view hidden inside its window (a page not selected) renders once
// when it is shown again instead (ShownRefresh). Keep it as long as the view.
class SettingsFollower {
 public:
  SettingsFollower(QObject* context, const SettingsStore& store, std::function<void()> render);

  template <class T>
  void follow(Shared<T> value) {
    subscriptions_.push_back(value.observe([this](const T&) { scheduleRender(); }));
  }
  void renderNow() { render_(); }

 private:
  void scheduleRender();
  void renderWhenShown();

  QObject* context_;
  std::function<void()> render_;
  ShownRefresh* shown_ = nullptr;  // owned by the context
  std::vector<Subscription> subscriptions_;
};
