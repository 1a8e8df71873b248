#pragma once
// The changelog sheet: the title "Changelog" and the application's "changelog.md" rendered as Markdown,
// or, when the file is missing, unreadable or not valid UTF-8, the red line "Changelog could not be
// loaded.". A round close button in the top-right corner (tooltip "Close") and the Escape key ask the
// presenter to dismiss it. The file is read when the view is made; a new showing makes a new view.
// GUI thread only.
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

#include "Murla/Clients/LinkOpener/LinkOpener.h"

class QToolButton;

// The text of the changelog file: nothing when there is no file, it cannot be read, or its bytes are
// not valid UTF-8.
std::optional<std::string> loadChangelog(const std::optional<std::filesystem::path>& file);

class ChangelogView : public QWidget {
  Q_OBJECT

 public:
  // file: where the changelog is; by default the application's resource "changelog.md".
  explicit ChangelogView(LinkOpener opener, QWidget* parent = nullptr);
  ChangelogView(LinkOpener opener, std::optional<std::filesystem::path> file, QWidget* parent = nullptr);

 Q_SIGNALS:
  void dismissRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* closeButton_;
};
