#include "Murla/Features/About/MarkdownView.h"

#include <QImage>
#include <QTextDocument>

#include "Murla/Platform/Markdown/MarkdownHtml.h"

MarkdownView::MarkdownView(LinkOpener opener, QWidget* parent) : QTextBrowser(parent), opener_(std::move(opener)) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") opener_.open(url.toString(QUrl::FullyEncoded).toStdString());
  });
}

void MarkdownView::showMarkdown(std::string_view markdown) {
  setHtml(QString::fromStdString(markdownToHtml(markdown)));
}

QVariant MarkdownView::loadResource(int type, const QUrl&) {
  ++refusedResources_;
  // An empty answer is not enough: the document then reads a local file of that name itself. A value
  // that is not null ends the lookup.
  if (type == QTextDocument::ImageResource) {
    QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
  }
  return QByteArray("");
}
