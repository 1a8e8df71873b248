/*
 * Assembles the pages of the settings window, each a scroll area with one column of sections.
 * SettingsTab sets up the page and the wheel handling; the derived constructors choose the
 * sections and append them in display order with addSection(). Permission statuses are read during
 * construction, so they decide once which sections exist. TranscriptionSettingsView alone also
 * keeps a follower, which updates two of its sections as the settings change.
 */
#include "Murla/Features/Settings/Views/SettingsTabViews.h"

#include <QVBoxLayout>

#include "Murla/Features/Settings/Views/GeneralSectionView.h"
#include "Murla/Features/Settings/Views/HistorySectionView.h"
#include "Murla/Features/Settings/Views/HotKeySectionView.h"
#include "Murla/Features/Settings/Views/PermissionsSectionView.h"
#include "Murla/Features/Settings/Views/RefineSettingsView.h"
#include "Murla/Features/Settings/Views/ScrollPastControls.h"
#include "Murla/Features/Settings/Views/SoundSectionView.h"
#include "Murla/Features/Settings/Views/TranscriptPreviewSectionView.h"
#include "Murla/Features/Settings/Views/TranscriptionSectionViews.h"
#include "MurlaCore/Models/ParakeetModel.h"

namespace {
constexpr int margin = 20;
constexpr int sectionSpacing = 20;

// True when the raw model name parses as a ParakeetModel; any other name gives false.
bool isParakeetTdt(const std::string& model) { return parakeetModelFromRawValue(model).has_value(); }
}  // namespace

SettingsTab::SettingsTab(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The page is no control: Tab goes straight to its first one, and the page scrolls to the focus.
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(sectionSpacing);
  // The stretch stays the last item and takes the spare height, so a short page keeps its sections
  // at the top.
  layout->addStretch(1);
  // The scroll area takes ownership of content_, which was created without a parent.
  setWidget(content_);
  // One call here is enough, although the page is still empty: it covers controls added later too.
  scrollPastUnfocusedControls(this);
}

void SettingsTab::addSection(QWidget* section) {
  auto* layout = static_cast<QVBoxLayout*>(content_->layout());
  // Inserts before the closing stretch: with two sections the layout counts 3 items and the new
  // one goes to index 2. The cast relies on the layout the constructor gave content_.
  layout->insertWidget(layout->count() - 1, section);
  sections_.push_back(section);
}

std::vector<QWidget*> SettingsTab::visibleSections() const {
  std::vector<QWidget*> shown;
  // isHidden() tells whether the section itself was hidden; isVisible() would be false for all of
  // them while the page is not on screen.
  for (QWidget* section : sections_)
    if (!section->isHidden()) shown.push_back(section);
  return shown;
}

GeneralSettingsView::GeneralSettingsView(SettingsStore store, PermissionStatus microphonePermission,
                                         PermissionStatus accessibilityPermission,
                                         PermissionStatus inputMonitoringPermission, QWidget* parent)
    : SettingsTab(parent) {
  setObjectName("generalTab");
  const auto granted = [](PermissionStatus s) { return s == PermissionStatus::granted; };
  // One status other than granted is enough to show the permissions section, and it comes first on
  // the page.
  if (!granted(microphonePermission) || !granted(accessibilityPermission) || !granted(inputMonitoringPermission))
    addSection(new PermissionsSectionView(store, microphonePermission, accessibilityPermission,
                                          inputMonitoringPermission));
  addSection(new GeneralSectionView(store));
  addSection(new SoundSectionView(store));
  addSection(new HistorySectionView(store));
}

// The other members are built from store_, so it has to be declared before them; the store
// parameter has been moved from and must not be read in the body.
TranscriptionSettingsView::TranscriptionSettingsView(SettingsStore store, PermissionStatus microphonePermission,
                                                     QWidget* parent)
    : SettingsTab(parent),
      store_(std::move(store)),
      model_(new ModelSectionView(store_, store_.state().shouldFlashModelSection)),
      language_(new LanguageSectionView(store_)),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("transcriptionTab");
  addSection(model_);
  addSection(language_);
  // Without microphone access at construction the page has no device choice, and a later grant
  // does not add it to this view.
  if (microphonePermission == PermissionStatus::granted) addSection(new MicrophoneSelectionSectionView(store_));
  addSection(new TranscriptPreviewSectionView(store_));
  // Comes last, so the sections are in place and the language section has its right visibility
  // before the page is first shown.
  follower_.renderNow();
}

// Runs after changes of the store and of the shared settings, so choosing another model updates
// the page at once or when it is next shown. The language section is hidden, not removed: it keeps
// its place and visibleSections() leaves it out.
void TranscriptionSettingsView::render() {
  model_->setShouldFlash(store_.state().shouldFlashModelSection);
  language_->setHidden(isParakeetTdt(store_.state().kivSettings.get().selectedModel));
}

ShortcutsSettingsView::ShortcutsSettingsView(SettingsStore store, QWidget* parent) : SettingsTab(parent) {
  setObjectName("shortcutsTab");
  // The section gets the store itself; this page keeps no copy and needs no follower.
  addSection(new HotKeySectionView(std::move(store)));
}

RefineTabView::RefineTabView(SettingsStore store, QWidget* parent) : SettingsTab(parent) {
  setObjectName("refineTab");
  addSection(new RefineSettingsView(std::move(store)));
}
