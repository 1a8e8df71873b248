#pragma once
// Picks the key-posting back end for this session: XTest where an X11 display is the session's, uinput
// on Wayland and consoles. Logs the choice; answers nullptr when neither can post.
#include <memory>

#include "Murla/Platform/KeyPost/KeyPoster.h"

std::unique_ptr<KeyPoster> makeKeyPoster();
