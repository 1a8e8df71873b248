#include "Murla/Platform/Accessibility/AtspiAccessibility.h"

#include <atspi/atspi-constants.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>
#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

#include "Murla/Platform/Accessibility/AtspiFocusWatcher.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

using Steady = std::chrono::steady_clock;
using Limits = AtspiAccessibility::Limits;

constexpr auto rootPath = "/org/a11y/atspi/accessible/root";
constexpr auto nullPath = "/org/a11y/atspi/null";
constexpr auto registryService = "org.a11y.atspi.Registry";
constexpr auto accessibleInterface = "org.a11y.atspi.Accessible";
constexpr auto textInterface = "org.a11y.atspi.Text";
constexpr auto editableTextInterface = "org.a11y.atspi.EditableText";
constexpr auto componentInterface = "org.a11y.atspi.Component";
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";

const Logger& log() { return MurlaLog::pasteboard(); }

// The state bits of one element (two 32-bit words on the bus).
struct States {
  std::uint64_t bits = 0;
  bool has(AtspiStateType state) const { return (bits >> static_cast<unsigned>(state)) & 1U; }
};

std::vector<AtspiObjectRef> objectRefs(const QVariant& value) {
  std::vector<AtspiObjectRef> refs;
  const QDBusArgument arg = value.value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    QString service;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> service >> path;
    arg.endStructure();
    refs.push_back({service, path.path()});
  }
  arg.endArray();
  return refs;
}

AtspiObjectRef objectRef(const QVariant& value) {
  QString service;
  QDBusObjectPath path;
  const QDBusArgument arg = value.value<QDBusArgument>();
  arg.beginStructure();
  arg >> service >> path;
  arg.endStructure();
  return {service, path.path()};
}

// The length argument of an insertion: toolkits disagree on its unit. Qt reads it as UTF-16 units and
// pads or cuts the text to it; ATK-based toolkits (GTK, Firefox, Chromium) read it as UTF-8 bytes.
int insertionLength(const std::string& toolkit, const std::string& text) {
  if (!toolkit.starts_with("Qt")) return static_cast<int>(text.size());
  return static_cast<int>(QString::fromStdString(text).size());
}

std::u32string toUtf32(const std::string& utf8) { return QString::fromStdString(utf8).toStdU32String(); }

// Roles that take text directly: fields, text areas, editable combo boxes and documents.
bool isTextRole(unsigned role) {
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
  AtspiObjectRef ref;
  std::string toolkit;  // of the owning application ("Qt", "GTK" …)
};

struct AtspiAccessibility::Owner {
  Limits limits;
  QCoreApplication* application = nullptr;  // whose bus connections we use
  QThread* thread = nullptr;
  AtspiFocusWatcher* watcher = nullptr;  // lives on thread
  std::optional<QDBusConnection> bus;    // used on thread only
  std::atomic<bool> available = false;
  std::shared_future<void> connected;  // once the connection was tried (made or not)
  std::map<QString, int> pids;                // by unique bus name, which is never reused
  std::map<QString, std::string> toolkits;

  // Runs f on the owner thread and waits for its answer.
  template <class F>
  auto run(F f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (QThread::currentThread() == thread) return f();
    std::packaged_task<R()> task(std::move(f));
    auto result = task.get_future();
    QMetaObject::invokeMethod(watcher, [&task] { task(); }, Qt::QueuedConnection);
    return result.get();
  }

  void start();
  void connect();
  // Whether the accessibility bus is connected; waits for the attempt started at construction.
  bool isAvailable() {
    if (connected.valid()) connected.wait();
    return available;
  }

  // One bus call answered within both the per-call time-out and the deadline; nothing on an error or a
  // time-out (then slow, when given, learns the service).
  std::optional<QVariantList> call(const AtspiObjectRef& ref, const char* interface, const char* method,
                                   const QVariantList& args, Steady::time_point deadline,
                                   std::set<QString>* slow = nullptr) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    const auto timeout = std::min(left, limits.callTimeout);
    if (timeout.count() <= 0) return std::nullopt;
    auto message = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    message.setArguments(args);
    const auto began = Steady::now();
    const QDBusMessage reply = bus->call(message, QDBus::Block, static_cast<int>(timeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) return reply.arguments();
    // A time-out may be reported a little early; any error that took most of the time counts as one.
    if (slow && Steady::now() - began >= timeout * 9 / 10) {
      log().notice("Accessibility: %s did not answer %s within %ld ms; passed over", ref.service.toStdString(),
                   method, static_cast<long>(timeout.count()));
      slow->insert(ref.service);
    }
    return std::nullopt;
  }
  Steady::time_point oneCall() const { return Steady::now() + limits.callTimeout; }

  std::optional<QVariant> property(const AtspiObjectRef& ref, const char* interface, const char* name,
                                   Steady::time_point deadline, std::set<QString>* slow = nullptr) {
    auto reply = call(ref, propertiesInterface, "Get", {QString(interface), QString(name)}, deadline, slow);
    if (!reply || reply->isEmpty()) return std::nullopt;
    return reply->front().value<QDBusVariant>().variant();
  }

  std::optional<States> states(const AtspiObjectRef& ref, Steady::time_point deadline, std::set<QString>* slow) {
    auto reply = call(ref, accessibleInterface, "GetState", {}, deadline, slow);
    if (!reply || reply->isEmpty()) return std::nullopt;
    const auto words = qdbus_cast<QList<uint>>(reply->front());
    States result;
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 2); ++i)
      result.bits |= static_cast<std::uint64_t>(words[i]) << (32 * i);
    return result;
  }

  std::vector<AtspiObjectRef> children(const AtspiObjectRef& ref, Steady::time_point deadline,
                                       std::set<QString>* slow) {
    auto reply = call(ref, accessibleInterface, "GetChildren", {}, deadline, slow);
    if (!reply || reply->isEmpty()) return {};
    return objectRefs(reply->front());
  }

  std::optional<int> pid(const QString& service) {
    if (auto known = pids.find(service); known != pids.end()) return known->second;
    auto reply = call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", {service}, oneCall());
    if (!reply || reply->isEmpty()) return std::nullopt;
    const int value = static_cast<int>(reply->front().toUInt());
    pids[service] = value;
    return value;
  }

  std::string toolkit(const QString& service) {
    if (auto known = toolkits.find(service); known != toolkits.end()) return known->second;
    auto name = property({service, rootPath}, "org.a11y.atspi.Application", "ToolkitName", oneCall());
    if (!name) return {};
    return toolkits[service] = name->toString().toStdString();
  }

  std::optional<std::string> readText(const AtspiObjectRef& ref) {
    auto reply = call(ref, textInterface, "GetText", {0, -1}, oneCall());
    if (!reply || reply->isEmpty()) return std::nullopt;
    return reply->front().toString().toStdString();
  }

  AccessibleElement wrap(const AtspiObjectRef& ref) {
    return std::make_shared<const AccessibleElementHandle>(AccessibleElementHandle{ref, toolkit(ref.service)});
  }

  std::optional<FocusedElement> fromReportedFocus(std::optional<int> pidHint);
  std::optional<FocusedElement> search(std::optional<int> pidHint);
  InsertionResult insert(const AccessibleElementHandle& element, const std::string& inserted);
};

namespace {

// One bounded depth-first search for the focused element.
struct FocusSearch {
  AtspiAccessibility::Owner& owner;
  Steady::time_point deadline;
  std::set<QString> slow;  // applications that did not answer in time
  int visited = 0;

  bool exhausted() const { return visited >= owner.limits.maxVisited || Steady::now() >= deadline; }

  std::optional<AtspiObjectRef> find(const AtspiObjectRef& ref, int depth) {
    if (exhausted() || slow.contains(ref.service)) return std::nullopt;
    ++visited;
    const auto states = owner.states(ref, deadline, &slow);
    if (!states) return std::nullopt;
    if (states->has(ATSPI_STATE_FOCUSED)) return ref;
    // Hidden parts hold no focus; elements that manage their descendants can have very many.
    if (depth > 0 && !states->has(ATSPI_STATE_SHOWING)) return std::nullopt;
    if (states->has(ATSPI_STATE_MANAGES_DESCENDANTS) || depth >= owner.limits.maxDepth) return std::nullopt;
    auto kids = owner.children(ref, deadline, &slow);
    if (kids.size() > static_cast<std::size_t>(owner.limits.maxChildren)) kids.resize(owner.limits.maxChildren);
    for (const auto& kid : kids)
      if (auto found = find(kid, depth + 1)) return found;
    return std::nullopt;
  }
};

}  // namespace

void AtspiAccessibility::Owner::start() {
  application = QCoreApplication::instance();
  if (!application) {
    log().error("Accessibility is unavailable: no Qt application object");
    return;
  }
  thread = new QThread;
  thread->setObjectName("accessibility");
  watcher = new AtspiFocusWatcher;
  watcher->moveToThread(thread);
  thread->start();
  // Not waited for here (the bus calls take a while at launch): the first question waits for it.
  auto done = std::make_shared<std::promise<void>>();
  connected = done->get_future().share();
  QMetaObject::invokeMethod(watcher, [this, done] {
    connect();
    done->set_value();
  }, Qt::QueuedConnection);
}

void AtspiAccessibility::Owner::connect() {
  auto request = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(request, QDBus::Block, 3000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    log().error("The accessibility bus cannot be reached: %s", reply.errorMessage().toStdString());
    return;
  }
  const QString address = reply.arguments().front().toString();
  static std::atomic<int> connections = 0;
  bus = QDBusConnection::connectToBus(address, QStringLiteral("murla-accessibility-%1").arg(++connections));
  if (!bus->isConnected()) {
    log().error("The accessibility bus cannot be reached at %s: %s", address.toStdString(),
                bus->lastError().message().toStdString());
    return;
  }
  // Toolkits report focus changes only while someone listens for them.
  bus->connect(QString(), QString(), "org.a11y.atspi.Event.Object", "StateChanged", watcher,
               SLOT(stateChanged(QDBusMessage)));
  auto registration = QDBusMessage::createMethodCall(registryService, "/org/a11y/atspi/registry",
                                                     "org.a11y.atspi.Registry", "RegisterEvent");
  registration.setArguments({QStringLiteral("object:state-changed:focused"), QStringList(), QString()});
  bus->send(registration);
  available = true;
}

std::optional<FocusedElement> AtspiAccessibility::Owner::fromReportedFocus(std::optional<int> pidHint) {
  const auto reported = watcher->lastFocus();
  if (!reported) return std::nullopt;
  const auto pidOf = pid(reported->service);
  // The front window belongs to another application, which has not told us about its focus.
  if (pidHint && pidOf != pidHint) return std::nullopt;
  // Asking our own tree would wait for our own GUI thread, which may be waiting for this answer.
  if (!pidHint && pidOf == static_cast<int>(getpid())) return std::nullopt;
  const auto deadline = Steady::now() + limits.searchBudget;
  const auto states = this->states(*reported, deadline, nullptr);
  if (!states || !states->has(ATSPI_STATE_FOCUSED)) {
    watcher->forget(*reported);
    return std::nullopt;
  }
  // Its window: the ancestor right below the application.
  AtspiObjectRef window = *reported;
  bool windowFound = false;
  for (int depth = 0; depth < limits.maxDepth; ++depth) {
    auto parent = property(window, accessibleInterface, "Parent", deadline);
    if (!parent) break;
    const AtspiObjectRef up = objectRef(*parent);
    if (up.path == QLatin1String(nullPath) || up.path.isEmpty()) break;
    if (up.path == QLatin1String(rootPath) && up.service == reported->service) {
      windowFound = true;
      break;
    }
    window = up;
  }
  FocusedElement result;
  result.element = wrap(*reported);
  if (windowFound) result.window = wrap(window);
  if (pidOf && *pidOf > 0) result.pid = pidOf;
  return result;
}

std::optional<FocusedElement> AtspiAccessibility::Owner::search(std::optional<int> pidHint) {
  FocusSearch search{*this, Steady::now() + limits.searchBudget, {}, 0};
  struct App {
    AtspiObjectRef root;
    std::optional<int> pid;
  };
  std::vector<App> apps;
  for (const auto& root : children({registryService, rootPath}, search.deadline, nullptr)) {
    const auto pidOf = pid(root.service);
    // Our own windows do not take the focus from the application being dictated into, and a search
    // of our own tree would wait for our own GUI thread.
    if (pidOf == static_cast<int>(getpid()) && pidHint != pidOf) continue;
    apps.push_back({root, pidOf});
  }
  // The hinted process first; within an application, active windows before the others.
  std::stable_partition(apps.begin(), apps.end(), [&](const App& a) { return pidHint && a.pid == pidHint; });
  for (bool activeOnly : {true, false}) {
    for (const App& app : apps) {
      if (!activeOnly && pidHint && app.pid != pidHint) continue;
      if (search.slow.contains(app.root.service)) continue;
      for (const auto& window : children(app.root, search.deadline, &search.slow)) {
        if (search.exhausted()) return std::nullopt;
        const auto windowStates = states(window, search.deadline, &search.slow);
        if (!windowStates || windowStates->has(ATSPI_STATE_ACTIVE) != activeOnly) continue;
        auto found = search.find(window, 0);
        if (!found) continue;
        FocusedElement result;
        result.element = wrap(*found);
        result.window = wrap(window);
        if (app.pid && *app.pid > 0) result.pid = app.pid;
        return result;
      }
    }
  }
  if (search.exhausted()) log().notice("Accessibility: the focus search ran out of time after %d elements", search.visited);
  return std::nullopt;
}

namespace {
std::shared_ptr<AtspiAccessibility::Owner> processOwner() {
  // One owner per Qt application object (its bus connections end with it), never torn down: its thread
  // may be in a bus call at exit.
  static std::mutex mutex;
  static AtspiAccessibility::Owner* owner = nullptr;
  std::lock_guard lock(mutex);
  if (!owner || owner->application != QCoreApplication::instance()) {
    owner = new AtspiAccessibility::Owner;
    owner->start();
  }
  return std::shared_ptr<AtspiAccessibility::Owner>(owner, [](AtspiAccessibility::Owner*) {});
}
}  // namespace

AtspiAccessibility::AtspiAccessibility() : owner_(processOwner()) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isAvailable() { return owner_->isAvailable(); }

std::optional<FocusedElement> AtspiAccessibility::focusedElement(std::optional<int> pidHint) {
  if (!owner_->isAvailable()) return std::nullopt;
  return owner_->run([owner = owner_, pidHint] {
    if (auto reported = owner->fromReportedFocus(pidHint)) return reported;
    return owner->search(pidHint);
  });
}

bool AtspiAccessibility::focus(const AccessibleElement& element) {
  if (!owner_->isAvailable() || !element) return false;
  return owner_->run([owner = owner_, element] {
    auto reply = owner->call(element->ref, componentInterface, "GrabFocus", {}, owner->oneCall());
    return reply && !reply->isEmpty() && reply->front().toBool();
  });
}

std::optional<std::string> AtspiAccessibility::text(const AccessibleElement& element) {
  if (!owner_->isAvailable() || !element) return std::nullopt;
  return owner_->run([owner = owner_, element] { return owner->readText(element->ref); });
}

InsertionResult AtspiAccessibility::insertText(const AccessibleElement& element, const std::string& inserted) {
  if (!owner_->isAvailable() || !element) return InsertionResult::refused;
  return owner_->run([owner = owner_, element, inserted] { return owner->insert(*element, inserted); });
}

InsertionResult AtspiAccessibility::Owner::insert(const AccessibleElementHandle& element, const std::string& inserted) {
  const AtspiObjectRef& ref = element.ref;
  auto intCall = [&](const char* interface, const char* method, const QVariantList& args) -> std::optional<int> {
    auto reply = call(ref, interface, method, args, oneCall());
    if (!reply || reply->isEmpty()) return std::nullopt;
    return reply->front().toInt();
  };
  auto intProperty = [&](const char* interface, const char* name) -> std::optional<int> {
    auto value = property(ref, interface, name, oneCall());
    if (!value) return std::nullopt;
    return value->toInt();
  };
  auto editCall = [&](const char* method, const QVariantList& args) {
    auto reply = call(ref, editableTextInterface, method, args, oneCall());
    return reply && !reply->isEmpty() && reply->front().toBool();
  };

  // An element whose role cannot be read is still tried; its interfaces decide.
  if (auto role = call(ref, accessibleInterface, "GetRole", {}, oneCall()); role && !role->isEmpty())
    if (!isTextRole(role->front().toUInt())) return InsertionResult::refused;
  auto interfaces = call(ref, accessibleInterface, "GetInterfaces", {}, oneCall());
  if (!interfaces || interfaces->isEmpty()) return InsertionResult::refused;
  const QStringList names = interfaces->front().toStringList();
  const auto states = this->states(ref, oneCall(), nullptr);
  if (!names.contains(editableTextInterface) || !names.contains(textInterface) || !states ||
      !states->has(ATSPI_STATE_EDITABLE))
    return InsertionResult::refused;

  const std::optional<std::string> before = readText(ref);
  if (!before) return InsertionResult::refused;
  const std::u32string before32 = toUtf32(*before);
  const int length = static_cast<int>(before32.size());

  // Offsets are in characters.
  int start = intProperty(textInterface, "CaretOffset").value_or(-1);
  if (start < 0) start = length;
  int end = start;
  if (intCall(textInterface, "GetNSelections", {}).value_or(0) > 0) {
    if (auto range = call(ref, textInterface, "GetSelection", {0}, oneCall()); range && range->size() >= 2) {
      const int from = (*range)[0].toInt();
      const int to = (*range)[1].toInt();
      if (from < to) {
        start = from;
        end = to;
      }
    }
  }
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);

  if (end > start && !editCall("DeleteText", {start, end})) return InsertionResult::notInserted;
  const bool accepted = editCall("InsertText", {start, QString::fromStdString(inserted),
                                                insertionLength(element.toolkit, inserted)});

  // Texts travel as D-Bus strings, which end at the first NUL, so the character count is what shows a
  // text cut short.
  const std::u32string expected = before32.substr(0, start) + toUtf32(inserted) + before32.substr(end);
  const std::u32string after32 = toUtf32(readText(ref).value_or(std::string()));
  const int afterCount = intProperty(textInterface, "CharacterCount").value_or(-1);
  if (accepted && after32 == expected && afterCount == static_cast<int>(expected.size()))
    return InsertionResult::inserted;
  if (after32 == before32) return InsertionResult::notInserted;

  // Something else happened. When the change stayed between start and the unchanged tail, take it back
  // so a fallback paste does not add the text twice.
  const std::u32string head = before32.substr(0, start);
  const std::u32string tail = before32.substr(end);
  if (afterCount == static_cast<int>(after32.size()) && after32.size() >= head.size() + tail.size() &&
      after32.starts_with(head) && after32.ends_with(tail)) {
    const int changedEnd = static_cast<int>(after32.size() - tail.size());
    if (changedEnd > start) (void)editCall("DeleteText", {start, changedEnd});
    if (end > start) {
      const std::string removed = QString::fromStdU32String(before32.substr(start, end - start)).toStdString();
      (void)editCall("InsertText", {start, QString::fromStdString(removed), insertionLength(element.toolkit, removed)});
    }
    if (toUtf32(readText(ref).value_or(std::string())) == before32) return InsertionResult::notInserted;
  }
  return InsertionResult::unverified;
}
