#pragma once
// File locations in the JSON files are absolute URL strings ("file:///home/ann/a%20b.wav"), not paths.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace FileURL {

// "file://" followed by the absolute path, percent-encoding every byte a URL path may not hold
// (a space as %20, non-ASCII bytes of UTF-8 one by one). A relative path counts from the current folder.
std::string string(const std::filesystem::path& path);

// The path of a file URL string: scheme "file" (any case), an empty or "localhost" authority or none,
// an absolute path whose percent escapes are decoded; a query or fragment is not part of the path.
// Anything else (another scheme, a relative reference, a bad or NUL escape) answers nothing.
std::optional<std::filesystem::path> path(std::string_view url);

}  // namespace FileURL
