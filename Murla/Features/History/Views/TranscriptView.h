#pragma once
// The card of one kept transcript, painted for each row of the history list (no widget per row):
//
//   the text, wrapped to its full height (a word longer than the row wraps anywhere)
//   ─────────────────────────────────────────────────────────────────
//   [icon] App · ◷ Today · 14:05 · 3.0s                 ⧉  ▶  🗑
//
// The icon and the application's name show only when an application is found for the transcript's
// source identifier (looked up once per identifier). The day label is counted from the injected clock's
// date in the local time zone; the time is the locale's short time.
//
// A row is as tall as its wrapped text at the list's width. Each row is measured once per width, when
// the list first lays it out, and its height kept by transcript id, so a row inserted above costs one
// measurement, not one per row. measurementCount() tells how many measurements were made.
//
// The three buttons are painted here and hit-tested through buttonAt(); their tooltips come from
// helpEvent(). Which row plays, which rows show "Copied" and which button is held down are set by the
// list. GUI thread only.
#include <QAbstractItemDelegate>
#include <QIcon>
#include <QLocale>
#include <QTime>
#include <QTextLayout>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Murla/Features/History/Views/RelativeDayLabel.h"
#include "MurlaCore/History/Transcript.h"
#include "MurlaCore/Store/Clock.h"

class TranscriptListModel;

class TranscriptView : public QAbstractItemDelegate {
 public:
  enum class Button { copy, play, remove };
  using IconLookup = std::function<QIcon(const std::string& identifier)>;

  TranscriptView(const TranscriptListModel& model, Clock clock, IconLookup icons, QObject* parent = nullptr);

  // The width rows are laid out at (the list's viewport). A new width forgets every measured height.
  void setRowWidth(int width);
  void forgetHeight(const Uuid& id);
  void setPlaying(std::optional<Uuid> id) { playing_ = std::move(id); }
  void setCopied(const Uuid& id, bool copied);
  bool isCopied(const Uuid& id) const { return copied_.contains(id); }
  void setPressed(std::optional<std::pair<Uuid, Button>> pressed) { pressed_ = std::move(pressed); }

  // The button of the row at rowRect under point, if any.
  std::optional<Button> buttonAt(const QRect& rowRect, const Transcript& transcript, QPoint point,
                                 const QFont& font) const;
  // Where a button is drawn in the row at rowRect.
  QRectF buttonRect(const QRect& rowRect, const Transcript& transcript, Button button, const QFont& font) const;
  static QString tooltip(Button button, bool isPlaying);

  // A transcript's time of day in the locale's short format, without seconds: the C locale's short format
  // has them ("01:55:25"), and it is what a session with LANG=C.UTF-8 gets.
  static QString timeText(const QTime& time, const QLocale& locale);
  // The footer's texts as shown ("App · Today · 14:05 · 3.0s"), for tests.
  QString metadataText(const Transcript& transcript) const;
  std::size_t measurementCount() const { return measurements_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  struct Geometry;
  struct Metadata {
    QString day, time, duration;
  };
  Metadata metadata(const Transcript& transcript) const;
  Geometry geometry(const QRect& rowRect, qreal textHeight, const Transcript& transcript, const QFont& font) const;
  qreal layoutText(QTextLayout& layout, const Transcript& transcript, qreal width, const QFont& font) const;
  qreal textHeight(const Transcript& transcript, const QFont& font) const;
  QIcon appIcon(const Transcript& transcript) const;
  void paintFooter(QPainter& painter, const Geometry& g, const Transcript& transcript,
                   const QStyleOptionViewItem& option) const;

  const TranscriptListModel& model_;
  Clock clock_;
  IconLookup icons_;
  int rowWidth_ = 0;
  mutable std::unordered_map<Uuid, qreal> heights_;  // text heights at rowWidth_
  mutable std::unordered_map<std::string, QIcon> iconCache_;
  mutable std::unique_ptr<RelativeDayLabeler> dayLabels_;  // for the locale it was made for
  mutable std::size_t measurements_ = 0;
  std::optional<Uuid> playing_;
  std::unordered_set<Uuid> copied_;
  std::optional<std::pair<Uuid, Button>> pressed_;
};
