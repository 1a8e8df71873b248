#pragma once
// The one way Murla opens a web address: `xdg-open <url>`, started detached, with the environment the
// user started Murla with (ours differs: the launch points XDG_CACHE_HOME at our own cache folder, and a
// browser started with it would keep its cache there). The address is one argument, never shell text.
//
// Only http and https addresses are opened; anything else is refused (logged) and answers false, so a
// link from outside text cannot start a local file or another scheme's handler. Answers whether xdg-open
// was started; what the browser does next is not followed. GUI thread or any thread.
#include <QProcessEnvironment>
#include <string>

#include "MurlaCore/Shared/Operation.h"

struct LinkOpener {
  Operation<bool(const std::string& url)> open{"LinkOpener.open"};

  static LinkOpener live(QProcessEnvironment userEnvironment);
};
