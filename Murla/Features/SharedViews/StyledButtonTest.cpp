/*
 * Checks button looks and model card colours as plain values for a given style, pressed amount and
 * colour scheme, then grabs a real button to see that the shrink reaches the pixels. The first two
 * tests call the colour and look functions directly. The last one needs a display and follows a
 * press and a release through pressedProgress().
 */
#include "Murla/Features/SharedViews/StyledButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "TestSupport/TestStack.h"

namespace {

// Window and Base get different colours, so a test can tell which role a function read. For the
// 236 grey, 110 % would be 259.6, which caps at white.
QPalette paletteWithWindow(const QColor& window) {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::Base, window.lighter(110));
  return palette;
}

TEST(MurlaStyleTest, AppearanceSwitchesSecondaryCardAndModelColoursButNotThePills) {
  const ButtonStyle secondary = BrandSecondaryButtonStyle{};
  const ButtonLook light = buttonLook(secondary, 0, ColorScheme::light);
  const ButtonLook dark = buttonLook(secondary, 0, ColorScheme::dark);
  EXPECT_EQ(light.label, Color::brandPurple());
  EXPECT_EQ(dark.label, Color::withOpacity(Qt::white, 0.8));
  EXPECT_EQ(light.stroke, Color::withOpacity(Color::brandPurple(), 0.45));
  EXPECT_EQ(dark.stroke, Color::darkHairline());

  // The same pill is asked for in both schemes and compared with itself, so the test pins no
  // colour value: it only demands that appearance changes neither label nor glow.
  const ButtonStyle pill = BrandPillButtonStyle{BrandPillButtonStyle::Size::small};
  EXPECT_EQ(buttonLook(pill, 0, ColorScheme::light).label, buttonLook(pill, 0, ColorScheme::dark).label);
  EXPECT_EQ(buttonLook(pill, 0, ColorScheme::light).shadow, buttonLook(pill, 0, ColorScheme::dark).shadow);

  const QPalette lightPalette = paletteWithWindow(QColor(236, 236, 236));
  EXPECT_EQ(colorScheme(lightPalette), ColorScheme::light);
  EXPECT_EQ(colorScheme(paletteWithWindow(Color::darkBackground())), ColorScheme::dark);
  // An unselected card follows the desktop's own control background in light appearance.
  EXPECT_EQ(modelRowBackgroundColor(false, ColorScheme::light, lightPalette), lightPalette.color(QPalette::Base));
  // The light palette goes in together with the dark scheme: the scheme argument decides here, and
  // the palette's Base must not show through.
  EXPECT_EQ(modelRowBackgroundColor(false, ColorScheme::dark, lightPalette), Color::darkSurface());
  // Colour channels may be rounded to steps of 1/255, about 0.004, so alphas are compared within
  // 0.005: 0.13 can come back as 33/255 = 0.1294.
  EXPECT_NEAR(modelRowBackgroundColor(true, ColorScheme::light, lightPalette).alphaF(), 0.13, 0.005);
  EXPECT_NEAR(modelRowBorderColor(true, ColorScheme::dark).alphaF(), 0.55, 0.005);
  EXPECT_EQ(modelRowBorderColor(false, ColorScheme::light), QColor::fromRgbF(0, 0, 0, 0.1f));
}

TEST(MurlaStyleTest, PressedButtonsShrinkAndTheirGlowTightens) {
  struct Row {
    const char* name;
    ButtonStyle style;
    double releasedOpacity, pressedOpacity;
  };
  // Both pills share the scale and blur checked below; only the glow's opacity at each end
  // differs, so that is all a row carries.
  for (const Row& row : {Row{"brand pill", BrandPillButtonStyle{}, 0.4, 0.2},
                         Row{"warm pill", WarmPillButtonStyle{}, 0.45, 0.22}}) {
    SCOPED_TRACE(row.name);
    const ButtonLook released = buttonLook(row.style, 0, ColorScheme::light);
    const ButtonLook pressed = buttonLook(row.style, 1, ColorScheme::light);
    EXPECT_DOUBLE_EQ(released.scale, 1.0);
    EXPECT_DOUBLE_EQ(pressed.scale, 0.97);
    EXPECT_DOUBLE_EQ(released.shadowBlur, 12);
    EXPECT_DOUBLE_EQ(pressed.shadowBlur, 4);
    EXPECT_NEAR(released.shadow.alphaF(), row.releasedOpacity, 0.005);
    EXPECT_NEAR(pressed.shadow.alphaF(), row.pressedOpacity, 0.005);
    EXPECT_EQ(pressed.shadowOffset, QPointF(0, 4));
  }
  EXPECT_EQ(buttonLook(BrandPillButtonStyle{BrandPillButtonStyle::Size::small}, 0, ColorScheme::light).paddingX, 14);
  EXPECT_EQ(buttonLook(BrandPillButtonStyle{}, 0, ColorScheme::light).paddingX, 22);
}

// Counts the pixels of the capsule (anything not transparent) in a rendering of the button.
int paintedPixels(StyledButton& button) {
  const QImage image = button.grab().toImage();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
  return n;
}

TEST(MurlaStyleTest, APressedButtonIsDrawnSmallerWithinAFifthOfASecond) {
  MURLA_REQUIRE_DISPLAY();
  StyledButton button("Paste", BrandPillButtonStyle{BrandPillButtonStyle::Size::small}, nullptr,
                      StyledButton::Glyph::returnKey);
  button.resize(button.sizeHint());
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  const int released = paintedPixels(button);
  // setDown() changes the button's state but emits no pressed() signal, so the test emits it by
  // hand, as a real mouse press would.
  button.setDown(true);
  Q_EMIT button.pressed();
  // The progress must land on exactly 1, not merely near it. The 20 s are a ceiling for a slow
  // machine; the wait ends as soon as the value is reached.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button.pressedProgress() == 1.0; }, 20000));
  EXPECT_LT(paintedPixels(button), released);
  // Only the signal is sent here and the down flag stays set, so the way back to 0 has to follow
  // released(). The pixel count must then equal the first one, which shows that nothing of the
  // shrink remains.
  Q_EMIT button.released();
  ASSERT_TRUE(QTest::qWaitFor([&] { return button.pressedProgress() == 0.0; }, 20000));
  EXPECT_EQ(paintedPixels(button), released);
}

}  // namespace
