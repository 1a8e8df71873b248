#include "Murla/Platform/Permissions/PermissionHelp.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace {
const char* inputGroup =
    "Your account needs to be in the group \"input\" to read the keyboard under /dev/input:\n\n"
    "    sudo usermod -aG input $USER\n\n"
    "then log out and back in.";
const char* uinputRule =
    "Murla posts keys through /dev/uinput, which your account cannot write yet. As root, create\n"
    "/etc/udev/rules.d/80-murla-uinput.rules with the line\n\n"
    "    KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\", OPTIONS+=\"static_node=uinput\"\n\n"
    "then run \"modprobe uinput\" and \"udevadm trigger\", make sure your account is in the group \"input\"\n"
    "(sudo usermod -aG input $USER), and log out and back in.";
}  // namespace

namespace PermissionHelp {

PermissionHelpText text(PermissionKind kind, SessionKind session) {
  switch (kind) {
    case PermissionKind::microphone:
      return {"Microphone",
              "Murla records through PulseAudio (or PipeWire's PulseAudio service), and no audio server answered.\n\n"
              "Start it (on most desktops \"systemctl --user start pipewire-pulse\", or \"pulseaudio --start\"),\n"
              "check in the sound settings that a microphone is connected and not muted, then come back to Murla."};
    case PermissionKind::accessibility:
      if (session == SessionKind::x11)
        return {"Typing into other applications",
                "Murla types and pastes through the X server's XTest extension. If it is missing, enable it in\n"
                "the X server's configuration (it is on by default in Xorg), then restart Murla."};
      return {"Typing into other applications", uinputRule};
    case PermissionKind::inputMonitoring:
      if (session == SessionKind::x11)
        return {"Seeing the hotkey",
                "Murla sees the hotkey through the X server's XInput 2 extension, which your X server does not\n"
                "offer. Use an X server with XInput 2.2 or later (every current Xorg has it)."};
      return {"Seeing the hotkey", inputGroup};
  }
  return {};
}

void show(const PermissionHelpText& help) {
  if (!qApp) return;
  QMetaObject::invokeMethod(qApp, [help] {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(help.title),
                                QString::fromStdString(help.body), QMessageBox::Ok);
    box->setObjectName("permissionHelp");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
  }, Qt::QueuedConnection);
}

}  // namespace PermissionHelp
