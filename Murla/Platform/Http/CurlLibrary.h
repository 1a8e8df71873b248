#pragma once
// libcurl's functions, reached through libcurl opened when the first request or URL needs it: downloads,
// the update check and the language-model server are never on the way to a working hotkey, and libcurl
// brings some twenty-five libraries (TLS, Kerberos, LDAP, SSH) that would otherwise load at start.
// The names drop the "curl_" prefix: curl.h defines several of the full names as checking macros.
#include <curl/curl.h>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;

  // The library, opened and initialised (curl_global_init) once, from any thread; nullptr when it cannot
  // be opened (logged once), in which case requests fail and URLs do not parse.
  static const CurlLibrary* get();
  // The same with the failure: the library that could not be opened, or the function it lacks.
  static LibraryOnUse<CurlLibrary>& library();
};
