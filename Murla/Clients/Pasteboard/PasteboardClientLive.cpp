#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "Murla/Clients/Pasteboard/PasteKeys.h"
#include "Murla/Platform/Accessibility/AtspiAccessibility.h"
#include "Murla/Platform/Clipboard/QtClipboard.h"
#include "Murla/Platform/FocusWindow/X11FocusWindows.h"
#include "Murla/Platform/KeyPost/KeyPosterFactory.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Keys/KeyboardKey.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Settings/MurlaSettings.h"

namespace {

bool onGuiThread() {
  const auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Runs f on a thread of its own when called on the GUI thread, which keeps serving events meanwhile
// (the clipboard's owner must answer the target's request, and our clipboard calls are queued there).
template <class F>
auto offGuiThread(F&& f) -> std::invoke_result_t<F&> {
  if (!onGuiThread()) return f();
  auto result = std::async(std::launch::async, std::forward<F>(f));
  while (result.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return result.get();
}

// One job run after a delay on a thread of its own. Scheduling another, cancel() and destruction stop a
// job that has not run yet, and wait for one that is running.
class DelayedJob {
 public:
  ~DelayedJob() { cancel(); }

  void schedule(const Clock& clock, std::chrono::nanoseconds delay, std::function<void(std::stop_token)> job) {
    std::jthread next([clock, delay, job = std::move(job)](std::stop_token stop) {
      if (clock.sleep(delay, stop) && !stop.stop_requested()) job(stop);
    });
    std::jthread old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(thread_, std::move(next));
    }
  }  // the old one is stopped and joined here, outside the lock

  void cancel() {
    std::jthread old;
    {
      std::lock_guard lock(mutex_);
      old = std::move(thread_);
    }
  }

 private:
  std::mutex mutex_;
  std::jthread thread_;
};

const char* typingErrorText(TypingError error) {
  switch (error) {
    case TypingError::characterNotInLayout: return "a character is not in the keyboard layout";
    case TypingError::unavailable: return "keys cannot be posted";
  }
  return "unknown";
}

}  // namespace

// Reads of our pasted text (by the paste's target, or any other reader), counted on the GUI thread; the
// restore waits for them on its own thread.
struct PasteReads {
  std::mutex mutex;
  std::uint64_t count = 0;
  std::optional<std::stop_source> waiter;  // woken by the next read

  void read() {
    std::lock_guard lock(mutex);
    ++count;
    if (waiter) waiter->request_stop();
  }
  std::uint64_t current() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// The clipboard and the contents waiting to be put back; touched on the GUI thread only.
struct ClipboardState {
  struct Pending {
    ClipboardSnapshot saved;
    std::uint64_t ours = 0;  // the change count right after our write
    std::uint64_t generation = 0;
  };

  std::function<std::unique_ptr<Clipboard>()> make;
  std::unique_ptr<Clipboard> clipboard;
  std::optional<Pending> pending;
  std::uint64_t generation = 0;
  // The PRIMARY selection, written only for terminals that paste it.
  std::function<std::unique_ptr<Clipboard>()> makePrimary;
  std::unique_ptr<Clipboard> primary;
  std::optional<Pending> pendingPrimary;
  std::shared_ptr<PasteReads> reads = std::make_shared<PasteReads>();  // any thread

  Clipboard* get() { return made(clipboard, make); }
  Clipboard* getPrimary() { return made(primary, makePrimary); }
  Clipboard* made(std::unique_ptr<Clipboard>& board, const std::function<std::unique_ptr<Clipboard>()>& factory) {
    if (!board && factory) {
      board = factory();
      if (board) board->setReadObserver([reads = reads] { reads->read(); });
    }
    return board.get();
  }

  // Puts the text on the board and remembers what to put back: the contents saved by an earlier paste
  // whose text is still there, else the board's contents now.
  static Pending write(Clipboard& board, std::optional<Pending>& earlier, const std::string& text,
                       std::uint64_t generation, bool& keptEarlier) {
    ClipboardSnapshot saved;
    keptEarlier = earlier && earlier->ours == board.changeCount();
    saved = keptEarlier ? std::move(earlier->saved) : board.snapshot();
    board.setText(text);
    return Pending{std::move(saved), board.changeCount(), generation};
  }

  // Puts the saved contents back unless someone changed the board since our write.
  static void putBack(Clipboard* board, std::optional<Pending>& pending, std::uint64_t generation, const char* name) {
    if (!pending || pending->generation != generation) return;
    Pending taken = std::move(*pending);
    pending.reset();
    if (!board) return;
    if (board->changeCount() != taken.ours) {
      MurlaLog::pasteboard().notice("The %{public}s changed after the paste; keeping its new contents", name);
      return;
    }
    board->restore(taken.saved);
    MurlaLog::pasteboard().debug("Restored the %{public}s (%ld items)", name, static_cast<long>(taken.saved.size()));
  }
};

struct CapturedTarget {
  AccessibleElement element;
  AccessibleElement window;
  std::uint32_t windowId = 0;
  std::optional<int> pid;
};

struct PasteboardClientLive::Impl {
  explicit Impl(PasteboardPlatform p) : platform(std::move(p)), clip(std::make_shared<ClipboardState>()) {
    clip->make = platform.makeClipboard;
    clip->makePrimary = platform.makePrimarySelection;
  }

  ~Impl() {
    restoreJob.cancel();
    typingCleanup.cancel();
    // The clipboard belongs to the GUI thread: released there.
    auto release = [state = clip] {
      state->clipboard.reset();
      state->primary.reset();
    };
    if (onGuiThread()) release();
    else gui.post(release);
  }

  enum class Typed { all, nothing, partly, keysHeld };

  PasteboardPlatform platform;
  QtMainExecutor gui;
  std::shared_ptr<ClipboardState> clip;
  std::mutex operation;  // one insertion at a time
  std::mutex keys;       // the key poster is used by one thread at a time
  std::uint64_t typingGeneration = 0;  // under keys
  std::mutex capturedMutex;
  CapturedTarget captured;
  // Last, so that their threads end before anything they use goes away.
  DelayedJob restoreJob;
  DelayedJob typingCleanup;

  PasteSettings settings() const { return platform.settings ? platform.settings() : PasteSettings{}; }
  void sleep(std::chrono::nanoseconds duration) { platform.clock.sleep(duration, std::stop_token()); }

  // Runs f on the GUI thread and waits for it; nothing when the GUI thread did not run it in time.
  template <class F>
  auto onGui(F f, std::stop_token stop = {}) -> std::optional<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if (onGuiThread()) return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    gui.post([promise, f]() mutable { promise->set_value(f()); });
    const auto deadline = std::chrono::steady_clock::now() + PasteTimings::guiCallLimit;
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (stop.stop_requested()) return std::nullopt;
      if (std::chrono::steady_clock::now() >= deadline) {
        MurlaLog::pasteboard().error("The GUI thread did not answer a clipboard request in time");
        return std::nullopt;
      }
    }
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // dropped unrun: the application is shutting down
    }
  }

  std::uint64_t changeCount() {
    return onGui([state = clip] {
             Clipboard* board = state->get();
             return board ? board->changeCount() : std::uint64_t{0};
           })
        .value_or(0);
  }

  void dropPending(std::uint64_t generation) {
    (void)onGui([state = clip, generation] {
      if (state->pending && state->pending->generation == generation) state->pending.reset();
      if (state->pendingPrimary && state->pendingPrimary->generation == generation) state->pendingPrimary.reset();
      return true;
    });
  }

  // Waits until the user has let go of the keys of the hotkey or chord that asked for the insertion. A
  // key still down spoils what we post: a modifier turns the paste into another shortcut, the server
  // drops our press of a key that is already down (the V of a paste chord), and the key that activated a
  // grab sends every key to the grabbing client until it comes up. Modifiers still held at the limit
  // are released here; while any other key is still held nothing may be posted: false.
  bool waitForReleasedKeys() {
    if (!platform.keys) return true;
    std::chrono::nanoseconds waited{0};
    for (;;) {
      std::vector<int> held;
      {
        std::lock_guard lock(keys);
        held = platform.keys->heldKeys();
      }
      if (held.empty()) return true;
      if (waited >= PasteTimings::keyReleaseWaitLimit) break;
      sleep(PasteTimings::keyReleasePollInterval);
      waited += PasteTimings::keyReleasePollInterval;
    }
    std::lock_guard lock(keys);
    const std::vector<int> modifiers = platform.keys->heldModifierKeys();
    std::vector<int> others = platform.keys->heldKeys();
    std::erase_if(others, [&](int key) { return std::ranges::find(modifiers, key) != modifiers.end(); });
    if (!others.empty()) {
      MurlaLog::pasteboard().error("%ld keys were still held %lld ms after the request (key code %d first); "
                                   "posting keys now would not reach the focused window",
                                   static_cast<long>(others.size()),
                                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       PasteTimings::keyReleaseWaitLimit).count()),
                                   others.front());
      return false;
    }
    if (modifiers.empty()) return true;
    std::vector<KeyStroke> releases;
    for (int key : modifiers) releases.push_back({key, false});
    platform.keys->post(releases);
    // A release posted through a virtual keyboard of our own (uinput) does not let go of the user's key.
    if (!platform.keys->heldModifierKeys().empty()) {
      MurlaLog::pasteboard().error("%ld modifier keys are still held and cannot be released by posting; posting "
                                   "keys now would make another shortcut",
                                   static_cast<long>(modifiers.size()));
      return false;
    }
    MurlaLog::pasteboard().notice("Released %ld modifier keys still held before inserting",
                                  static_cast<long>(modifiers.size()));
    return true;
  }

  bool waitForClipboardChange(std::uint64_t target) {
    if (changeCount() >= target) return true;
    for (std::chrono::nanoseconds waited{0}; waited < PasteTimings::changeWaitLimit;
         waited += PasteTimings::changeWaitInterval) {
      sleep(PasteTimings::changeWaitInterval);
      if (changeCount() >= target) return true;
    }
    return false;
  }

  PasteKeys::PasteStyle focusedPasteStyle() {
    if (!platform.windows) return PasteKeys::PasteStyle::controlV;
    auto window = platform.windows->focused();
    return window ? PasteKeys::pasteStyle(*window) : PasteKeys::PasteStyle::controlV;
  }

  bool postPasteKeystroke(PasteKeys::PasteStyle style) {
    if (!platform.keys) return false;
    std::lock_guard lock(keys);
    const int v = platform.keys->codeForKeysym(XKB_KEY_v).value_or(LinuxKey::v);
    platform.keys->post(PasteKeys::pasteStrokes(style, v));
    MurlaLog::pasteboard().debug("Posted the paste keystroke (style %d)", static_cast<int>(style));
    return true;
  }

  // Waits until the pasted text was read more often than `seen` times; false when nobody read it within
  // the limit or the wait was stopped.
  bool waitForRead(std::uint64_t seen, std::chrono::nanoseconds limit, std::stop_token stop) {
    PasteReads& reads = *clip->reads;
    std::stop_source wake;
    {
      std::lock_guard lock(reads.mutex);
      if (reads.count > seen) return true;
      reads.waiter = wake;
    }
    {
      std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
      (void)platform.clock.sleep(limit, wake.get_token());
    }
    std::lock_guard lock(reads.mutex);
    reads.waiter.reset();
    return reads.count > seen && !stop.stop_requested();
  }

  // The target takes the pasted text when it gets round to the keystroke, which a busy application or
  // a loaded machine can delay well past any fixed time: the saved contents go back once the text was
  // read after the keystroke and nobody asked again for a moment (some targets ask twice, or for several
  // formats), or when nobody read it within the limit. Runs the restore delay after the keystroke, never
  // earlier: a clipboard manager may read every new text at once, before the target does.
  void restoreAfterRead(std::uint64_t generation, std::uint64_t readsBeforeKeystroke, std::stop_token stop) {
    using namespace std::chrono;
    if (!waitForRead(readsBeforeKeystroke, PasteTimings::restoreWaitLimit - PasteTimings::restoreDelay, stop)) {
      if (stop.stop_requested()) return;
      const auto limitMs = duration_cast<milliseconds>(PasteTimings::restoreWaitLimit).count();
      MurlaLog::pasteboard().notice("Nobody read the pasted text within %lld ms; putting the clipboard back",
                                    static_cast<long long>(limitMs));
    } else {
      std::uint64_t seen = clip->reads->current();
      for (nanoseconds waited{0}; waited < PasteTimings::restoreWaitLimit; waited += PasteTimings::restoreReadGrace) {
        if (!platform.clock.sleep(PasteTimings::restoreReadGrace, stop) || stop.stop_requested()) return;
        const std::uint64_t now = clip->reads->current();
        if (now == seen) break;
        seen = now;
      }
    }
    restoreIfCurrent(generation, stop);
  }

  void restoreIfCurrent(std::uint64_t generation, std::stop_token stop) {
    (void)onGui([state = clip, generation] {
      ClipboardState::putBack(state->get(), state->pending, generation, "clipboard");
      if (state->pendingPrimary) ClipboardState::putBack(state->getPrimary(), state->pendingPrimary, generation, "primary selection");
      return true;
    }, stop);
  }

  // Answers whether the paste keystroke was posted.
  bool pasteWithClipboard(const std::string& text) {
    struct Written {
      std::uint64_t before = 0;
      std::uint64_t after = 0;
      std::uint64_t generation = 0;
      bool hadPending = false;
      bool keptPending = false;
    };
    const auto style = focusedPasteStyle();
    const bool primaryToo = style == PasteKeys::PasteStyle::shiftInsert;
    const auto written = onGui([state = clip, text, primaryToo]() -> std::optional<Written> {
      Clipboard* board = state->get();
      if (!board) return std::nullopt;
      Written w;
      // While an earlier paste's transcript is still on the clipboard, the user's contents are the ones
      // that paste saved; once someone changed the clipboard, its new contents are.
      w.hadPending = state->pending.has_value();
      w.before = board->changeCount();
      w.generation = ++state->generation;
      state->pending = ClipboardState::write(*board, state->pending, text, w.generation, w.keptPending);
      w.after = state->pending->ours;
      if (primaryToo) {
        if (Clipboard* primary = state->getPrimary()) {
          bool kept = false;
          state->pendingPrimary = ClipboardState::write(*primary, state->pendingPrimary, text, w.generation, kept);
        }
      } else if (state->pendingPrimary) {
        state->pendingPrimary->generation = w.generation;  // put back with this paste's restore
      }
      return w;
    });
    if (!written || !*written) {
      MurlaLog::pasteboard().error("The clipboard cannot be reached; nothing was pasted");
      return false;
    }
    const Written w = **written;
    if (w.hadPending && !w.keptPending)
      MurlaLog::pasteboard().notice("The clipboard changed since the previous paste; saving its new contents");

    // Our own write is normally counted at once; a count that did not move is given a moment.
    (void)waitForClipboardChange(w.after == w.before ? w.before + 1 : w.after);
    if (!waitForReleasedKeys()) {
      dropPending(w.generation);
      MurlaLog::pasteboard().error("Nothing was pasted; the text is left on the clipboard");
      return false;
    }
    const std::uint64_t readsBeforeKeystroke = clip->reads->current();
    if (!postPasteKeystroke(style)) {
      dropPending(w.generation);
      MurlaLog::pasteboard().error("No key events can be posted; the text is left on the clipboard");
      return false;
    }
    if (settings().copyToClipboard) {
      dropPending(w.generation);
      return true;
    }
    restoreJob.schedule(platform.clock, PasteTimings::restoreDelay,
                        [this, generation = w.generation, readsBeforeKeystroke](std::stop_token stop) {
                          restoreAfterRead(generation, readsBeforeKeystroke, stop);
                        });
    return true;
  }

  Typed typeText(const std::string& text) {
    const std::u32string characters = PasteKeys::toUtf32(text);
    std::u32string_view rest(characters);
    if (rest.empty()) return Typed::all;
    if (!platform.keys) {
      MurlaLog::pasteboard().error("Cannot type the text: %{public}s", typingErrorText(TypingError::unavailable));
      return Typed::nothing;
    }
    if (!waitForReleasedKeys()) return Typed::keysHeld;
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(keys);
      generation = ++typingGeneration;
      while (!rest.empty()) {
        const auto progress = platform.keys->type(rest);
        if (!progress) {
          MurlaLog::pasteboard().error("Cannot type the text: %{public}s", typingErrorText(progress.error()));
          break;
        }
        rest.remove_prefix(progress->typed);
        if (progress->settleNeeded) {
          // Every spare key carries a character the target may not have read yet.
          lock.unlock();
          sleep(PasteTimings::typingSettle);
          lock.lock();
        } else if (progress->typed == 0) {
          break;
        }
      }
    }
    if (rest.size() < characters.size()) {
      // Spare keys mapped for missing characters are unmapped once the target has read them.
      typingCleanup.schedule(platform.clock, PasteTimings::typingCleanupDelay, [this, generation](std::stop_token) {
        std::lock_guard lock(keys);
        if (generation == typingGeneration) platform.keys->finishTyping();
      });
    }
    if (rest.empty()) return Typed::all;
    return rest.size() == characters.size() ? Typed::nothing : Typed::partly;
  }

  bool paste(const std::string& text) {
    std::lock_guard lock(operation);
    if (settings().useClipboardPaste) return pasteWithClipboard(text);
    switch (typeText(text)) {
      case Typed::all:
      case Typed::partly:
        return true;
      case Typed::nothing:
        MurlaLog::pasteboard().notice("The text cannot be typed here; pasting it through the clipboard instead");
        return pasteWithClipboard(text);
      case Typed::keysHeld:
        if (!setClipboardText(text)) {
          MurlaLog::pasteboard().error("The clipboard cannot be reached; nothing was typed");
          return false;
        }
        MurlaLog::pasteboard().error("Nothing was typed; the text is left on the clipboard");
        return false;
    }
    return false;
  }

  void copy(const std::string& text) {
    std::lock_guard lock(operation);
    if (!setClipboardText(text)) MurlaLog::pasteboard().error("The clipboard cannot be reached; nothing was copied");
  }

  void sendKeyboardCommand(const KeyboardCommand& command) {
    std::lock_guard lock(operation);
    if (!platform.keys) {
      MurlaLog::pasteboard().error("No key events can be posted; keyboard command %s dropped", command.displayName());
      return;
    }
    if (!waitForReleasedKeys()) {
      MurlaLog::pasteboard().error("Keyboard command %s dropped", command.displayName());
      return;
    }
    std::lock_guard keyLock(keys);
    std::optional<int> code;
    if (command.key) {
      code = platform.keys->codeForKeysym(KeyboardKeys::keysym(*command.key));
      if (!code) code = KeyboardKeys::evdevCode(*command.key);
      if (!code)
        MurlaLog::pasteboard().error("Key %{public}s has no key in this keyboard layout",
                                     std::string(KeyboardKeys::name(*command.key)));
    }
    const std::vector<KeyStroke> strokes = PasteKeys::commandStrokes(command, code);
    if (!strokes.empty()) platform.keys->post(strokes);
    MurlaLog::pasteboard().debug("Sent keyboard command: %s", command.displayName());
  }

  void captureFocusTarget() {
    CapturedTarget target;
    if (platform.windows) {
      if (auto window = platform.windows->focused()) {
        target.windowId = window->id;
        target.pid = window->pid;
      }
    }
    if (platform.accessibility && platform.accessibility->isAvailable()) {
      if (auto focused = platform.accessibility->focusedElement(target.pid)) {
        target.element = focused->element;
        target.window = focused->window;
        if (focused->pid && *focused->pid > 0) target.pid = focused->pid;
      }
    }
    MurlaLog::pasteboard().debug("Captured focus target pid=%d window=%{bool}d", target.pid.value_or(-1),
                                 target.windowId != 0 || target.window != nullptr);
    std::lock_guard lock(capturedMutex);
    captured = std::move(target);
  }

  ReviewPasteResult pasteToCapturedTarget(const std::string& text) {
    std::lock_guard lock(operation);
    CapturedTarget target;
    {
      std::lock_guard capturedLock(capturedMutex);
      target = captured;
    }
    const bool accessible = platform.accessibility && platform.accessibility->isAvailable();
    // Bring the target back: its window to the front, the element's focus.
    if (platform.windows && target.windowId != 0) (void)platform.windows->activate(target.windowId);
    if (accessible && target.element) (void)platform.accessibility->focus(target.element);
    sleep(PasteTimings::focusSettle);

    if (accessible && target.element) {
      switch (platform.accessibility->insertText(target.element, text)) {
        case InsertionResult::inserted:
          MurlaLog::pasteboard().notice("Review paste via Accessibility insertion");
          if (settings().copyToClipboard) (void)setClipboardText(text);
          return ReviewPasteResult::insertedIntoElement;
        case InsertionResult::unverified:
          // Pasting now could put the text in twice.
          MurlaLog::pasteboard().error("Review paste changed the element but the text could not be verified; "
                                       "the text is left on the clipboard");
          (void)setClipboardText(text);
          return ReviewPasteResult::notPasted;
        case InsertionResult::refused:
        case InsertionResult::notInserted:
          break;
      }
    }
    if (platform.windows && target.windowId != 0 && platform.windows->activate(target.windowId))
      sleep(PasteTimings::reactivationSettle);
    MurlaLog::pasteboard().notice("Review paste via clipboard fallback");
    return pasteWithClipboard(text) ? ReviewPasteResult::pastedWithClipboard : ReviewPasteResult::notPasted;
  }

  // Puts the text on the clipboard; false when the clipboard cannot be reached.
  bool setClipboardText(const std::string& text) {
    const auto done = onGui([state = clip, text] {
      Clipboard* board = state->get();
      if (!board) return false;
      state->pending.reset();  // what the user copies is not replaced by an earlier paste's restore
      board->setText(text);
      return true;
    });
    return done && *done;
  }
};

PasteboardClientLive::PasteboardClientLive(PasteboardPlatform platform)
    : impl_(std::make_shared<Impl>(std::move(platform))) {}

PasteboardClientLive::~PasteboardClientLive() = default;

bool PasteboardClientLive::paste(const std::string& text) {
  return offGuiThread([&] { return impl_->paste(text); });
}

void PasteboardClientLive::copy(const std::string& text) {
  offGuiThread([&] { impl_->copy(text); });
}

void PasteboardClientLive::sendKeyboardCommand(const KeyboardCommand& command) {
  offGuiThread([&] { impl_->sendKeyboardCommand(command); });
}

void PasteboardClientLive::captureFocusTarget() {
  offGuiThread([&] { impl_->captureFocusTarget(); });
}

ReviewPasteResult PasteboardClientLive::pasteToCapturedTarget(const std::string& text) {
  return offGuiThread([&] { return impl_->pasteToCapturedTarget(text); });
}

PasteboardClient PasteboardClientLive::record(std::shared_ptr<MadeOnFirstUse<PasteboardClientLive>> service) {
  PasteboardClient client;
  client.paste = [service](const std::string& text) { return (*service)->paste(text); };
  client.copy = [service](const std::string& text) { (*service)->copy(text); };
  client.sendKeyboardCommand = [service](const KeyboardCommand& command) { (*service)->sendKeyboardCommand(command); };
  client.captureFocusTarget = [service] { (*service)->captureFocusTarget(); };
  client.pasteToCapturedTarget = [service](const std::string& text) { return (*service)->pasteToCapturedTarget(text); };
  return client;
}

std::shared_ptr<MadeOnFirstUse<PasteboardClientLive>> PasteboardClientLive::onFirstUse(
    std::function<PasteSettings()> settings, std::shared_ptr<const HeldKeys> heldKeys) {
  return std::make_shared<MadeOnFirstUse<PasteboardClientLive>>([settings = std::move(settings),
                                                                 heldKeys = std::move(heldKeys)]() mutable {
    PasteboardPlatform platform;
    platform.makeClipboard = [] { return std::make_unique<QtClipboard>(); };
    platform.makePrimarySelection = [] { return std::make_unique<QtClipboard>(QClipboard::Selection); };
    platform.keys = std::shared_ptr<KeyPoster>(makeKeyPoster(std::move(heldKeys)));
    if (platform.keys && platform.keys->backendName() == "XTest") {
      // The focused window tells terminals apart and is raised again for a review paste (X11 sessions).
      auto windows = std::make_shared<X11FocusWindows>();
      if (windows->isAvailable()) platform.windows = std::move(windows);
    }
    platform.accessibility = std::make_shared<AtspiAccessibility>();
    platform.clock = Clock::live();
    if (!settings) {
      settings = [shared = std::make_shared<Shared<MurlaSettings>>(settingsFileKey())] {
        const MurlaSettings current = shared->get();
        return PasteSettings{current.useClipboardPaste, current.copyToClipboard};
      };
    }
    platform.settings = std::move(settings);
    return std::make_shared<PasteboardClientLive>(std::move(platform));
  });
}

PasteboardClient PasteboardClientLive::live(std::function<PasteSettings()> settings,
                                           std::shared_ptr<const HeldKeys> heldKeys) {
  return record(onFirstUse(std::move(settings), std::move(heldKeys)));
}
