/*
 * Checks which parts of the banner appear for which fields, how the two styles are coloured, and
 * whether wrapped text fits at several widths. The tests reach the view's private children through
 * parts() and then compare their text, visibility and geometry. Each test starts with
 * MURLA_REQUIRE_DISPLAY(), before it creates a widget.
 */
#include "Murla/Features/Settings/ModelDownload/Views/AutoDownloadBannerView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

#include "TestSupport/TestStack.h"

namespace {

struct Parts {
  std::vector<QLabel*> labels;  // icon, title, subtitle
  QProgressBar* bar;
};

// Relies on findChildren() returning the labels in the order in which the view creates them, which
// is the order of its member declarations: moving a label there shifts the indexes used below. The
// view keeps ownership, so the pointers are good only while it lives.
Parts parts(AutoDownloadBannerView& view) {
  const auto labels = view.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  return {std::vector<QLabel*>(labels.begin(), labels.end()), view.findChild<QProgressBar*>()};
}

TEST(AutoDownloadBannerView, PresenceDecidesWhatIsShown) {
  MURLA_REQUIRE_DISPLAY();
  struct Case {
    std::optional<double> progress;
    bool barShown;
    int barValue;  // of 1000
  };
  // Only the missing value hides the bar. A negative value and NaN show it empty, and 1.5 is
  // capped at 1000.
  for (auto [progress, barShown, barValue] : {Case{std::nullopt, false, 0}, Case{-0.2, true, 0}, Case{0.0, true, 0},
                                              Case{0.5, true, 500}, Case{1.5, true, 1000}, Case{NAN, true, 0}}) {
    AutoDownloadBannerView view({"Download a model to start transcribing", std::nullopt, progress});
    view.resize(400, 100);
    // isVisible() is true only once the parent is shown too, so the checks below need this call.
    view.show();
    auto [labels, bar] = parts(view);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[1]->text(), "Download a model to start transcribing");
    EXPECT_FALSE(labels[2]->isVisible()) << "no subtitle, no second line";
    EXPECT_EQ(bar->isVisible(), barShown) << (progress ? *progress : -99);
    if (barShown) {
      EXPECT_EQ(bar->value(), barValue) << *progress;
    }
  }

  AutoDownloadBannerView view({"Download failed", QString(""), std::nullopt, AutoDownloadBanner::Style::error});
  view.show();
  auto [labels, bar] = parts(view);
  EXPECT_TRUE(labels[2]->isVisible()) << "an empty subtitle still takes its line";
  EXPECT_FALSE(bar->isVisible());

  // The view reuses its child widgets, so the label pointers taken before this call still apply.
  view.setBanner({"Download failed", QString("No space left on device"), std::nullopt, AutoDownloadBanner::Style::error});
  EXPECT_EQ(labels[2]->text(), "No space left on device");
}

TEST(AutoDownloadBannerView, StylesColourTheIconAndOutline) {
  MURLA_REQUIRE_DISPLAY();
  AutoDownloadBannerView info({"t", std::nullopt, std::nullopt, AutoDownloadBanner::Style::info});
  AutoDownloadBannerView error({"t", std::nullopt, std::nullopt, AutoDownloadBanner::Style::error});
  EXPECT_EQ(info.iconColor(), info.palette().color(QPalette::Highlight));
  // QColor stores alpha as an integer, so 0.25 does not come back exactly; hence the tolerance.
  EXPECT_NEAR(info.outlineColor().alphaF(), 0.25, 0.01);
  EXPECT_GT(error.iconColor().red(), 200);
  EXPECT_LT(error.iconColor().green(), 100);
  EXPECT_NEAR(error.outlineColor().alphaF(), 0.4, 0.01);

  // The drawn card carries the outline: sample the middle of the top edge.
  error.resize(300, 80);
  // grab() renders the widget without showing it. The half pixel inset in paintEvent() puts the
  // outline in row 0, and x = 150 is well clear of the rounded corners.
  const QImage image = error.grab().toImage();
  const QColor edge = image.pixelColor(150, 0);
  EXPECT_GT(edge.red(), edge.blue()) << "the error outline is reddish";
}

// Placed in a column as the model list places it, the texts take the whole width beside the icon and
// every wrapped line is shown, at the settings window's width and at narrower ones.
TEST(AutoDownloadBannerView, TextsUseTheWidthBesideTheIconAndAreNeverCutOff) {
  MURLA_REQUIRE_DISPLAY();
  const AutoDownloadBanner banners[] = {
      {"Download a model to start transcribing",
       QString("Choose a model below and tap download. Without a model, recordings can't be transcribed."), 0.4},
      {"Download failed",
       QString("The server closed the connection before the whole file had arrived; the part that arrived is "
               "kept and the next attempt goes on from there."),
       std::nullopt, AutoDownloadBanner::Style::error},
  };
  for (const int width : {476, 320, 240}) {
    for (const AutoDownloadBanner& banner : banners) {
      SCOPED_TRACE(testing::Message() << width << " px: " << banner.title.toStdString());
      // Adding the view to the host's layout makes the host its owner, so each round destroys its
      // own banner.
      QWidget host;
      auto* column = new QVBoxLayout(&host);
      column->setContentsMargins(0, 0, 0, 0);
      auto* view = new AutoDownloadBannerView(banner);
      column->addWidget(view);
      // The stretch takes the spare height. Without it the banner could grow into the 600 px, and
      // a size hint too small for the text would go unnoticed.
      column->addStretch(1);
      host.resize(width, 600);
      host.show();
      // The geometry read below is settled only after the window has been shown and laid out.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
      auto [labels, bar] = parts(*view);
      // QRect::right() is the last pixel inside, so 1 is added to get the edge: an 18 px icon
      // after the 12 px margin ends at 30, and the texts start at 40 after the row's spacing of
      // 10.
      const int besideIcon = labels[0]->geometry().right() + 1;
      for (QLabel* text : {labels[1], labels[2]}) {
        // 12 px margin on the right of the card.
        EXPECT_GE(text->geometry().right() + 1, view->width() - 12 - 1) << text->text().toStdString();
        EXPECT_GT(text->x(), besideIcon);
        // heightForWidth() is the height the wrapped text needs at the width it really got; a
        // smaller label would lose its last line.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        EXPECT_LE(text->geometry().bottom(), view->height()) << text->text().toStdString();
      }
      // Only the first banner has a progress value, so the bar's place below the subtitle is
      // checked for that one alone.
      if (bar->isVisible()) {
        EXPECT_GT(bar->y(), labels[2]->geometry().bottom());
        EXPECT_LE(bar->geometry().bottom(), view->height());
      }
    }
  }
}

}  // namespace
