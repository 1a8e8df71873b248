#include "Murla/Features/App/Views/Appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include "Murla/Features/About/AboutView.h"
#include "Murla/Features/Settings/Views/HotKeyView.h"
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "TestSupport/QtTestStack.h"

namespace {

constexpr char portalService[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char settingsInterface[] = "org.freedesktop.portal.Settings";

// The desktop portal's Settings interface as far as the colour scheme goes, on a connection of its own.
class FakePortal : public QDBusVirtualObject {
 public:
  explicit FakePortal(uint colorScheme)
      : colorScheme_(colorScheme), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fakePortal")) {}
  // The connection name goes too: connectToBus() hands back an existing connection of the same
  // name, so the next FakePortal would otherwise share this one.
  ~FakePortal() override {
    bus_.unregisterObject(portalPath);
    bus_.unregisterService(portalService);
    QDBusConnection::disconnectFromBus("fakePortal");
  }
  bool start() {
    // The object is registered before the service name, so whoever sees the name appear can
    // already call it. Registering the name fails if another process owns it, and start() then
    // returns false.
    return bus_.registerVirtualObject(portalPath, this) && bus_.registerService(portalService);
  }
  void change(uint colorScheme) {
    // Stored before the signal goes out, so a Read made in response to it gets the same value.
    colorScheme_ = colorScheme;
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme)));
    bus_.send(signal);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // False leaves the call unhandled, and Qt answers it with an error of its own.
    if (message.interface() != settingsInterface || message.member() != "Read") return false;
    const auto arguments = message.arguments();
    if (arguments.size() != 2 || arguments[0].toString() != "org.freedesktop.appearance" ||
        arguments[1].toString() != "color-scheme") {
      connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
      // An error reply still counts as handled; false would make Qt send a second answer.
      return true;
    }
    // Read answers the value inside one more variant.
    connection.send(message.createReply(
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme_)))))));
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  // What Read answers: the tests expect dark for 1 and light for 2.
  uint colorScheme_;
  QDBusConnection bus_;
};

TEST(Appearance, SystemFollowsTheDesktopPortalAndAChoiceOverridesIt) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_SESSION_BUS();
  FakePortal portal(1);
  ASSERT_TRUE(portal.start());
  QWidget window;
  window.show();

  applyAppearance(AppAppearance::system);
  // The wait runs the event loop, which the fake needs as well, since its replies are sent from
  // this same thread.
  ASSERT_TRUE(QTest::qWaitFor([] { return appliedColorScheme() == ColorScheme::dark; }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.palette().color(QPalette::Window), Color::darkBackground());
  auto* style = dynamic_cast<ControlStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name(), "fusion");

  portal.change(2);
  ASSERT_TRUE(QTest::qWaitFor([] { return appliedColorScheme() == ColorScheme::light; }, 5000));
  // Back to dark, so that following is shown to go on after the first change.
  portal.change(1);
  ASSERT_TRUE(QTest::qWaitFor([] { return appliedColorScheme() == ColorScheme::dark; }, 5000));

  // A choice of its own: the desktop's changes no longer count.
  applyAppearance(AppAppearance::light);
  // No wait is needed: a fixed choice sets the palette before applyAppearance returns.
  EXPECT_EQ(appliedColorScheme(), ColorScheme::light);
  portal.change(1);
  // The scheme is light already, so qWaitFor would return at once and prove nothing; only a fixed
  // delay gives the signal time to arrive.
  QTest::qWait(200);  // time for a signal that must change nothing
  EXPECT_EQ(appliedColorScheme(), ColorScheme::light);
  applyAppearance(AppAppearance::dark);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.palette().color(QPalette::Window), Color::darkBackground());
}

// A portal that starts after "System" was chosen is followed from then on.
TEST(Appearance, SystemFollowsAPortalThatStartsLater) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_SESSION_BUS();
  applyAppearance(AppAppearance::system);
  const bool darkBefore = appliedColorScheme() == ColorScheme::dark;
  // The fake asks for the opposite of the present scheme, so the wait below cannot succeed without
  // it: if dark is showing, it answers 2 and the test waits for light.
  FakePortal portal(darkBefore ? 2 : 1);
  ASSERT_TRUE(portal.start());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return appliedColorScheme() == (darkBefore ? ColorScheme::light : ColorScheme::dark); }, 5000));
  // Ends the following while the fake is still on the bus, so its departure cannot alter the
  // palette, and later tests start from light.
  applyAppearance(AppAppearance::light);
}

// What the views paint with, against what it sits on, in both of the application's palettes: text
// 4.5:1, control boundaries and glyphs 3:1.
TEST(Appearance, ViewColoursStandOutFromWhatTheySitOnInBothPalettes) {
  for (const auto& [name, palette] : {std::pair{"light", lightAppPalette()}, std::pair{"dark", darkAppPalette()}}) {
    SCOPED_TRACE(name);
    const bool dark = colorScheme(palette) == ColorScheme::dark;
    // In the dark palette, cards and pages are measured against fixed Murla colours, in the light
    // one against the palette's own Base and Window.
    const QColor card = dark ? Color::darkSurface() : palette.color(QPalette::Base);
    const QColor page = dark ? Color::darkBackground() : palette.color(QPalette::Window);
    struct Pair {
      const char* what;
      QColor ink;
      QColor background;
      qreal least;
    };
    // Each row gives the ink, what it lies on and the lowest ratio allowed. A key cap without an
    // edge colour is judged by its fill.
    const std::vector<Pair> pairs{
        {"About links and glyphs on their card", aboutLinkColor(palette), card, 4.5},
        {"About links on the page", aboutLinkColor(palette), page, 4.5},
        {"text on the window", palette.color(QPalette::WindowText), palette.color(QPalette::Window), 4.5},
        {"text on fields", palette.color(QPalette::Text), palette.color(QPalette::Base), 4.5},
        {"placeholder text on fields", palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base), 4.5},
        {"placeholder text on the window", palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window), 4.5},
        {"key cap (its edge where it has one) on its card",
         KeyView::edgeColor(palette).value_or(KeyView::fillColor()), card, 3.0},
        {"slider track, slider handle and preview box edges on fields", controlOutlineColor(palette),
         palette.color(QPalette::Base), 3.0},
        {"control outline on the window", controlOutlineColor(palette), palette.color(QPalette::Window), 3.0},
        {"slider's filled track on fields", sliderFillColor(palette), palette.color(QPalette::Base), 3.0},
        {"slider's filled track on the card", sliderFillColor(palette), card, 3.0},
        {"slider's filled track on the window", sliderFillColor(palette), palette.color(QPalette::Window), 3.0},
    };
    // EXPECT rather than ASSERT, so one run reports every pair that falls short, in both palettes.
    for (const Pair& pair : pairs)
      EXPECT_GE(contrastRatio(pair.ink, pair.background), pair.least)
          << pair.what << ": " << pair.ink.name().toStdString() << " on " << pair.background.name().toStdString();
  }
}

}  // namespace
