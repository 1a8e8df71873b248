/*
 * Checks the rating row by rendering it off screen and reading pixels back, so the tests judge
 * what is painted and not the stored numbers. Two tests turn the image into one flag per mark
 * through drawnMarks; the third measures the contrast of an empty mark against its background.
 * Each view is resized by hand before it is grabbed, because no layout does it here.
 */
#include "Murla/Features/Settings/ModelCards/StarRatingView.h"

#include <gtest/gtest.h>

#include <QImage>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/ViewPalettes.h"

namespace {

// Each channel may differ by up to 39, which leaves room for blended pixels within a solid mark.
bool isBrandBlue(const QColor& c) {
  const QColor blue = Color::brandBlue();
  return std::abs(c.red() - blue.red()) < 40 && std::abs(c.green() - blue.green()) < 40 &&
         std::abs(c.blue() - blue.blue()) < 40;
}

// Reads the drawn marks back from the widget's pixels: solid when the mark's centre is blue; an empty
// mark has no blue anywhere.
std::vector<bool> drawnMarks(StarRatingView& view) {
  const QImage image = view.grab().toImage();
  std::vector<bool> solid;
  // With a max of 0 the loop body never runs, so no pixel of the zero-sized view is asked for.
  for (int i = 0; i < view.max(); ++i) {
    const QRect mark = view.markRect(i);
    const bool centre = isBrandBlue(image.pixelColor(mark.center()));
    bool anyBlue = false;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
      for (int x = mark.left(); x <= mark.right(); ++x) anyBlue = anyBlue || isBrandBlue(image.pixelColor(x, y));
    // Blue found away from a centre that isn't blue means a partly painted mark, which the centre
    // pixel alone would report as empty.
    EXPECT_EQ(centre, anyBlue) << "mark " << i << " is neither wholly solid nor wholly empty";
    solid.push_back(centre);
  }
  return solid;
}

TEST(StarRatingView, ShowsFilledMarksThenEmptyOnes) {
  MURLA_REQUIRE_DISPLAY();
  struct Case {
    const char* name;
    int filled, max;
    std::vector<bool> marks;
  };
  const Case cases[] = {
      {"three of five", 3, 5, {true, true, true, false, false}},
      {"none", 0, 5, {false, false, false, false, false}},
      {"negative", -1, 5, {false, false, false, false, false}},
      {"above max", 7, 5, {true, true, true, true, true}},
      {"max 0", 3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StarRatingView view(c.filled, c.max);
    view.resize(view.sizeHint());
    EXPECT_EQ(drawnMarks(view), c.marks);
    // Gaps lie only between marks: five marks take 5 * 7 + 4 * 3 = 47 px.
    const int expectedWidth = c.max == 0 ? 0 : c.max * 7 + (c.max - 1) * 3;
    EXPECT_EQ(view.sizeHint().width(), expectedWidth);
  }
}

TEST(StarRatingView, ARatingChangeRedrawsTheMarks) {
  MURLA_REQUIRE_DISPLAY();
  StarRatingView view(1, 5);
  view.resize(view.sizeHint());
  // The max stays 5, so the size set above still fits the new rating.
  view.setRating(4, 5);
  EXPECT_EQ(drawnMarks(view), (std::vector<bool>{true, true, true, true, false}));
}

// An empty mark is read as an indicator: its ring stands out by 3:1 from the card (Base) and from the
// window behind it, in light and dark.
TEST(StarRatingView, EmptyMarksStandOutFromWhatTheySitOn) {
  MURLA_REQUIRE_DISPLAY();
  struct Appearance {
    const char* name;
    QPalette palette;
  };
  for (const Appearance& appearance : {Appearance{"light", ViewPalettes::light()}, Appearance{"dark", ViewPalettes::dark()}}) {
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window}) {
      SCOPED_TRACE(std::string(appearance.name) + (role == QPalette::Base ? " on a card" : " on the window"));
      StarRatingView view(0, 3);
      view.setPalette(appearance.palette);
      view.setBackgroundRole(role);
      view.setAutoFillBackground(true);
      // The 4 extra pixels of height centre the 7 px marks at top 2, leaving background above and
      // below them.
      view.resize(view.sizeHint().width(), view.sizeHint().height() + 4);
      const QImage image = view.grab().toImage();
      const QColor background = appearance.palette.color(role);
      const QRect mark = view.markRect(1);
      // A contrast ratio is at least 1, the value for two equal colours. Only the strongest pixel
      // has to reach 3, since the ring's blended edge pixels and its hollow middle are weaker.
      qreal strongest = 1;
      for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
          strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), background));
      EXPECT_GE(strongest, 3.0);
    }
  }
}

}  // namespace
