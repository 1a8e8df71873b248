/*
 * Builds the model, language and microphone blocks of the settings. The model block hands a
 * narrowed store to the download panel and renders nothing itself. The other two fill a combo box
 * from the store in render() and send an action when the user picks an entry. Both keep a stored
 * choice visible when the current list lacks it, and both avoid rebuilding the list when nothing
 * in it has changed.
 */
#include "Murla/Features/Settings/Views/TranscriptionSectionViews.h"

#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "Murla/Features/Settings/ModelDownload/Views/ModelDownloadView.h"

namespace {
using F = SettingsFeature;

// The picker starts without a parent, so the caller has to place it in a row that takes it over.
// Its width follows its entries, which render() may replace.
QComboBox* menuPicker(const char* name) {
  auto* picker = new QComboBox;
  picker->setObjectName(name);
  picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return picker;
}
}  // namespace

// MARK: Model

ModelSectionView::ModelSectionView(SettingsStore store, bool shouldFlash, QWidget* parent)
    : FormSection("Transcription Model", parent),
      slot_(new QWidget),
      panel_(new ModelDownloadView(
          store.scope<ModelDownloadFeature::State, ModelDownloadFeature::Action>(
              [](const F::State& state) -> const ModelDownloadFeature::State& { return state.modelDownload; },
              [](ModelDownloadFeature::Action action) { return F::Action(F::modelDownload{std::move(action)}); }),
          shouldFlash)) {
  // No store is kept here: the panel's scoped store reads state.modelDownload and wraps each of
  // the panel's actions in F::modelDownload, so they arrive as settings actions.
  setObjectName("modelSection");
  slot_->setObjectName("modelDownloadSlot");
  slot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Adding the panel to this layout makes it a child of slot_, which then owns it. Without margins
  // the panel fills the slot.
  auto* layout = new QVBoxLayout(slot_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
  addRow(slot_);
}

void ModelSectionView::setShouldFlash(bool flash) { panel_->setShouldFlash(flash); }

bool ModelSectionView::shouldFlash() const { return panel_->shouldFlash(); }

// MARK: Language

LanguageSectionView::LanguageSectionView(SettingsStore store, QWidget* parent)
    : FormSection({}, parent),
      store_(std::move(store)),
      picker_(menuPicker("outputLanguagePicker")),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("languageSection");
  addRow(labeledRow(Glyph::globe, "Output Language", picker_));
  // activated fires for a user's choice, also when the current entry is picked again, and not for
  // setCurrentIndex. A null code stands for automatic detection and is sent as nullopt.
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    const QVariant code = picker_->itemData(index);
    store_.send(F::setOutputLanguage{code.isNull() ? std::nullopt : std::optional(code.toString().toStdString())});
  });
  follower_.renderNow();
}

void LanguageSectionView::render() {
  const auto& languages = store_.state().languages;
  const std::optional<std::string> stored = store_.state().kivSettings.get().outputLanguage;
  struct Entry {
    QString name;
    QVariant code;
  };
  // The wanted entries are built first and compared with the picker afterwards. A language without
  // a code gets an invalid QVariant, which is how the handler and the selection below recognise
  // automatic detection.
  std::vector<Entry> entries;
  for (const Language& language : languages)
    entries.push_back({fromStd(language.name), language.code ? QVariant(fromStd(*language.code)) : QVariant()});
  // A stored code the list lacks stays visible (and selected) as a last entry of its own.
  const bool known = std::any_of(languages.begin(), languages.end(), [&](const Language& l) { return l.code == stored; });
  if (stored && !known) entries.push_back({fromStd(*stored), fromStd(*stored)});

  // clear(), addItem() and setCurrentIndex() can each change the current index; the blocker keeps
  // listeners from hearing about it.
  const QSignalBlocker quiet(picker_);
  // The counts are compared first, which also keeps i within entries in the loop. Names and codes
  // must both match, in the same order.
  bool same = picker_->count() == static_cast<int>(entries.size());
  for (int i = 0; same && i < picker_->count(); ++i)
    same = picker_->itemText(i) == entries[static_cast<std::size_t>(i)].name &&
           picker_->itemData(i) == entries[static_cast<std::size_t>(i)].code;
  if (!same) {
    picker_->clear();
    for (const Entry& entry : entries) picker_->addItem(entry.name, entry.code);
  }
  // Stays -1, which leaves the picker with no selection, if nothing is stored and the list has no
  // entry without a code. Otherwise the first match wins.
  int selected = -1;
  for (int i = 0; i < picker_->count() && selected < 0; ++i) {
    const QVariant code = picker_->itemData(i);
    if (stored ? (!code.isNull() && code.toString() == fromStd(*stored)) : code.isNull()) selected = i;
  }
  picker_->setCurrentIndex(selected);
}

// MARK: Microphone

namespace InputDevicePicker {

// No stored ID means the system default, which is never reported as unavailable. Devices are
// matched by ID, since two of them can share a name.
std::optional<std::string> unavailableDeviceID(const SettingsFeature::State& state) {
  const auto stored = state.kivSettings.get().selectedMicrophoneID;
  if (!stored) return std::nullopt;
  const auto& devices = state.availableInputDevices;
  const bool listed = std::any_of(devices.begin(), devices.end(), [&](const AudioInputDevice& d) { return d.id == *stored; });
  return listed ? std::nullopt : stored;
}

// Joins the default device's name, the stored choice and the devices in list order, for example
// "External Mic||gone||usb-1:Desk Mic|usb-2:Desk Mic". Any new text or value shown by the picker
// has to be added here too, or render() will skip the rebuild.
std::string identity(const SettingsFeature::State& state) {
  std::string text = state.defaultInputDeviceName.value_or("");
  text += "||" + state.kivSettings.get().selectedMicrophoneID.value_or(systemDefault) + "||";
  bool first = true;
  for (const auto& device : state.availableInputDevices) {
    if (!first) text += "|";
    first = false;
    text += device.id + ":" + device.name;
  }
  return text;
}

}  // namespace InputDevicePicker

MicrophoneSelectionSectionView::MicrophoneSelectionSectionView(SettingsStore store, QWidget* parent)
    : FormSection("Microphone Selection", parent),
      store_(std::move(store)),
      picker_(menuPicker("inputDevicePicker")),
      refresh_(new QPushButton(this)),
      warning_(textLabel("Selected device not connected. System default will be used.", TextStyle::caption, true)),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("microphoneSection");
  refresh_->setObjectName("refreshInputDevicesButton");
  refresh_->setFlat(true);
  refresh_->setIcon(glyphIcon(Glyph::circularArrows));
  refresh_->setToolTip("Refresh available input devices");
  warning_->setObjectName("unavailableDeviceWarning");
  warning_->setWordWrap(true);
  addRow(column({line({labeledRow(Glyph::microphone, "Input Device", picker_), refresh_}, 6), warning_}, 6));
  setFooter("Override the system default microphone with a specific input device. This setting will persist "
            "across sessions.");
  connect(refresh_, &QPushButton::clicked, this, [this] { store_.send(F::loadAvailableInputDevices{}); });
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    // The system default entry carries a marker string as its data; it is turned back into nullopt
    // here, so the marker itself is not stored.
    const std::string value = picker_->itemData(index).toString().toStdString();
    store_.send(F::setSelectedMicrophoneID{value == InputDevicePicker::systemDefault ? std::nullopt
                                                                                   : std::optional(value)});
  });
  follower_.renderNow();
}

void MicrophoneSelectionSectionView::render() {
  const F::State& state = store_.state();
  const auto unavailable = InputDevicePicker::unavailableDeviceID(state);
  // Set before the early return, so the warning is brought up to date even when the picker is left
  // as it is.
  warning_->setVisible(unavailable.has_value());
  const std::string identity = InputDevicePicker::identity(state);
  // identity_ starts empty while identity() holds at least its separators, so the first render
  // always fills the picker.
  if (identity == identity_ && picker_->count() > 0) return;
  identity_ = identity;

  const QSignalBlocker quiet(picker_);
  picker_->clear();
  const auto& defaultName = state.defaultInputDeviceName;
  picker_->addItem(defaultName && !defaultName->empty() ? "System Default (" + fromStd(*defaultName) + ")"
                                                        : QString("System Default"),
                   QString(InputDevicePicker::systemDefault));
  for (const auto& device : state.availableInputDevices) picker_->addItem(fromStd(device.name), fromStd(device.id));
  // Carries the missing device's ID as data, so the lookup below finds it and the stored choice
  // stays selected.
  if (unavailable) picker_->addItem("Unavailable Device", fromStd(*unavailable));
  const auto stored = state.kivSettings.get().selectedMicrophoneID;
  // Looks up by data and not by text: with two devices both named "Desk Mic", a stored "usb-2"
  // selects index 2.
  picker_->setCurrentIndex(picker_->findData(fromStd(stored.value_or(InputDevicePicker::systemDefault))));
}
