#include "Murla/Platform/Accessibility/AtspiAccessibility.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/SerialExecutor.h"

namespace {

constexpr int methodTimeoutMs = 1500;
constexpr int maxVisitedElements = 20000;  // bounds the focus search in very large trees

template <class T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* o = nullptr) : object(o) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
  T* get() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

// Swallows a GError, answering whether there was one.
bool failed(GError*& error) {
  if (!error) return false;
  g_clear_error(&error);
  return true;
}

bool hasState(AtspiAccessible* element, AtspiStateType state) {
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  return states && atspi_state_set_contains(states.get(), state);
}

int childCount(AtspiAccessible* element) {
  GError* error = nullptr;
  const int count = atspi_accessible_get_child_count(element, &error);
  return failed(error) ? 0 : count;
}

GObjectRef<AtspiAccessible> child(AtspiAccessible* element, int index) {
  GError* error = nullptr;
  GObjectRef<AtspiAccessible> result(atspi_accessible_get_child_at_index(element, index, &error));
  failed(error);
  return result;
}

// Depth-first search for the focused element below (and including) root.
GObjectRef<AtspiAccessible> findFocused(AtspiAccessible* root, int& budget) {
  if (--budget < 0) return GObjectRef<AtspiAccessible>();
  if (hasState(root, ATSPI_STATE_FOCUSED)) return GObjectRef<AtspiAccessible>(
      static_cast<AtspiAccessible*>(g_object_ref(root)));
  const int count = childCount(root);
  for (int i = 0; i < count; ++i) {
    auto c = child(root, i);
    if (!c) continue;
    if (auto found = findFocused(c.get(), budget)) return found;
  }
  return GObjectRef<AtspiAccessible>();
}

std::u32string toUtf32(std::string_view utf8) {
  std::u32string out;
  gchar* begin = const_cast<gchar*>(utf8.data());
  glong written = 0;
  gunichar* converted = g_utf8_to_ucs4_fast(begin, static_cast<glong>(utf8.size()), &written);
  out.assign(reinterpret_cast<const char32_t*>(converted), static_cast<std::size_t>(written));
  g_free(converted);
  return out;
}

std::optional<std::string> readText(AtspiAccessible* element) {
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(element));
  if (!text) return std::nullopt;
  GError* error = nullptr;
  gchar* contents = atspi_text_get_text(text.get(), 0, -1, &error);
  if (failed(error) || !contents) return std::nullopt;
  std::string result(contents);
  g_free(contents);
  return result;
}

// The length argument of an insertion: toolkits disagree on its unit. Qt reads it as UTF-16 units and
// pads or cuts the text to it; ATK-based toolkits (GTK, Firefox, Chromium) read it as UTF-8 bytes.
gint insertionLength(std::string_view toolkit, const std::string& text) {
  if (!toolkit.starts_with("Qt")) return static_cast<gint>(text.size());
  glong units = 0;
  gunichar2* utf16 = g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &units, nullptr);
  g_free(utf16);
  return static_cast<gint>(units);
}

std::string toolkitName(AtspiAccessible* application) {
  GError* error = nullptr;
  gchar* name = atspi_accessible_get_toolkit_name(application, &error);
  std::string result = !failed(error) && name ? name : "";
  g_free(name);
  return result;
}

// The whole text and its length in characters as the element counts them; texts travel as D-Bus
// strings, which end at the first NUL, so the count is what shows a text cut short.
struct TextReading {
  std::u32string text;
  int characterCount = -1;
};

TextReading readBack(AtspiAccessible* element, AtspiText* text);

// Roles that take text directly: fields, text areas, editable combo boxes and documents.
bool isTextRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_WEB:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct AccessibleElementHandle {
  // Released on the worker thread that made it (libatspi is single-threaded).
  AtspiAccessible* object = nullptr;
  std::string toolkit;  // of the owning application ("Qt", "GTK" …)
};

struct AtspiAccessibility::Worker {
  SerialExecutor executor{"accessibility"};
  GMainContext* context = nullptr;
  bool available = false;

  void drain() {
    if (context) while (g_main_context_iteration(context, FALSE)) {}
  }
  void drainEverySecond(std::weak_ptr<Worker> self) {
    executor.postAfter(std::chrono::seconds(1), [self] {
      if (auto worker = self.lock()) {
        worker->drain();
        worker->drainEverySecond(self);
      }
    });
  }
  void start(const std::shared_ptr<Worker>& self);
  AccessibleElement wrap(std::shared_ptr<Worker> self, AtspiAccessible* object, std::string toolkit) {
    auto* handle = new AccessibleElementHandle{object, std::move(toolkit)};
    std::weak_ptr<Worker> weak = self;
    return AccessibleElement(handle, [weak](const AccessibleElementHandle* h) {
      auto release = [h] {
        if (h->object) g_object_unref(h->object);
        delete h;
      };
      if (auto worker = weak.lock()) {
        if (worker->executor.isCurrent()) release();
        else worker->executor.post(release);
      } else {
        delete h;  // the connection is gone with its worker; the reference dies with it
      }
    });
  }
};

namespace {
// libatspi can be set up once per process and stays bound to the thread that did it: one worker serves
// every AtspiAccessibility of the process.
std::shared_ptr<AtspiAccessibility::Worker> processWorker();
}  // namespace

AtspiAccessibility::AtspiAccessibility() : worker_(processWorker()) {}

namespace {
std::shared_ptr<AtspiAccessibility::Worker> processWorker() {
  static std::shared_ptr<AtspiAccessibility::Worker> worker = [] {
    auto made = std::make_shared<AtspiAccessibility::Worker>();
    made->start(made);
    return made;
  }();
  return worker;
}
}  // namespace

void AtspiAccessibility::Worker::start(const std::shared_ptr<Worker>& self) {
  executor.run([w = this] {
    w->context = g_main_context_new();
    g_main_context_push_thread_default(w->context);
    const int status = atspi_init();
    if (status < 0) {
      MurlaLog::pasteboard().error("The accessibility bus cannot be reached (atspi_init %d)", status);
      return;
    }
    atspi_set_main_context(w->context);
    atspi_set_timeout(methodTimeoutMs, methodTimeoutMs * 4);
    w->available = true;
  });
  if (available) drainEverySecond(self);
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isAvailable() { return worker_->available; }

std::optional<FocusedElement> AtspiAccessibility::focusedElement(std::optional<int> pidHint) {
  if (!worker_->available) return std::nullopt;
  return worker_->executor.run([this, pidHint]() -> std::optional<FocusedElement> {
    Worker& w = *worker_;
    w.drain();
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;

    struct App {
      GObjectRef<AtspiAccessible> app;
      int pid;
    };
    std::vector<App> apps;
    const int count = childCount(desktop.get());
    for (int i = 0; i < count; ++i) {
      auto app = child(desktop.get(), i);
      if (!app) continue;
      atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
      GError* error = nullptr;
      const int pid = static_cast<int>(atspi_accessible_get_process_id(app.get(), &error));
      if (failed(error)) continue;
      apps.push_back({std::move(app), pid});
    }
    // The hinted process first; within an application, active windows before the others.
    std::stable_partition(apps.begin(), apps.end(), [&](const App& a) { return pidHint && a.pid == *pidHint; });

    int budget = maxVisitedElements;
    for (bool activeOnly : {true, false}) {
      for (const App& app : apps) {
        if (!activeOnly && pidHint && app.pid != *pidHint) continue;
        const int windows = childCount(app.app.get());
        for (int i = 0; i < windows; ++i) {
          auto window = child(app.app.get(), i);
          if (!window || hasState(window.get(), ATSPI_STATE_ACTIVE) != activeOnly) continue;
          auto found = findFocused(window.get(), budget);
          if (!found) continue;
          FocusedElement result;
          const std::string toolkit = toolkitName(app.app.get());
          result.element = w.wrap(worker_, std::exchange(found.object, nullptr), toolkit);
          result.window = w.wrap(worker_, std::exchange(window.object, nullptr), toolkit);
          if (app.pid > 0) result.pid = app.pid;
          return result;
        }
      }
    }
    return std::nullopt;
  });
}

bool AtspiAccessibility::focus(const AccessibleElement& element) {
  if (!worker_->available || !element) return false;
  return worker_->executor.run([this, element] {
    worker_->drain();
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(element->object));
    if (!component) return false;
    GError* error = nullptr;
    const bool accepted = atspi_component_grab_focus(component.get(), &error);
    return !failed(error) && accepted;
  });
}

std::optional<std::string> AtspiAccessibility::text(const AccessibleElement& element) {
  if (!worker_->available || !element) return std::nullopt;
  return worker_->executor.run([this, element] {
    worker_->drain();
    return readText(element->object);
  });
}

InsertionResult AtspiAccessibility::insertText(const AccessibleElement& element, const std::string& inserted) {
  if (!worker_->available || !element) return InsertionResult::refused;
  return worker_->executor.run([this, element, inserted] {
    worker_->drain();
    AtspiAccessible* object = element->object;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    // An element whose role cannot be read is still tried; its interfaces decide.
    if (!failed(error) && !isTextRole(role)) return InsertionResult::refused;
    GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    GObjectRef<AtspiText> textIface(atspi_accessible_get_text_iface(object));
    if (!editable || !textIface || !hasState(object, ATSPI_STATE_EDITABLE)) return InsertionResult::refused;

    const std::optional<std::string> before = readText(object);
    if (!before) return InsertionResult::refused;
    const std::u32string before32 = toUtf32(*before);

    // Offsets are in characters.
    int start = atspi_text_get_caret_offset(textIface.get(), &error);
    if (failed(error) || start < 0) start = static_cast<int>(before32.size());
    int end = start;
    if (atspi_text_get_n_selections(textIface.get(), &error) > 0 && !failed(error)) {
      if (AtspiRange* range = atspi_text_get_selection(textIface.get(), 0, &error); range && !failed(error)) {
        if (range->start_offset < range->end_offset) {
          start = range->start_offset;
          end = range->end_offset;
        }
        g_free(range);
      }
    }
    failed(error);
    start = std::clamp(start, 0, static_cast<int>(before32.size()));
    end = std::clamp(end, start, static_cast<int>(before32.size()));

    if (end > start) {
      atspi_editable_text_delete_text(editable.get(), start, end, &error);
      if (failed(error)) return InsertionResult::notInserted;
    }
    const bool accepted = atspi_editable_text_insert_text(editable.get(), start, inserted.c_str(),
                                                         insertionLength(element->toolkit, inserted), &error);
    const bool callFailed = failed(error) || !accepted;

    const std::u32string text32 = toUtf32(inserted);
    const std::u32string expected = before32.substr(0, start) + text32 + before32.substr(end);
    const TextReading after = readBack(object, textIface.get());
    const std::u32string& after32 = after.text;
    if (!callFailed && after32 == expected && after.characterCount == static_cast<int>(expected.size()))
      return InsertionResult::inserted;
    if (after32 == before32) return InsertionResult::notInserted;

    // Something else happened. When the change stayed between start and the unchanged tail, take it
    // back so a fallback paste does not add the text twice.
    const std::u32string head = before32.substr(0, start);
    const std::u32string tail = before32.substr(end);
    if (after.characterCount == static_cast<int>(after32.size()) && after32.size() >= head.size() + tail.size() && after32.starts_with(head) && after32.ends_with(tail)) {
      const int changedEnd = static_cast<int>(after32.size() - tail.size());
      if (changedEnd > start) atspi_editable_text_delete_text(editable.get(), start, changedEnd, &error);
      failed(error);
      if (end > start) {
        const std::u32string removed = before32.substr(start, end - start);
        gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(removed.data()),
                                     static_cast<glong>(removed.size()), nullptr, nullptr, nullptr);
        if (utf8) {
          atspi_editable_text_insert_text(editable.get(), start, utf8, static_cast<gint>(strlen(utf8)), &error);
          failed(error);
          g_free(utf8);
        }
      }
      if (toUtf32(readText(object).value_or(std::string())) == before32) return InsertionResult::notInserted;
    }
    return InsertionResult::unverified;
  });
}

namespace {
TextReading readBack(AtspiAccessible* element, AtspiText* text) {
  TextReading reading;
  reading.text = toUtf32(readText(element).value_or(std::string()));
  GError* error = nullptr;
  const int count = atspi_text_get_character_count(text, &error);
  if (!failed(error)) reading.characterCount = count;
  return reading;
}
}  // namespace
