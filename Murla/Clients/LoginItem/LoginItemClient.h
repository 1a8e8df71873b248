#pragma once
// Whether the application starts when the user logs in.
//
//   setRegistered  registers (true) or unregisters (false) the application as a login item. Jobs run one
//                  at a time in the order they are called; a job whose stop token fired before its turn
//                  does nothing and answers success (a later job replaces it).
//   isRegistered   whether the application is registered now, read from where the registration lives.
//
// Blocking calls, callable from any thread.
#include <expected>
#include <stop_token>
#include <string>

#include "MurlaCore/Shared/Operation.h"

struct LoginItemError {
  std::string path;  // the entry or folder that could not be written or removed
  std::string message;
};

struct LoginItemClient {
  Operation<std::expected<void, LoginItemError>(bool registered, std::stop_token stop)> setRegistered{
      "LoginItemClient.setRegistered"};
  Operation<bool()> isRegistered{"LoginItemClient.isRegistered"};
};
