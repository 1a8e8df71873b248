#pragma once
// URL texts, parsed and rebuilt by curl's URL parser (the same one that sends the requests, so what
// parses here is what gets sent).
#include <optional>
#include <string>
#include <string_view>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"

namespace HttpUrl {

// Why no URL parses at all: the library that parses them cannot be opened. Nothing while it can. A caller
// that reports a URL as invalid asks this first, so that the user learns what is really missing.
std::optional<SharedLibraryError> unavailable();

// The URL for log lines: scheme, host, port and path only (user information, password, query and
// fragment dropped, since they may carry credentials or tokens). "<invalid URL>" when it does not parse.
std::string forLog(std::string_view url);

// Whether the text parses as an absolute URL with the scheme http or https.
bool isHttp(std::string_view url);

// The URL with its path replaced (the path given as is, already encoded); everything else kept.
// Nothing when the text does not parse as an absolute URL or the result cannot be formed.
std::optional<std::string> withPath(std::string_view url, std::string_view path);

// The URL's path as written (not decoded); "/" for a URL without one. Nothing when it does not parse.
std::optional<std::string> path(std::string_view url);

// The URL's host name (or address); nothing when the text does not parse as an absolute URL or names no host.
std::optional<std::string> host(std::string_view url);

// "scheme://host:port" of the URL, scheme and host in lower case and the scheme's default port filled in
// (IPv6 addresses in brackets): two URLs with the same origin reach the same server the same way.
// Nothing when the text does not parse as an absolute URL or names no host.
std::optional<std::string> origin(std::string_view url);

// A reference (a redirect's Location, say) resolved against the absolute URL it came from; any scheme.
// Nothing when either does not parse.
std::optional<std::string> resolved(std::string_view base, std::string_view reference);

// Whether the URL's host is this machine's loopback: the name "localhost" (any case, with or without a
// final dot), an IPv4 address in 127.0.0.0/8, or the IPv6 address ::1 (also as an IPv4-mapped 127 address).
// A name that merely starts like one ("127.0.0.1.example") is not. False when the text does not parse.
bool isLoopback(std::string_view url);

// Percent-encodes one path segment: unreserved characters and the sub-delimiters, ':' and '@' stay,
// everything else (including '/', '?', '#', space and every non-ASCII byte) becomes %XX.
std::string encodePathSegment(std::string_view segment);

}  // namespace HttpUrl
