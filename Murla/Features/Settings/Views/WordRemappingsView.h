#pragma once
// The Transforms tab: the word removals and remappings with a scratchpad whose text is previewed through
// them. From top to bottom: the header, the scratchpad beside its preview, the choice between the two
// lists, and the chosen list's box (removals: their switch, column heads, rows, "Add Removal" below;
// remappings: column heads, "Add Remapping" above, rows).
//
//   typing in the scratchpad          the binding of remappingScratchpadText
//   scratchpad focus in or out        setRemappingScratchpadFocused (a deactivated window is a focus-out)
//   the tab hidden                    setRemappingScratchpadFocused(false)
//   "Enable Word Removals"            setWordRemovalsEnabled
//   a row's checkbox or field         updateWordRemoval / updateWordRemapping with the whole edited rule
//   a row's delete button             removeWordRemoval / removeWordRemapping with its id
//   "Add Removal" / "Add Remapping"   addWordRemoval / addWordRemapping; the new row's field takes the focus
//
// The preview is the scratchpad text through the removals (while enabled), then the remappings, or "—"
// when that leaves nothing. It is worked out again only when the text, the removal switch or a rule list
// changed, not on other changes of the settings store. The chosen list is the view's own and starts at
// the removals each time the tab is made. GUI thread only.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "Murla/Features/Settings/Views/SettingsForm.h"
#include "Murla/Features/Settings/Views/SettingsTabViews.h"
#include "Murla/Features/Settings/Views/WordRuleList.h"

// The scratchpad text as a dictation would deliver it before Refine, or "—" when nothing is left.
QString wordRulesPreview(const std::string& text, bool removalsEnabled, const std::vector<WordRemoval>& removals,
                         const std::vector<WordRemapping>& remappings);

class WordRemappingsView : public SettingsTab {
 public:
  enum class ModificationSection { removals, remappings };

  explicit WordRemappingsView(SettingsStore store, QWidget* parent = nullptr);

  QLineEdit* scratchpad() const { return scratchpad_; }
  QLabel* preview() const { return preview_; }
  SegmentedControl* sectionPicker() const { return sectionPicker_; }
  ModificationSection activeSection() const { return activeSection_; }
  QCheckBox* removalsToggle() const { return removalsToggle_; }
  QPushButton* addRemovalButton() const { return addRemoval_; }
  QPushButton* addRemappingButton() const { return addRemapping_; }
  WordRuleList* removalList() const { return removalList_; }
  WordRuleList* remappingList() const { return remappingList_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* buildScratchpad();
  QWidget* buildRemovalsBox();
  QWidget* buildRemappingsBox();
  void choose(ModificationSection section);
  void render();
  void reportScratchpadFocus(bool focused);
  void focusNewRow(WordRuleList* list, int row);

  // The preview's inputs besides the rule lists, which the row models hold.
  struct PreviewInputs {
    std::string text;
    bool removalsEnabled = false;
  };

  SettingsStore store_;
  RemovalRows* removalRows_;
  RemappingRows* remappingRows_;
  QLineEdit* scratchpad_ = nullptr;
  QLabel* preview_ = nullptr;
  SegmentedControl* sectionPicker_ = nullptr;
  QWidget* removalsBox_ = nullptr;
  QWidget* remappingsBox_ = nullptr;
  QCheckBox* removalsToggle_ = nullptr;
  QPushButton* addRemoval_ = nullptr;
  QPushButton* addRemapping_ = nullptr;
  WordRuleList* removalList_ = nullptr;
  WordRuleList* remappingList_ = nullptr;
  ModificationSection activeSection_ = ModificationSection::removals;
  bool reportedFocus_ = false;
  PreviewInputs inputs_;
  bool previewShown_ = false;
  SettingsFollower follower_;
};
