#pragma once
// Hints to the X11 window manager that Qt has no call for.
//
// Skip taskbar and pager: the window keeps its ordinary type (unlike a tool window, it still gets a
// title bar, minimises and takes the focus like any other) but is left out of taskbars and pagers, through
// the EWMH states _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER. The states are written to the
// window's _NET_WM_STATE property (what a window manager reads when the window is mapped; Qt keeps states
// it does not manage when it shows the window) and, for a mapped window, also asked of the window manager.
//
// Use on the GUI thread. Outside X11 every call does nothing and netWmStates answers nothing.
#include <string>
#include <vector>

class QWindow;

namespace X11WindowHints {
void setSkipTaskbarAndPager(QWindow& window, bool skip);
// The atom names in the window's _NET_WM_STATE property.
std::vector<std::string> netWmStates(QWindow& window);
}  // namespace X11WindowHints
