/*
 * Lays out the app's main view: a sidebar of tabs, a stack of pages built at their first visit, a
 * banner that asks for a restart, and a first-run sheet if one is wanted. What the user does goes
 * to the store as actions; follower_ then calls render(), which brings banner, sidebar, page and
 * appearance in line with the state. render() moves the sidebar with its signals blocked, so the
 * state's changes are not sent back as choices. The settings task runs only while the view is
 * shown.
 */
#include "Murla/Features/App/Views/AppView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/About/AboutView.h"
#include "Murla/Features/App/Views/Appearance.h"
#include "Murla/Features/Onboarding/Views/OnboardingSheet.h"
#include "Murla/Features/Settings/Views/SettingsTabViews.h"
#include "Murla/Features/Settings/Views/WordRemappingsView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "Murla/Platform/MainThread/BackgroundJobs.h"

using Tab = AppFeature::ActiveTab;

namespace {
constexpr int sidebarWidth = 180;
// Must follow the order of Tab's values: rowOf() casts the value while tabAt() reads this table.
// If the two disagreed, a click on one row would open another tab.
constexpr Tab allTabs[tabCount] = {Tab::general, Tab::transcription, Tab::shortcuts, Tab::refine,
                                   Tab::remappings, Tab::history, Tab::about};

int rowOf(Tab tab) { return static_cast<int>(tab); }
// Does no range check; the callers rule out -1, the row of "no item", first.
Tab tabAt(int row) { return allTabs[row]; }

// The sidebar: a click on a row is the user's choice of that tab (the selection follows the state, not
// the press); the arrow keys move the selection itself.
class SidebarList : public QListWidget {
 public:
  SidebarList(std::function<void(Tab)> onRowPressed, std::function<void(Tab)> onSelectionMoved, QWidget* parent)
      : QListWidget(parent), onRowPressed_(std::move(onRowPressed)) {
    setObjectName("sidebar");
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setSpacing(1);
    setFont(textFont(TextStyle::body, font()));
    setFixedWidth(sidebarWidth);
    for (Tab tab : allTabs) {
      auto* item = new QListWidgetItem(glyphIcon(tabGlyph(tab), QColor(), true), tabTitle(tab), this);
      item->setSizeHint(QSize(sidebarWidth - 8, 28));
    }
    // The row is -1 when no item is current.
    QObject::connect(this, &QListWidget::currentRowChanged, this, [onSelectionMoved](int row) {
      if (row >= 0 && row < tabCount) onSelectionMoved(tabAt(row));
    });
  }

  // Shows the state's tab. With signals on, currentRowChanged would report this as a move by the
  // user and send an action to the store.
  void setCurrentQuietly(Tab tab) {
    const QSignalBlocker quiet(this);
    setCurrentRow(rowOf(tab));
  }

 protected:
  // Does not call the base class, which would select the row at the press. It only remembers the
  // row, -1 over empty space, until the release.
  void mousePressEvent(QMouseEvent* event) override {
    setFocus(Qt::MouseFocusReason);
    pressedRow_ = row(itemAt(event->position().toPoint()));
  }
  // Ignored, since the base class would move the selection along with a drag.
  void mouseMoveEvent(QMouseEvent*) override {}
  void mouseReleaseEvent(QMouseEvent* event) override {
    const int released = row(itemAt(event->position().toPoint()));
    // A click counts if the left button goes up over the row where it went down: pressing row 2
    // and releasing over row 3 does nothing. The test for 0 or more is needed because a press and
    // release over empty space give -1 twice, which would match.
    if (event->button() == Qt::LeftButton && released >= 0 && released == pressedRow_) onRowPressed_(tabAt(released));
    pressedRow_ = -1;
  }
  // Qt delivers the second press of a double click here. Without this, pressedRow_ would still be
  // -1 and the second release would be lost.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

 private:
  std::function<void(Tab)> onRowPressed_;
  int pressedRow_ = -1;
};

// White whatever the palette, for the banner's dark ground. Plain text keeps Qt from reading the
// string as markup.
QLabel* whiteLabel(const QString& text, TextStyle style, qreal opacity, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = textFont(style, label->font());
  if (style == TextStyle::subheadline) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Color::withOpacity(Qt::white, opacity));
  label->setPalette(palette);
  return label;
}

// A page held for a tab whose view is built elsewhere: its title only.
QWidget* titleOnlyPage(Tab tab) {
  auto* page = new QWidget;
  page->setObjectName("titleOnlyPage");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* title = new QLabel(tabTitle(tab), page);
  title->setTextFormat(Qt::PlainText);
  title->setFont(textFont(TextStyle::title, title->font()));
  layout->addWidget(title);
  layout->addStretch(1);
  return page;
}
}  // namespace

// The strip above the content once every permission is granted; dark in both appearances.
class RestartBannerView : public QWidget {
 public:
  RestartBannerView(std::function<void()> onRestart, std::function<void()> onDismiss, QWidget* parent)
      : QWidget(parent) {
    setObjectName("restartBanner");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);

    auto* mark = new QLabel(this);
    const int markSize = textPixelSize(TextStyle::title3) + 3;
    mark->setPixmap(glyphIcon(Glyph::checkCircle, Color::brandGreen(), true).pixmap(markSize, markSize));
    layout->addWidget(mark);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(whiteLabel("All permissions granted", TextStyle::subheadline, 1.0, this));
    texts->addWidget(whiteLabel("Restart Murla to make sure hotkeys and pasting fully activate.", TextStyle::caption,
                                0.65, this));
    layout->addLayout(texts);
    layout->addStretch(1);

    auto* restart = new StyledButton("Restart now", BrandPillButtonStyle{BrandPillButtonStyle::Size::small}, this);
    restart->setObjectName("restartNowButton");
    QObject::connect(restart, &QAbstractButton::clicked, this, [onRestart] { onRestart(); });
    layout->addWidget(restart);

    auto* close = new QToolButton(this);
    close->setObjectName("dismissRestartButton");
    close->setAutoRaise(true);
    close->setToolTip("Dismiss");
    close->setIcon(glyphIcon(Glyph::close, Color::withOpacity(Qt::white, 0.55), true));
    close->setIconSize(QSize(10, 10));
    close->setStyleSheet("QToolButton { border: none; padding: 6px; background: transparent; }");
    QObject::connect(close, &QAbstractButton::clicked, this, [onDismiss] { onDismiss(); });
    layout->addWidget(close);
  }

 protected:
  // Paints fixed colours instead of the palette's, and a hairline over the lowest pixel row: at a
  // height of 50 that is y = 49.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Color::darkSurface());
    painter.fillRect(QRect(0, height() - 1, width(), 1), Color::darkHairline());
  }
};

// There is no default case, so a compiler can warn when a new tab has no title. The tab called
// remappings is shown as "Transforms".
QString tabTitle(Tab tab) {
  switch (tab) {
    case Tab::general: return "General";
    case Tab::transcription: return "Transcription";
    case Tab::shortcuts: return "Shortcuts";
    case Tab::refine: return "Refine";
    case Tab::remappings: return "Transforms";
    case Tab::history: return "History";
    case Tab::about: return "About";
  }
  return {};
}

Glyph tabGlyph(Tab tab) {
  switch (tab) {
    case Tab::general: return Glyph::gear;
    case Tab::transcription: return Glyph::waveform;
    case Tab::shortcuts: return Glyph::keyboard;
    case Tab::refine: return Glyph::sparkles;
    case Tab::remappings: return Glyph::textFormat;
    case Tab::history: return Glyph::clock;
    case Tab::about: return Glyph::info;
  }
  return Glyph::info;
}

// settings_ is a view of the store's settings part that wraps its actions for the whole app. Its
// initialiser reads store_, and follower_ reads settings_, so the members have to be declared in
// that order.
AppView::AppView(AppStoreView store, Pages pages, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      settings_(store_.scope<SettingsFeature::State, SettingsFeature::Action>(
          [](const AppFeature::State& s) -> const SettingsFeature::State& { return s.settings; },
          [](SettingsFeature::Action a) { return AppFeature::Action{AppFeature::settings{std::move(a)}}; })),
      pages_(std::move(pages)),
      content_(new QWidget(this)),
      follower_(this, settings_, [this] { render(); }) {
  setObjectName("appView");
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content_, 1);

  auto* columns = new QHBoxLayout(content_);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  // A click sends setActiveTab even on the row that is already current; moving with the arrow keys
  // sends a binding action instead.
  auto* sidebar = new SidebarList(
      [this](Tab tab) { store_.send(AppFeature::setActiveTab{tab}); },
      [this](Tab tab) {
        store_.send(AppFeature::binding{BindingAction<AppFeature::State>::set(&AppFeature::State::activeTab, tab,
                                                                              "activeTab")});
      },
      content_);
  sidebar_ = sidebar;
  columns->addWidget(sidebar_);
  auto* divider = new QFrame(content_);
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedWidth(1);
  divider->setForegroundRole(QPalette::Mid);
  columns->addWidget(divider);
  pageStack_ = new QStackedWidget(content_);
  pageStack_->setObjectName("pageArea");
  columns->addWidget(pageStack_, 1);
  // A child of content_, so the restart banner above stays outside it.
  if (pages_.firstRunSheet) firstRunSheet_ = new OnboardingSheet(AppFeature::onboardingView(store_), content_);

  sidebar->setCurrentQuietly(store_.state().activeTab);
  // The first page is shown here because render() acts only when the tab differs from pageTab_ or
  // a built page is out of date; it would miss a first tab equal to pageTab_'s starting value.
  showPage(store_.state().activeTab);
  follower_.renderNow();
  // The History tab lists every kept transcript: their file is read now, off the GUI thread, so that the
  // tab's first visit finds them in memory instead of reading thousands of them before its first paint.
  runInBackground([history = store_.state().history.transcriptionHistory] {
    // The callback is empty because the read itself does the loading. The job has its own handle
    // on the history and does not touch the view.
    history.read([](const TranscriptionHistory&) {});
  });
}

AppView::~AppView() {
  // Covers a view that is destroyed while its task still runs.
  if (settingsTask_) settingsTask_->cancel();
}

QListWidget* AppView::sidebar() const { return sidebar_; }
QWidget* AppView::restartBanner() const { return banner_; }

// Reports the current page at once, since the constructor showed it before a listener could be
// set. An empty function ends the reports.
void AppView::setOnPageShown(std::function<void(Tab)> onPageShown) {
  onPageShown_ = std::move(onPageShown);
  if (onPageShown_) onPageShown_(pageTab_);
}

// Each step compares the state with what is on screen, so extra calls change nothing.
void AppView::render() {
  const auto& state = store_.state();
  if (state.showRestartPrompt && !banner_) {
    banner_ = new RestartBannerView([this] { store_.send(AppFeature::restartApp{}); },
                                    [this] { store_.send(AppFeature::dismissRestartPrompt{}); }, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, banner_);
  } else if (!state.showRestartPrompt && banner_) {
    // Later: its own close button may be what got us here.
    layout()->removeWidget(banner_);
    // Hidden now because the deletion waits for the event loop; clearing the pointer lets a later
    // prompt build a new banner.
    banner_->hide();
    banner_->deleteLater();
    banner_ = nullptr;
  }
  static_cast<SidebarList*>(sidebar_)->setCurrentQuietly(state.activeTab);
  // The page on show is also replaced when a permission it displays has changed.
  if (state.activeTab != pageTab_ || pageNeedsRebuild(pageTab_)) showPage(state.activeTab);
  const auto appearance = state.settings.kivSettings.get().appAppearance;
  // Empty until the first showEvent(), so a view not yet shown leaves the app's appearance alone.
  if (appliedAppearance_ && appearance != *appliedAppearance_) {
    appliedAppearance_ = appearance;
    applyAppearance(appearance);
  }
}

AppView::PagePermissions AppView::permissions() const {
  const auto& s = store_.state();
  return {s.microphonePermission, s.accessibilityPermission, s.inputMonitoringPermission};
}

// The pages get permissions as constructor arguments, so a change needs a new page. General takes
// all three and Transcription the microphone's alone: when accessibility is granted, General is
// out of date and Transcription is not. A page not built yet gives false; showPage() builds it
// anyway.
bool AppView::pageNeedsRebuild(Tab tab) const {
  const BuiltPage& built = builtPages_[rowOf(tab)];
  if (!built.widget) return false;
  const PagePermissions now = permissions();
  if (tab == Tab::general) return now != built.permissions;
  if (tab == Tab::transcription) return now.mic != built.permissions.mic;
  return false;
}

void AppView::showPage(Tab tab) {
  BuiltPage& built = builtPages_[rowOf(tab)];
  // Must be read before built is overwritten below, as both the old widget and its recorded
  // permissions are in there.
  QWidget* stale = pageNeedsRebuild(tab) ? built.widget : nullptr;
  if (!built.widget || stale) {
    // Keeps the permissions the page was made with, for the next comparison.
    built = {makePage(tab), permissions()};
    pageStack_->addWidget(built.widget);
  }
  // The stack hides the page that was shown and shows this one.
  pageStack_->setCurrentWidget(built.widget);
  // The old page leaves only after the new one is current, so the stack does not pick some other
  // page in between.
  if (stale) {
    // Later: this may run inside the store's notification, which still calls the old page's observers.
    pageStack_->removeWidget(stale);
    stale->deleteLater();
  }
  page_ = built.widget;
  pageTab_ = tab;
  // Called for a rebuilt page too, not only for a change of tab.
  if (onPageShown_) onPageShown_(tab);
}

// Returns a page without a parent; showPage() hands it to the stack, which takes ownership.
QWidget* AppView::makePage(Tab tab) {
  const auto& s = store_.state();
  switch (tab) {
    case Tab::general:
      return new GeneralSettingsView(settings_, s.microphonePermission, s.accessibilityPermission,
                                     s.inputMonitoringPermission);
    case Tab::transcription: return new TranscriptionSettingsView(settings_, s.microphonePermission);
    case Tab::shortcuts: return new ShortcutsSettingsView(settings_);
    case Tab::refine: return new RefineTabView(settings_);
    case Tab::remappings: return new WordRemappingsView(settings_);
    case Tab::history:
      return new HistoryView(store_.scope<HistoryFeature::State, HistoryFeature::Action>(
                                 [](const AppFeature::State& s) -> const HistoryFeature::State& { return s.history; },
                                 [](HistoryFeature::Action a) { return AppFeature::Action{AppFeature::history{std::move(a)}}; }),
                             pages_.history);
    case Tab::about:
      // The About page needs the update model, so without one only its title is shown.
      if (!pages_.updates) return titleOnlyPage(tab);
      return new AboutView(*pages_.updates, pages_.opener);
  }
  return titleOnlyPage(tab);
}

// Applies the stored appearance at each showing and records it, so that render() acts only on
// later changes. The task is started only if none is held, because a show event can come more than
// once.
void AppView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  appliedAppearance_ = store_.state().settings.kivSettings.get().appAppearance;
  applyAppearance(*appliedAppearance_);
  if (!settingsTask_) settingsTask_ = store_.send(AppFeature::settings{SettingsFeature::task{}});
}

void AppView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (settingsTask_) {
    // Dropping the cancelled task lets the next showEvent() start a new one.
    settingsTask_->cancel();
    settingsTask_.reset();
  }
}
