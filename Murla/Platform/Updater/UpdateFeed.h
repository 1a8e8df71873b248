#pragma once
// The update feed: one small JSON object describing the newest release,
//
//   {"version": "1.4.2", "url": "https://…/download", "notes": "Markdown text"}
//
// "version" must be a SoftwareVersion, "url" an http or https address (the release's page; we only ever
// show it as a link), "notes" is optional. Other keys are ignored. The body may be at most 1 MiB and
// must come with a 2xx status; anything else fails.
//
// fetchUpdateFeed blocks (any thread) and stops early when `stop` is requested.
#include <chrono>
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "Murla/Platform/Updater/SoftwareVersion.h"

struct UpdateItem {
  std::string version;
  std::string url;
  std::string notes;  // Markdown; empty when the feed gives none
  bool operator==(const UpdateItem&) const = default;
};

struct UpdateFeedError {
  enum class Kind { cancelled, unreachable, badStatus, tooLarge, invalid };
  Kind kind = Kind::invalid;
  std::string message;  // for the user; names what went wrong
};

inline constexpr std::size_t maxUpdateFeedBytes = 1024 * 1024;

std::expected<UpdateItem, UpdateFeedError> decodeUpdateFeed(std::string_view body);

std::expected<UpdateItem, UpdateFeedError> fetchUpdateFeed(const std::string& feedUrl,
                                                           std::chrono::milliseconds timeout,
                                                           std::stop_token stop);
