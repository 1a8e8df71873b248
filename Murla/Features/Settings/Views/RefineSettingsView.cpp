/*
 * Draws one section of the settings window from the settings store and turns edits into actions.
 * Control runs in a loop: a widget's signal sends an action, the store's state changes, and the
 * follower calls render(), which writes the state back into the widgets. The widgets are created
 * once, and later changes only alter their content and visibility. Nothing written by render() may
 * send an action, so the connections use signals that only a user's input raises, or the write
 * happens with signals blocked.
 */
#include "Murla/Features/Settings/Views/RefineSettingsView.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/Http/HttpUrl.h"

namespace {
using F = SettingsFeature;

// Used as both minimum and maximum width, so the endpoint field, the model field and the model
// picker line up, and swapping field for picker does not shift the line.
constexpr int fieldWidth = 240;
constexpr int temperatureSteps = 20;  // 0.05 each


QPushButton* borderlessButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setFont(textFont(TextStyle::caption, button->font()));
  button->setCursor(Qt::PointingHandCursor);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

// setText would move the cursor to the end and drop the undo history, so an equal text returns
// early. That is the usual case while typing, when the state comes back with what the field
// already shows. The blocker mutes textChanged for the write.
void setTextIfDifferent(QLineEdit* field, const std::string& text) {
  const QString value = fromStd(text);
  if (field->text() == value) return;
  const QSignalBlocker quiet(field);
  field->setText(value);
}
}  // namespace

QString refineDestinationSentence(const std::string& endpoint) {
  if (HttpUrl::isLoopback(endpoint))
    return "Ollama mode talks to a local Ollama server. Nothing leaves your machine.";
  const auto host = HttpUrl::host(endpoint);
  return "Ollama mode talks to the Ollama server at " + fromStd(host.value_or(endpoint)) +
         ": transcripts are sent there.";
}

// The follower is given store_, not the parameter, which has been moved from by then. This relies
// on store_ being declared before follower_ in the class; it also means the follower is destroyed
// first.
RefineSettingsView::RefineSettingsView(SettingsStore store, QWidget* parent)
    : FormSection("Refine (Local LLM)", parent), store_(std::move(store)), follower_(this, store_, [this] { render(); }) {
  setObjectName("refineSettings");
  build();
  // Must come after build(), because render() uses the widgets without null checks. It fills them
  // during construction, so the section is right before it is first shown.
  follower_.renderNow();
}

// Creates every widget and its connection, once. Rows that depend on the switch are collected in
// enabledRows_ and added to the form at the end; their order there is the order on screen. What is
// visible and which values are shown is left to render().
void RefineSettingsView::build() {
  // 2. The switch.
  enable_ = new QCheckBox("Enable Refine", this);
  enable_->setObjectName("enableRefineToggle");
  // Added directly and kept out of enabledRows_, so the switch stays visible when Refine is off
  // and can be turned on again.
  addRow(iconRow(Glyph::sparkles,
                 toggleWithNote(enable_, "Run each transcription through a local LLM to clean up fillers, execute "
                                         "spoken commands, and match the tone of the active app.",
                                NoteStyle::caption)));
  connect(enable_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setRefineEnabled{on}); });

  // 4. The runtime.
  runtime_ = new SegmentedControl({{"Bundled (recommended)", {}}, {"Ollama (advanced)", {}}}, [this](int index) {
    // The segment index picks the mode from allRefineRuntimeModes, while render() selects the
    // segment by the enum's integer value. Titles, array and enum must therefore keep the same
    // order, or the picker would show one mode and store another.
    store_.send(F::setRefineRuntimeMode{allRefineRuntimeModes[static_cast<std::size_t>(index)]});
  });
  runtime_->setObjectName("runtimePicker");
  runtimeCaption_ = textLabel({}, TextStyle::caption, true);
  runtimeCaption_->setWordWrap(true);
  enabledRows_.push_back(iconRow(Glyph::grid, column({runtime_, runtimeCaption_}, 6)));

  // 5. The in-process runtime: the hint and the model list.
  auto* hintTitle = textLabel("Download a refine model", TextStyle::subheadline);
  QFont semibold = hintTitle->font();
  semibold.setWeight(QFont::DemiBold);
  hintTitle->setFont(semibold);
  auto* hintText = textLabel("Bundled Refine stays off until you choose a model below and click its download button.",
                             TextStyle::caption, true);
  hintText->setWordWrap(true);
  downloadHintRow_ = iconRow(Glyph::download, column({hintTitle, hintText}, 6));
  downloadHintRow_->setObjectName("refineDownloadHint");
  // Swaps the row's icon for a purple one. The icon is looked up by object name, and without a
  // match the row keeps the icon it has.
  if (auto* icon = downloadHintRow_->findChild<QLabel*>("rowIcon"))
    icon->setPixmap(glyphIcon(Glyph::download, Color::brandPurple()).pixmap(16, 16));
  enabledRows_.push_back(downloadHintRow_);

  modelListSlot_ = new QWidget;
  modelListSlot_->setObjectName("refineModelListSlot");
  modelListSlot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* listHolder = new QVBoxLayout(modelListSlot_);
  listHolder->setContentsMargins(0, 0, 0, 0);
  // The list works on a narrowed store: the first function picks its part out of the settings
  // state by reference, the second wraps each of its actions in F::refineModelDownload so that it
  // reaches the settings feature.
  listHolder->addWidget(new RefineCuratedList(store_.scope<RefineModelDownloadFeature::State, RefineModelDownloadFeature::Action>(
      [](const F::State& state) -> const RefineModelDownloadFeature::State& { return state.refineModelDownload; },
      [](RefineModelDownloadFeature::Action action) -> F::Action { return F::refineModelDownload{std::move(action)}; })));
  modelListRow_ = iconRow(Glyph::download, modelListSlot_);
  enabledRows_.push_back(modelListRow_);

  // 6. The Ollama runtime: the endpoint with its test, the model with its reload.
  endpoint_ = new QLineEdit;
  endpoint_->setObjectName("refineEndpointField");
  endpoint_->setPlaceholderText(fromStd(std::string(RefineSettings::defaultEndpoint)));
  endpoint_->setMaximumWidth(fieldWidth);
  endpoint_->setMinimumWidth(fieldWidth);
  // textEdited fires for typing but not for setText, so a value written by render() is not sent
  // back.
  connect(endpoint_, &QLineEdit::textEdited, this,
          [this](const QString& text) { store_.send(F::setRefineEndpoint{text.toStdString()}); });
  test_ = new QPushButton("Test connection");
  test_->setObjectName("testConnectionButton");
  test_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* busy = new QProgressBar(test_);
  // render() finds the indicator by this name and uses it without a null check, so the two strings
  // must match. The same holds for the connectionStatusIcon below.
  busy->setObjectName("testingIndicator");
  // An empty range turns the bar into a busy animation, as the test reports no progress.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(40, 6);
  auto* busyLayout = new QHBoxLayout(test_);
  busyLayout->setContentsMargins(0, 0, 0, 0);
  busyLayout->addWidget(busy, 0, Qt::AlignCenter);
  busy->hide();
  connect(test_, &QPushButton::clicked, this, [this] { store_.send(F::testRefineConnection{}); });
  auto* statusIcon = new QLabel;
  statusIcon->setObjectName("connectionStatusIcon");
  status_ = textLabel({}, TextStyle::caption);
  status_->setObjectName("connectionStatus");
  endpointRow_ = iconRow(Glyph::network,
                         column({line({textLabel("Endpoint", TextStyle::body), nullptr, endpoint_}, 8),
                                 line({test_, statusIcon, status_, nullptr}, 8)},
                                8));
  enabledRows_.push_back(endpointRow_);

  // The field and the picker share one line and send the same action; render() shows exactly one
  // of them.
  modelField_ = new QLineEdit;
  modelField_->setObjectName("refineModelField");
  modelField_->setPlaceholderText(fromStd(std::string(RefineSettings::defaultModel)));
  modelField_->setMaximumWidth(fieldWidth);
  modelField_->setMinimumWidth(fieldWidth);
  connect(modelField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { store_.send(F::setRefineModel{text.toStdString()}); });
  modelPicker_ = new QComboBox;
  modelPicker_->setObjectName("refineModelPicker");
  modelPicker_->setMaximumWidth(fieldWidth);
  modelPicker_->setMinimumWidth(fieldWidth);
  // activated is raised by a user's choice, not by setCurrentIndex. The entry's text is the model
  // name, so an extra entry added by render() is sent like a listed one.
  connect(modelPicker_, &QComboBox::activated, this,
          [this](int index) { store_.send(F::setRefineModel{modelPicker_->itemText(index).toStdString()}); });
  reload_ = borderlessButton("Reload models", nullptr);
  reload_->setObjectName("reloadModelsButton");
  connect(reload_, &QPushButton::clicked, this, [this] { store_.send(F::loadRefineModels{}); });
  // The server's whole reason, wrapped on lines of its own under the button.
  modelsError_ = textLabel({}, TextStyle::caption, true);
  modelsError_->setObjectName("refineModelsError");
  modelsError_->setWordWrap(true);
  modelRow_ = iconRow(Glyph::cpu,
                      column({line({textLabel("Model", TextStyle::body), nullptr, modelField_, modelPicker_}, 8),
                              line({reload_, nullptr}, 8), modelsError_},
                             8));
  enabledRows_.push_back(modelRow_);

  // 7. The temperature.
  temperature_ = new QSlider(Qt::Horizontal);
  temperature_->setObjectName("temperatureSlider");
  temperature_->setRange(0, temperatureSteps);
  // Paging moves one step, 0.05. Qt's default page step of 10 would jump half the range.
  temperature_->setPageStep(1);
  temperature_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // actionTriggered comes from user actions and not from setValue, so showing a stored 0.23 at
  // step 5 does not overwrite it with 0.25. It is emitted before value() is updated, hence
  // sliderPosition(). The division must be in double: in integers, 5 / 20 would be 0.
  connect(temperature_, &QSlider::actionTriggered, this, [this](int) {
    store_.send(F::setRefineTemperature{temperature_->sliderPosition() / double(temperatureSteps)});
  });
  temperatureValue_ = textLabel({}, TextStyle::body);
  temperatureValue_->setObjectName("temperatureValue");
  // A monospaced font and a fixed width keep the slider from changing length as the digits change.
  QFont digits = temperatureValue_->font();
  digits.setFamily("monospace");
  digits.setStyleHint(QFont::Monospace);
  temperatureValue_->setFont(digits);
  temperatureValue_->setFixedWidth(44);
  temperatureValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* temperatureLine = line({textLabel("Temperature", TextStyle::body), temperature_, temperatureValue_}, 8);
  enabledRows_.push_back(iconRow(Glyph::thermometer, temperatureLine));

  // 8. The fall-back.
  fallback_ = new QCheckBox("Fall back to raw transcript on error");
  fallback_->setObjectName("fallbackToggle");
  connect(fallback_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setRefineFallbackOnError{on}); });
  enabledRows_.push_back(iconRow(
      Glyph::undo, toggleWithNote(fallback_, "If the refine call fails or times out, paste the unrefined transcript "
                                             "instead of showing an error.",
                                  NoteStyle::caption)));

  // 9. The system prompt.
  restore_ = borderlessButton("Restore default", nullptr);
  restore_->setObjectName("restoreDefaultPromptButton");
  connect(restore_, &QPushButton::clicked, this, [this] { store_.send(F::resetRefineSystemPrompt{}); });
  prompt_ = new QPlainTextEdit;
  prompt_->setObjectName("systemPromptEditor");
  QFont mono = textFont(TextStyle::body, prompt_->font());
  mono.setFamily("monospace");
  mono.setStyleHint(QFont::Monospace);
  prompt_->setFont(mono);
  prompt_->setMinimumHeight(140);
  prompt_->setMaximumHeight(220);
  prompt_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  prompt_->setStyleSheet("QPlainTextEdit { border: 1px solid rgba(128, 128, 128, 0.3); border-radius: 6px; }");
  // Unlike textEdited on the line fields, textChanged also fires when the program sets the text.
  // render() must block this editor's signals, or showing a stored prompt would send it as an
  // edit.
  connect(prompt_, &QPlainTextEdit::textChanged, this,
          [this] { store_.send(F::setRefineSystemPrompt{prompt_->toPlainText().toStdString()}); });
  auto* placeholders = textLabel("Supports {appName} and {bundleID} placeholders, substituted with the frontmost app "
                                 "at refine time.",
                                 TextStyle::caption, true);
  placeholders->setWordWrap(true);
  auto* promptHeader = line({textLabel("System Prompt", TextStyle::body), nullptr, restore_}, 8);
  promptHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  enabledRows_.push_back(iconRow(Glyph::textBubble, column({promptHeader, prompt_, placeholders}, 8)));

  for (QWidget* row : enabledRows_) addRow(row);
}

// Brings every widget in line with the current state. It can run at any time and any number of
// times, even in the middle of typing or dragging, so writes that would disturb the user are
// skipped when nothing differs.
void RefineSettingsView::render() {
  const F::State& state = store_.state();
  const RefineSettings refine = state.kivSettings.get().refine;
  const bool ollama = refine.runtimeMode == RefineRuntimeMode::ollama;

  setCheckedQuietly(enable_, refine.isEnabled);
  runtime_->setSelected(static_cast<int>(refine.runtimeMode));
  runtimeCaption_->setText(ollama ? "Murla sends each transcription to a local Ollama server you manage."
                                  : "Pick a downloadable model below. Murla runs it on-device with no external services.");

  // Each row is shown or hidden once: a row shown for a moment would move the rows below it and show the
  // model list, which loads its catalogue every time it appears.
  const auto& downloads = state.refineModelDownload;
  // Rows not named here follow the switch alone. The hint needs the bundled runtime, no downloaded
  // model and no download in progress. With Refine on in Ollama mode, the hint and the list are
  // hidden and the endpoint and model rows are shown.
  for (QWidget* row : enabledRows_) {
    bool visible = refine.isEnabled;
    if (row == downloadHintRow_) visible = visible && !ollama && downloads.downloadedRepos.empty() && !downloads.isDownloading;
    else if (row == modelListRow_) visible = visible && !ollama;
    else if (row == endpointRow_ || row == modelRow_) visible = visible && ollama;
    row->setVisible(visible);
  }

  // The endpoint and its test.
  setTextIfDifferent(endpoint_, refine.endpoint);
  const auto connection = state.refineConnectionState;
  const bool testing = connection == F::RefineConnectionState::testing;
  test_->setEnabled(!testing);
  test_->setText(testing ? QString() : "Test connection");
  // Emptying the label would shrink the button, so its present width is held while testing;
  // width() still gives the old size because the layout has not run again yet. Afterwards 0 lifts
  // the limit.
  test_->setMinimumWidth(testing ? test_->width() : 0);
  test_->findChild<QProgressBar*>("testingIndicator")->setVisible(testing);
  auto* statusIcon = findChild<QLabel*>("connectionStatusIcon");
  QPalette statusPalette = status_->palette();
  switch (connection) {
    case F::RefineConnectionState::unknown:
      status_->clear();
      statusIcon->clear();
      break;
    case F::RefineConnectionState::testing:
      status_->setText(QString::fromUtf8("Testing\u2026"));
      statusPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
      statusIcon->clear();
      break;
    case F::RefineConnectionState::ok:
      status_->setText("Connected");
      statusPalette.setColor(QPalette::WindowText, QColor(52, 199, 89));
      statusIcon->setPixmap(glyphIcon(Glyph::checkCircle, QColor(52, 199, 89)).pixmap(12, 12));
      break;
    case F::RefineConnectionState::failed:
      status_->setText("Unreachable");
      statusPalette.setColor(QPalette::WindowText, QColor(255, 149, 0));
      statusIcon->setPixmap(glyphIcon(Glyph::warning, QColor(255, 149, 0)).pixmap(12, 12));
      break;
  }
  status_->setPalette(statusPalette);
  // The unknown state hides the label, so the colour left in its palette does not matter. While
  // testing there is text but no icon.
  status_->setVisible(connection != F::RefineConnectionState::unknown);
  statusIcon->setVisible(connection == F::RefineConnectionState::ok || connection == F::RefineConnectionState::failed);

  // The model: a field until the server has listed its models, then a picker that always holds the
  // stored name (an extra last entry when the list lacks it).
  const bool listed = !state.availableRefineModels.empty();
  modelField_->setVisible(listed ? false : true);
  modelPicker_->setVisible(listed);
  // Kept up to date even while hidden, so the field is right if the list of models becomes empty
  // again.
  setTextIfDifferent(modelField_, refine.model);
  QStringList entries;
  for (const auto& name : state.availableRefineModels) entries << fromStd(name);
  const QString current = fromStd(refine.model);
  // With "gemma4:e4b" and "llama3:8b" listed and "custom:7b" stored, the stored name becomes the
  // third entry, at index 2. Without it, the picker would have no entry to select.
  if (listed && !entries.contains(current)) entries << current;
  QStringList shown;
  for (int i = 0; i < modelPicker_->count(); ++i) shown << modelPicker_->itemText(i);
  const QSignalBlocker quietPicker(modelPicker_);
  // Refilled only when the entries differ, so a render for some other change leaves the picker's
  // list alone.
  if (shown != entries) {
    modelPicker_->clear();
    modelPicker_->addItems(entries);
  }
  // When models are listed, the step above guarantees a match. With no list, indexOf gives -1,
  // which means no selection.
  modelPicker_->setCurrentIndex(static_cast<int>(entries.indexOf(current)));
  const QString error = fromStd(state.refineModelsError.value_or(""));
  if (modelsError_->text() != error) modelsError_->setText(error);
  modelsError_->setVisible(!error.isEmpty());

  // The temperature: the label shows the stored value, the slider its nearest step.
  const QString degrees = QString::asprintf("%.2f", refine.temperature);
  if (temperatureValue_->text() != degrees) temperatureValue_->setText(degrees);
  // While the user holds the handle, its position is theirs; setting it here would pull it away.
  if (!temperature_->isSliderDown()) {
    const QSignalBlocker quiet(temperature_);
    // A stored 0.23 gives 4.6 and so step 5, while the label still says 0.23. The stored value
    // stays as it is until the slider is moved. setValue limits results outside the range to its
    // ends.
    temperature_->setValue(static_cast<int>(std::lround(refine.temperature * temperatureSteps)));
  }

  setCheckedQuietly(fallback_, refine.fallbackOnError);
  const QString prompt = fromStd(refine.systemPrompt);
  // setPlainText resets the cursor and the undo history, so it runs only for a text that differs,
  // such as after restoring the default.
  if (prompt_->toPlainText() != prompt) {
    const QSignalBlocker quiet(prompt_);
    prompt_->setPlainText(prompt);
  }

  // The footer follows the switch and the runtime. In Ollama mode it is built anew from the stored
  // endpoint on each render, so it names the new server as soon as the endpoint changes.
  if (!refine.isEnabled) setFooter({});
  else if (ollama)
    setFooter(refineDestinationSentence(refine.endpoint) +
              " Useful if you already run larger models like Gemma 4.");
  else
    setFooter("Bundled mode runs the refine model directly inside Murla on this computer. Nothing leaves your "
              "machine. The system prompt adapts to the frontmost app at paste time.");
}
