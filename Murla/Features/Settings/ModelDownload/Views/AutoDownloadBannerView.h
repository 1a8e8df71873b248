#pragma once
// A banner about a model download: an icon, a title, an optional subtitle and an optional progress bar,
// in an informational or an error style, on a rounded translucent card with a thin outline and a soft
// shadow. The model list places it above its models ("Download a model to start transcribing", "Download
// failed").
//
// The banner is drawn from its four fields only; setBanner() replaces them. Presence decides, not
// content: an empty subtitle still takes its line, and a progress of 0 still shows a bar (the bar shows
// the progress clamped to 0 … 1).
//
// A widget: use it on the GUI thread only.
#include <optional>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

struct AutoDownloadBanner {
  enum class Style { info, error };

  QString title;
  std::optional<QString> subtitle;
  std::optional<double> progress;  // fraction done
  Style style = Style::info;

  bool operator==(const AutoDownloadBanner&) const = default;
};

class AutoDownloadBannerView : public QWidget {
 public:
  explicit AutoDownloadBannerView(AutoDownloadBanner banner, QWidget* parent = nullptr);

  void setBanner(AutoDownloadBanner banner);
  const AutoDownloadBanner& banner() const { return banner_; }

  // The icon and outline colours of a style: the accent colour (outline at 25 %) for info, red (outline at
  // 40 %) for errors.
  QColor iconColor() const;
  QColor outlineColor() const;
  // The card's fill: the window colour at 85 %.
  QColor materialColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void update();

  AutoDownloadBanner banner_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QProgressBar* progress_;
};
