#pragma once
// The content of the settings window, on the one root store: from top to bottom the restart banner
// (while the root state asks for it) and the sidebar of the seven tabs beside the selected tab's page.
//
//   a sidebar row clicked        sends setActiveTab with its tab
//   the selection moved by keys  sends the binding of activeTab
//   banner "Restart now"         sends restartApp; its close button dismissRestartPrompt
//   shown (also after restore)   sends settings(task) and keeps the handle of that send
//   hidden (closed, minimised)   cancels that handle: the settings task ends with everything it started
//
// The user's appearance is applied when the view is shown and whenever the setting changes after that.
//
// A tab's page is built when the tab is first shown and kept: switching back shows the same page, which
// got the show and hide events of each switch (what a page starts on show it ends on hide). A page not
// shown does not follow the state; it draws from the state when it is shown again. The General page is
// built again when a permission status it shows changed, the Transcription page when the microphone
// status did: at once while it is shown, else when it is shown next. Drawing from the state never sends.
//
// The first-run onboarding sheet is presented over the sidebar and the page (not the banner) while the
// settings say the first run is not completed (OnboardingSheet). GUI thread only.
#include <QWidget>
#include <array>
#include <functional>

#include "Murla/Clients/LinkOpener/LinkOpener.h"
#include "Murla/Features/App/AppFeature.h"
#include "Murla/Features/History/Views/HistoryView.h"
#include "Murla/Features/Settings/Views/SettingsForm.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "MurlaCore/Store/Store.h"

class CheckForUpdatesViewModel;
class QLabel;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;
class OnboardingSheet;
class RestartBannerView;

// The sidebar label of a tab, also its page's title ("Transforms" for remappings).
QString tabTitle(AppFeature::ActiveTab tab);
Glyph tabGlyph(AppFeature::ActiveTab tab);
inline constexpr int tabCount = 7;

class AppView : public QWidget {
 public:
  // What the pages need beside the store.
  struct Pages {
    // The About page's update model; without one the About tab shows its title only.
    CheckForUpdatesViewModel* updates = nullptr;
    LinkOpener opener;
    HistoryView::Options history;
    // Whether the view presents the first-run sheet.
    bool firstRunSheet = true;
  };

  AppView(AppStoreView store, Pages pages, QWidget* parent = nullptr);
  ~AppView() override;

  // The page shown and the tab it belongs to.
  QWidget* page() const { return page_; }
  AppFeature::ActiveTab pageTab() const { return pageTab_; }
  QListWidget* sidebar() const;
  // The banner while it is shown, else null.
  QWidget* restartBanner() const;

  // What a child sheet covers: the sidebar and the page.
  QWidget* sheetHost() const { return content_; }
  // What presents the first-run sheet; null when the view was made without it.
  OnboardingSheet* firstRunSheet() const { return firstRunSheet_; }

  // Called with the tab each time another page is shown (the window's title follows it).
  void setOnPageShown(std::function<void(AppFeature::ActiveTab)> onPageShown);

  // Whether the settings task of the latest show is running (not cancelled by a hide).
  bool isSettingsTaskRunning() const { return settingsTask_.has_value(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct PagePermissions {
    PermissionStatus mic, acc, input;
    bool operator==(const PagePermissions&) const = default;
  };
  // A page once built, with the permission statuses it was built with.
  struct BuiltPage {
    QWidget* widget = nullptr;  // owned by pageStack_
    PagePermissions permissions{};
  };
  void render();
  void showPage(AppFeature::ActiveTab tab);
  QWidget* makePage(AppFeature::ActiveTab tab);
  PagePermissions permissions() const;
  bool pageNeedsRebuild(AppFeature::ActiveTab tab) const;

  AppStoreView store_;
  SettingsStore settings_;
  Pages pages_;
  QListWidget* sidebar_;
  QStackedWidget* pageStack_;
  QWidget* content_;
  RestartBannerView* banner_ = nullptr;
  OnboardingSheet* firstRunSheet_ = nullptr;  // owned by content_
  std::array<BuiltPage, tabCount> builtPages_{};
  QWidget* page_ = nullptr;
  AppFeature::ActiveTab pageTab_ = AppFeature::ActiveTab::general;
  std::optional<EffectHandle> settingsTask_;
  std::optional<AppAppearance> appliedAppearance_;  // none until first shown
  std::function<void(AppFeature::ActiveTab)> onPageShown_;
  SettingsFollower follower_;
};
