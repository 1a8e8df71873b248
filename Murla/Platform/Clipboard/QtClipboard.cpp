#include "Murla/Platform/Clipboard/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopedValueRollback>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
QClipboard* systemClipboard() { return QGuiApplication::clipboard(); }

// Text whose every delivery is reported: a target converting the selection (Qt answers its request
// from this object) or a reader in this process. A request for the list of formats is not a delivery.
template <class Reads>
class ReportedText final : public QMimeData {
 public:
  ReportedText(const QString& text, std::shared_ptr<Reads> reads) : reads_(std::move(reads)) { setText(text); }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    QVariant value = QMimeData::retrieveData(mimeType, type);
    if (!reads_->ours && reads_->observer) reads_->observer();
    return value;
  }

 private:
  std::shared_ptr<Reads> reads_;
};
}  // namespace

QtClipboard::QtClipboard(QClipboard::Mode mode) : mode_(mode) {
  // Qt reports our own writes at once and other programs' through XFixes owner notifications, both as
  // changed(mode); the other selections are not ours to count.
  QObject::connect(systemClipboard(), &QClipboard::changed, &context_, [this](QClipboard::Mode changed) {
    if (changed == mode_) ++changes_;
  });
}

QtClipboard::~QtClipboard() = default;

ClipboardSnapshot QtClipboard::snapshot() {
  const QScopedValueRollback ours(reads_->ours, true);
  const QMimeData* data = systemClipboard()->mimeData(mode_);
  if (!data) return {};
  const QStringList formats = data->formats();
  if (formats.isEmpty()) return {};
  ClipboardItem item;
  for (const QString& format : formats) {
    // Reading converts on the owner's side; a format the owner fails to deliver comes back null.
    const QByteArray bytes = data->data(format);
    if (bytes.isNull()) {
      MurlaLog::pasteboard().debug("Clipboard format %{public}s could not be read", format.toStdString());
      continue;
    }
    item.formats.emplace_back(format.toStdString(), bytes.toStdString());
  }
  return {std::move(item)};
}

void QtClipboard::restore(const ClipboardSnapshot& snapshot) {
  if (snapshot.empty()) {
    systemClipboard()->clear(mode_);
    return;
  }
  auto* data = new QMimeData;  // the clipboard takes ownership
  for (const ClipboardItem& item : snapshot) {
    for (const auto& [format, bytes] : item.formats) {
      const QString name = QString::fromStdString(format);
      if (data->hasFormat(name)) continue;
      data->setData(name, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
  }
  systemClipboard()->setMimeData(data, mode_);
}

void QtClipboard::setText(const std::string& text) {
  systemClipboard()->setMimeData(new ReportedText<Reads>(QString::fromStdString(text), reads_), mode_);
}

std::optional<std::string> QtClipboard::text() {
  const QScopedValueRollback ours(reads_->ours, true);
  const QMimeData* data = systemClipboard()->mimeData(mode_);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

void QtClipboard::setReadObserver(std::function<void()> observer) { reads_->observer = std::move(observer); }
