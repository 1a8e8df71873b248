#pragma once
// Picks the key-posting back end for this session: XTest where an X11 display is the session's, uinput
// on Wayland and consoles. Logs the choice; answers nullptr when neither can post. The uinput back end
// learns the keys held from `heldKeys`, which the key tap of the session keeps current.
#include <memory>

#include "Murla/Platform/KeyPost/HeldKeys.h"
#include "Murla/Platform/KeyPost/KeyPoster.h"

std::unique_ptr<KeyPoster> makeKeyPoster(std::shared_ptr<const HeldKeys> heldKeys = nullptr);
