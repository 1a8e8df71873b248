#pragma once
// Markdown from outside (the changelog, an update's notes) shown as rich text, read-only.
//
// The text is converted by markdownToHtml (raw HTML and dangerous addresses already gone) and shown in a
// text browser that loads nothing: no image, style sheet or other resource is read, whatever address the
// text names (Qt would otherwise read local files an <img> points at). A clicked http or https link opens
// in the user's browser through the LinkOpener; the view itself never navigates. GUI thread only.
#include <QTextBrowser>
#include <string_view>

#include "Murla/Clients/LinkOpener/LinkOpener.h"

class MarkdownView : public QTextBrowser {
 public:
  explicit MarkdownView(LinkOpener opener, QWidget* parent = nullptr);

  void showMarkdown(std::string_view markdown);

  // How many resources the document asked for (and was refused); for tests.
  int refusedResourceCount() const { return refusedResources_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  LinkOpener opener_;
  int refusedResources_ = 0;
};
