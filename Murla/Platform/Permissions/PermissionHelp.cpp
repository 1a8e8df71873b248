/*
 * Builds the instructions for each permission and shows them in message boxes that do not block
 * the application. The steps for typing exist as a list, and text() flattens that same list for
 * the window, so both forms stay in agreement. The title made by name() is also the key under
 * which show() finds a window that is already open, so two permissions with the same title would
 * share one window.
 */
#include "Murla/Platform/Permissions/PermissionHelp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <map>
#include <QMetaObject>

namespace {
const char* inputGroup =
    "Your account needs to be in the group \"input\" to read the keyboard under /dev/input:\n\n"
    "    sudo usermod -aG input $USER\n\n"
    "then log out and back in.";

const char* uinputRuleFile = "/etc/udev/rules.d/80-murla-uinput.rules";
// The rule contains double quotes, so the shell command below wraps it in single quotes; a single
// quote in the rule would end that quoting early.
const char* uinputRule = R"(KERNEL=="uinput", GROUP="input", MODE="0660", OPTIONS+="static_node=uinput")";

// The steps as one text, for the help window.
std::string joined(const std::vector<PermissionStep>& steps) {
  // Steps are numbered from 1 with a blank line between them; a command goes on its own indented
  // line, and a step with an empty command, such as logging out, gets none.
  std::string text;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += std::to_string(i + 1) + ". " + steps[i].text;
    if (!steps[i].command.empty()) text += "\n\n    " + steps[i].command;
  }
  return text;
}
}  // namespace

namespace PermissionHelp {

std::string name(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "Microphone";
    case PermissionKind::accessibility: return "Typing Access";
    case PermissionKind::inputMonitoring: return "Hotkey Access";
  }
  return {};
}

std::vector<PermissionStep> typingAccessSteps(SessionKind session) {
  if (session == SessionKind::x11)
    return {
        {"Murla types through the X server's XTEST extension. Check that your X server offers it:",
         "xdpyinfo -queryExtensions | grep XTEST"},
        {"If it is not listed, enable it in a file under /etc/X11/xorg.conf.d/ (Xorg has it on by default):",
         "Section \"Extensions\"\n    Option \"XTEST\" \"Enable\"\nEndSection"},
        {"Log out and back in so the X server starts with it.", ""},
    };
  // Reached for every session kind other than x11; these steps go through /dev/uinput instead of
  // the X server.
  return {
      {"Add your account to the group \"input\":", "sudo usermod -aG input $USER"},
      {std::string("Let that group write /dev/uinput with a udev rule in ") + uinputRuleFile + ":",
       std::string("echo '") + uinputRule + "' | sudo tee " + uinputRuleFile +
           "\nsudo modprobe uinput && sudo udevadm trigger"},
      {"Log out and back in so the new group applies.", ""},
  };
}

PermissionHelpText text(PermissionKind kind, SessionKind session) {
  switch (kind) {
    case PermissionKind::microphone:
      return {name(kind),
              "Murla records through PulseAudio (or PipeWire's PulseAudio service), and no audio server answered.\n\n"
              "Start it (on most desktops \"systemctl --user start pipewire-pulse\", or \"pulseaudio --start\"),\n"
              "check in the sound settings that a microphone is connected and not muted, then come back to Murla."};
    case PermissionKind::accessibility:
      return {name(kind), joined(typingAccessSteps(session))};
    case PermissionKind::inputMonitoring:
      if (session == SessionKind::x11)
        return {name(kind),
                "Murla sees the hotkey through the X server's XInput 2 extension, which your X server does not\n"
                "offer. Use an X server with XInput 2.2 or later (every current Xorg has it)."};
      return {name(kind), inputGroup};
  }
  return {};
}

void show(const PermissionHelpText& help) {
  if (!qApp) return;
  // Queued even when called on the main thread, so the caller never waits for the window. The help
  // is captured by value because the caller's object may be gone when this runs.
  QMetaObject::invokeMethod(qApp, [help] {
    // One window per permission: asking again brings the open one to the front with the current text.
    static std::map<std::string, QPointer<QMessageBox>> open;
    // The map is used only on the main thread and needs no lock. A first request for a title
    // inserts a null pointer here.
    QPointer<QMessageBox>& box = open[help.title];
    if (!box) {
      box = new QMessageBox(QMessageBox::Information, QString::fromStdString(help.title), {}, QMessageBox::Ok);
      box->setObjectName("permissionHelp");
      // Closing deletes the box, which sets the QPointer in the map to null, so the next request
      // builds a new one instead of using a dead pointer.
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setTextInteractionFlags(Qt::TextSelectableByMouse);
      box->setModal(false);
    }
    box->setText(QString::fromStdString(help.body));
    box->show();
    box->raise();
    box->activateWindow();
  }, Qt::QueuedConnection);
}

}  // namespace PermissionHelp
