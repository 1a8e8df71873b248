#pragma once
// The desktop as the dictation sees it: which application has the front (whom a dictation is for), and
// our own application's activation and termination.
//
// Front application on X11: the focused top-level window (FocusWindows), identified by its WM_CLASS
// class (standing in for a bundle identifier and, lacking a better one, the name) and _NET_WM_PID. None
// when no window has the focus or it says neither.
//
// frontmostApplication may be called from any thread (it has its own display connection); activate and
// terminate post to the Qt main thread and return at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MurlaCore/Shared/MadeOnFirstUse.h"
#include "MurlaCore/Shared/Operation.h"

class X11FocusWindows;

struct FrontApplication {
  std::optional<std::string> bundleID;
  std::optional<std::string> name;
  std::int32_t pid = 0;
  bool operator==(const FrontApplication&) const = default;
};

struct Workspace {
  Operation<std::optional<FrontApplication>()> frontmostApplication{"Workspace.frontmostApplication"};
  // Brings our application's visible windows to the front, even while another application is active.
  Operation<void()> activateApplication{"Workspace.activateApplication"};
  // Asks the application to quit normally (the event loop ends, whatever windows are open; owners clean up).
  Operation<void()> terminateApplication{"Workspace.terminateApplication"};

  // The front application is read from the X server's focused window, over a connection made at the
  // first question or earlier by `windows`' make() (the application does once its hotkey is live).
  static Workspace live(std::shared_ptr<MadeOnFirstUse<X11FocusWindows>> windows = focusWindowsOnFirstUse());
  static std::shared_ptr<MadeOnFirstUse<X11FocusWindows>> focusWindowsOnFirstUse();
};

struct FocusedWindow;
// What the front application is, from the focused window.
std::optional<FrontApplication> frontApplication(const std::optional<FocusedWindow>& window);
