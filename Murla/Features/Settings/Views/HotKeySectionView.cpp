/*
 * The constructor builds the rows of the hotkey form once, and render() fills them from the
 * store's state. Controls hold no truth of their own: a click sends an action, the state changes,
 * and follower_ runs render(), which sets every row anew. To keep that loop from feeding itself,
 * the controls send on signals of user input and render() sets them quietly. The side pickers are
 * the exception to the fixed rows: they are rebuilt when the saved hotkey's modifier kinds change,
 * and fade instead of popping.
 */
#include "Murla/Features/Settings/Views/HotKeySectionView.h"

#include <QGraphicsOpacityEffect>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "MurlaCore/Keys/KeyCaps.h"

namespace {
using F = SettingsFeature;
constexpr int keyTimeTenths = 20;  // the slider runs from 0 to 2 s in tenths
constexpr int fadeMs = 200;

// Shows or hides a widget; one in sight fades in or out instead of popping.
void fadeShown(QWidget* widget, bool shown) {
  // A fade under way is found by its object name, and its end value tells where the widget is
  // heading. isHidden() would mislead here: a widget fading out is still shown, yet counts as
  // hidden, so a call to show it again turns the fade round.
  auto* running = widget->findChild<QVariantAnimation*>("fade", Qt::FindDirectChildrenOnly);
  const bool showing = running ? running->endValue().toDouble() > 0 : !widget->isHidden();
  if (showing == shown) return;
  // Deleting a running animation does not emit finished, so the old fade's last step cannot hide
  // or show the widget later on.
  delete running;
  // In a window out of sight the change is made at once, with no animation to wait for.
  if (!widget->window()->isVisible()) {
    widget->setGraphicsEffect(nullptr);
    widget->setVisible(shown);
    return;
  }
  // An effect left by an interrupted fade holds the opacity reached. Turned round at 0.4, a
  // fade-out goes on from 0.4 up to 1, without a jump.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  const double from = effect ? effect->opacity() : (shown ? 0.0 : 1.0);
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  // Set before show(), or a widget fading in could first be painted at full opacity.
  effect->setOpacity(from);
  widget->show();
  auto* fade = new QVariantAnimation(widget);
  fade->setObjectName("fade");
  fade->setStartValue(from);
  fade->setEndValue(shown ? 1.0 : 0.0);
  fade->setDuration(fadeMs);
  QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                   [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
  // The widget is hidden when the fade is over, so the layout keeps its place until then. Dropping
  // the effect also deletes it, and with it the connection above.
  QObject::connect(fade, &QVariantAnimation::finished, widget, [widget, shown] {
    widget->setGraphicsEffect(nullptr);
    widget->setVisible(shown);
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}
}  // namespace

// follower_ is the last member, so its callback is made after the widgets that render() touches.
HotKeySectionView::HotKeySectionView(SettingsStore store, QWidget* parent)
    : FormSection("Hot Key", parent),
      store_(std::move(store)),
      chipRow_(new HotKeyChipRow([this] { store_.send(F::startSettingHotKey{}); })),
      sides_(new QWidget),
      doubleTapLock_(toggle("Enable double-tap lock", "doubleTapLockToggle")),
      doubleTapOnly_(toggle("Use double-tap only", "doubleTapOnlyToggle")),
      minimumKeyTime_(new QSlider(Qt::Horizontal)),
      minimumKeyTimeLabel_(textLabel({}, TextStyle::body)),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("hotKeySection");
  chipRow_->setAccessibleName("Hot Key");
  sides_->setObjectName("modifierSideControls");
  auto* sidesLayout = new QVBoxLayout(sides_);
  sidesLayout->setContentsMargins(0, 0, 0, 0);
  sidesLayout->setSpacing(8);

  auto* chipBlock = new QWidget;
  auto* blockLayout = new QVBoxLayout(chipBlock);
  blockLayout->setContentsMargins(0, 0, 0, 0);
  blockLayout->setSpacing(12);
  blockLayout->addWidget(chipRow_);
  blockLayout->addWidget(sides_, 0, Qt::AlignHCenter);
  addRow(chipBlock);

  addRow(iconRow(Glyph::tap, doubleTapLock_));
  doubleTapOnlyRow_ = iconRow(Glyph::tapFilled, doubleTapOnly_);
  addRow(doubleTapOnlyRow_);
  minimumKeyTime_->setObjectName("minimumKeyTimeSlider");
  // In tenths, 0 to 20; with both steps at 1, the arrow and page keys move the hold by 0.1 s.
  minimumKeyTime_->setRange(0, keyTimeTenths);
  minimumKeyTime_->setSingleStep(1);
  minimumKeyTime_->setPageStep(1);
  minimumKeyTime_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  minimumKeyTimeLabel_->setObjectName("minimumKeyTimeLabel");
  minimumKeyTimeRow_ = iconRow(Glyph::clock, line({minimumKeyTimeLabel_, minimumKeyTime_}, 12));
  addRow(minimumKeyTimeRow_);

  // clicked, unlike toggled, is not emitted when render() sets the box, so showing a stored value
  // sends nothing back.
  connect(doubleTapLock_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setDoubleTapLockEnabled{on}); });
  connect(doubleTapOnly_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setUseDoubleTapOnly{on}); });
  // actionTriggered comes from the user only; sliderPosition() already holds the new position. Tenths
  // divided by ten store 0.3, where adding up steps of 0.1 would store 0.30000000000000004.
  connect(minimumKeyTime_, &QSlider::actionTriggered, this, [this](int) {
    store_.send(F::setMinimumKeyTime{minimumKeyTime_->sliderPosition() / 10.0});
  });
  follower_.follow(store_.state().isSettingHotKey);
  // Comes last, since render() uses the two row pointers that are set in the body above.
  follower_.renderNow();
}

// The pointer lasts until the next rebuildSides(), which deletes the pickers.
SegmentedControl* HotKeySectionView::sidePicker(Modifier::Kind kind) const {
  for (const SideBlock& block : sideBlocks_)
    if (block.kind == kind) return block.picker;
  return nullptr;
}

QLabel* HotKeySectionView::sideCaption(Modifier::Kind kind) const {
  for (const SideBlock& block : sideBlocks_)
    if (block.kind == kind) return block.caption;
  return nullptr;
}

void HotKeySectionView::rebuildSides(const std::vector<Modifier::Kind>& kinds) {
  // Caption and picker are children of their column, so deleting the column takes both along.
  for (const SideBlock& block : sideBlocks_) delete block.caption->parentWidget();
  sideBlocks_.clear();
  for (Modifier::Kind kind : kinds) {
    auto* caption = textLabel(QString::fromUtf8(ModifierKind::keyName(kind)), TextStyle::caption, true);
    std::vector<SegmentedControl::Segment> segments;
    for (Modifier::Side side : ModifierSide::allCases)
      segments.push_back({QString::fromUtf8(ModifierSide::displayName(side)), std::nullopt});
    auto* picker = new SegmentedControl(segments, [this, kind](int index) {
      // The segments were made in the order of allCases, so the index leads straight back to the
      // side.
      store_.send(F::setModifierSide{kind, ModifierSide::allCases[static_cast<std::size_t>(index)]});
    });
    picker->setAccessibleName("Modifier side");
    picker->setObjectName(QString::fromUtf8(ModifierKind::name(kind)) + "SidePicker");
    auto* block = column({caption, picker}, 4, sides_);
    sides_->layout()->addWidget(block);
    sideBlocks_.push_back({kind, caption, picker});
  }
}

void HotKeySectionView::render() {
  const F::State& state = store_.state();
  // A copy: saved refers into it and stays valid for the whole of render().
  const MurlaSettings settings = state.kivSettings.get();
  const HotKey& saved = settings.hotkey;
  const bool recording = state.isSettingHotKey.get();
  if (recording) chipRow_->setHotKey(state.currentModifiers, std::nullopt, true);
  else chipRow_->setHotKey(saved.modifiers, saved.key, false);

  // fn has no sides to choose.
  std::vector<Modifier::Kind> kinds = saved.key ? std::vector<Modifier::Kind>{} : saved.modifiers.sortedKinds();
  std::erase_if(kinds, [](Modifier::Kind kind) { return !ModifierKind::supportsSides(kind); });
  std::vector<Modifier::Kind> shownKinds;
  for (const SideBlock& block : sideBlocks_) shownKinds.push_back(block.kind);
  // A new side leaves the kinds as they were. A picker's click can therefore lead back here
  // without the picker being deleted inside its own callback.
  if (kinds != shownKinds) rebuildSides(kinds);
  for (const SideBlock& block : sideBlocks_) {
    // A modifier stored without a side shows as Either.
    const Modifier::Side side = saved.modifiers.side(block.kind).value_or(Modifier::Side::either);
    const auto at = std::find(ModifierSide::allCases.begin(), ModifierSide::allCases.end(), side);
    block.picker->setSelected(static_cast<int>(at - ModifierSide::allCases.begin()));
  }
  // kinds is already empty for a hotkey with a key and for fn alone; the recording is what this
  // adds.
  fadeShown(sides_, !recording && !saved.key && !saved.modifiers.isEmpty() && !kinds.empty());

  setCheckedQuietly(doubleTapLock_, settings.doubleTapLockEnabled);
  doubleTapOnlyRow_->setHidden(!saved.key);
  setCheckedQuietly(doubleTapOnly_, settings.useDoubleTapOnly);
  doubleTapOnly_->setEnabled(settings.doubleTapLockEnabled);

  minimumKeyTimeRow_->setHidden(saved.key.has_value());
  // The C library's rounding (halves to even, on the binary value): 0.25 shows as 0.2s, as the settings
  // file's other readers print it; QString::asprintf would round it up.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", settings.minimumKeyTime);
  minimumKeyTimeLabel_->setText(QStringLiteral("Ignore below %1s").arg(QLatin1String(seconds)));
  // While the user holds the handle it keeps its place, so that a render does not pull it away.
  if (!minimumKeyTime_->isSliderDown()) {
    const QSignalBlocker quiet(minimumKeyTime_);
    // Rounded, not cut off: 0.26 gives 2.6 and sits at 3. The slider's range caps longer holds, so
    // a stored 3.5 sits at 20 while the label still says 3.5s.
    minimumKeyTime_->setValue(static_cast<int>(std::lround(settings.minimumKeyTime * 10)));
  }
}
