#include "Murla/Features/App/Views/Appearance.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Platform/Appearance/DesktopColorScheme.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

// What the application was like before the first choice, and the portal it follows for "system". One per
// application, owned by it.
class AppearanceState : public QObject {
 public:
  explicit AppearanceState(QObject* app) : QObject(app), startPalette_(QApplication::palette()), portal_(this) {
    setObjectName("murlaAppearance");
    QApplication::setStyle(new ControlStyle);
    QObject::connect(&portal_, &DesktopColorScheme::changed, this, [this] {
      if (choice_ == AppAppearance::system) apply(AppAppearance::system);
    });
  }

  static AppearanceState& of(QApplication* app) {
    if (auto* state = app->findChild<AppearanceState*>("murlaAppearance", Qt::FindDirectChildrenOnly)) return *state;
    return *new AppearanceState(app);
  }

  void apply(AppAppearance choice) {
    choice_ = choice;
    QApplication::setPalette(paletteFor(choice));
  }

 private:
  QPalette paletteFor(AppAppearance choice) const {
    switch (choice) {
      case AppAppearance::light: return lightAppPalette();
      case AppAppearance::dark: return darkAppPalette();
      case AppAppearance::system: break;
    }
    switch (portal_.preference().value_or(DesktopColorScheme::Preference::noPreference)) {
      case DesktopColorScheme::Preference::dark: return darkAppPalette();
      case DesktopColorScheme::Preference::light: return lightAppPalette();
      case DesktopColorScheme::Preference::noPreference: break;
    }
    // The desktop's own palette says light or dark; the colours are Murla's (its selection, its readable
    // secondary text), as with a choice of light or dark.
    return colorScheme(startPalette_) == ColorScheme::dark ? darkAppPalette() : lightAppPalette();
  }

  QPalette startPalette_;
  DesktopColorScheme portal_;
  AppAppearance choice_ = AppAppearance::system;
};

}  // namespace

void applyAppearance(AppAppearance appearance) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  AppearanceState::of(app).apply(appearance);
  MurlaLog::app().debug("Appearance applied: %{public}s",
                        appearance == AppAppearance::dark ? "dark" : appearance == AppAppearance::light ? "light" : "system");
}

ColorScheme appliedColorScheme() { return colorScheme(QApplication::palette()); }

QPalette lightAppPalette() {
  QStyle* fusion = QStyleFactory::create("Fusion");
  QPalette palette = fusion ? fusion->standardPalette() : QPalette(QColor(239, 239, 239));
  delete fusion;
  palette.setColor(QPalette::Highlight, Color::brandPurple());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // Secondary text reads at 4.5:1 on the window and on fields, and also, small as captions are drawn, on
  // the boxes a shade darker than the window that group controls.
  palette.setColor(QPalette::PlaceholderText, QColor(90, 90, 95));
  return palette;
}

QPalette darkAppPalette() {
  QPalette palette = darkAppearancePalette(lightAppPalette());
  palette.setColor(QPalette::AlternateBase, Color::darkSurfaceRaised());
  palette.setColor(QPalette::Light, QColor(70, 70, 72));
  palette.setColor(QPalette::Midlight, QColor(50, 50, 52));
  palette.setColor(QPalette::Mid, QColor(40, 40, 42));
  palette.setColor(QPalette::Dark, QColor(15, 15, 16));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::ToolTipBase, Color::darkSurfaceRaised());
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::Link, QColor(110, 165, 255));
  palette.setColor(QPalette::BrightText, Qt::white);
  const QColor disabled = Color::withOpacity(Qt::white, 0.35);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabled);
  return palette;
}
