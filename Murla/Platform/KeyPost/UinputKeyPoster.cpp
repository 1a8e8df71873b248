/*
 * Turns key strokes into kernel input events and writes them to a virtual keyboard device.
 * openUinputKeyboard() declares the keys and creates the device, and the sink it returns owns the
 * descriptor from then on. Typing looks up a key recipe for each character, collects the strokes
 * and hands them to post() in one go. The layout works in X11 key codes, so codes drop by 8 on
 * their way to the kernel.
 */
#include "Murla/Platform/KeyPost/UinputKeyPoster.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MurlaCore/Keys/Modifiers.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

class KernelUinputKeyboard final : public UinputSink {
 public:
  explicit KernelUinputKeyboard(int fd) : fd_(fd) {}
  ~KernelUinputKeyboard() override {
    // The device is destroyed through its descriptor, so this has to come before close().
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
  }
  bool write(std::span<const input_event> events) override {
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    std::size_t left = events.size_bytes();
    while (left > 0) {
      // A write may take only part of the bytes, so the loop carries on from where it stopped. An
      // interrupted call is repeated; any other error, or zero bytes written, returns false,
      // possibly after some events have already gone out.
      const ssize_t written = ::write(fd_, bytes, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes += written;
      left -= static_cast<std::size_t>(written);
    }
    return true;
  }

 private:
  int fd_;
};
}  // namespace

std::unique_ptr<UinputSink> openUinputKeyboard() {
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    MurlaLog::pasteboard().error("Cannot open /dev/uinput: %{public}s", std::strerror(errno));
    return nullptr;
  }
  // Event types and keys must be declared before UI_DEV_CREATE, since the kernel drops events a
  // device did not declare.
  bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
  // Codes 1 to 247: adding the X11 offset of 8 to the last gives 255, the highest X11 key code.
  for (int key = KEY_ESC; ok && key < 256 - 8; ++key) ok = ioctl(fd, UI_SET_KEYBIT, key) == 0;
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  std::strncpy(setup.name, "Murla virtual keyboard", UINPUT_MAX_NAME_SIZE - 1);
  ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
  if (!ok) {
    // Once a step fails, ok skips the later ioctl calls, so errno still belongs to the failing
    // one. It is read before close() can change it.
    MurlaLog::pasteboard().error("Cannot create the uinput keyboard: %{public}s", std::strerror(errno));
    close(fd);
    return nullptr;
  }
  return std::make_unique<KernelUinputKeyboard>(fd);
}

// layout_ is built from keymap_, so keymap_ must stay declared before it in the class.
UinputKeyPoster::UinputKeyPoster(std::unique_ptr<UinputSink> sink, XkbKeymapPtr keymap,
                                 std::shared_ptr<const HeldKeys> heldKeys)
    : sink_(std::move(sink)), keymap_(std::move(keymap)), layout_(keymap_.get(), 0, 0), heldKeys_(std::move(heldKeys)) {}

std::vector<int> UinputKeyPoster::heldKeys() { return heldKeys_ ? heldKeys_->codes() : std::vector<int>{}; }

std::vector<int> UinputKeyPoster::heldModifierKeys() {
  std::vector<int> held = heldKeys();
  std::erase_if(held, [](int code) { return !ModifierKeys::isModifierCode(code); });
  return held;
}

void UinputKeyPoster::post(std::span<const KeyStroke> strokes) {
  std::vector<input_event> events;
  events.reserve(strokes.size() * 2);
  for (const KeyStroke& stroke : strokes) {
    events.push_back(makeInputEvent(EV_KEY, stroke.code, stroke.down ? 1 : 0));
    // A report after every stroke makes each one a separate change, so a modifier is seen down
    // before the key it modifies.
    events.push_back(makeInputEvent(EV_SYN, SYN_REPORT, 0));
  }
  if (!sink_->write(events)) MurlaLog::pasteboard().error("Writing key events to uinput failed");
}

std::optional<int> UinputKeyPoster::codeForKeysym(std::uint32_t keysym) {
  auto key = layout_.keyForKeysym(keysym);
  if (!key) return std::nullopt;
  return static_cast<int>(*key) - LinuxKey::x11Offset;
}

// Nothing is written until every character has a recipe, which is what makes a refusal leave no
// partial text. No key mappings change here, so the whole text counts as typed and no settling is
// asked for.
std::expected<TypingProgress, TypingError> UinputKeyPoster::type(std::u32string_view text) {
  std::vector<KeyStroke> strokes;
  strokes.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // The "\n" that follows produces the Return, so "\r\n" gives one key press. A "\r" on its own
    // is looked up like any other character.
    if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
    auto recipe = layout_.recipe(c);
    if (!recipe) return std::unexpected(TypingError::characterNotInLayout);
    for (xkb_keycode_t modifier : recipe->modifiers) strokes.push_back({int(modifier) - LinuxKey::x11Offset, true});
    strokes.push_back({int(recipe->key) - LinuxKey::x11Offset, true});
    strokes.push_back({int(recipe->key) - LinuxKey::x11Offset, false});
    // Modifiers are released in reverse order. "A" on a US layout gives 42 down, 30 down, 30 up,
    // 42 up.
    for (auto it = recipe->modifiers.rbegin(); it != recipe->modifiers.rend(); ++it)
      strokes.push_back({int(*it) - LinuxKey::x11Offset, false});
  }
  post(strokes);
  return TypingProgress{text.size(), false};
}
