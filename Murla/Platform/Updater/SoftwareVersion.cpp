/*
 * Parses dotted release numbers strictly, in a single pass that stores each number as its dot or
 * the end is reached.
 */
#include "Murla/Platform/Updater/SoftwareVersion.h"

namespace {
constexpr std::size_t maxParts = 4;
constexpr std::size_t maxDigits = 9;  // fits in 32 bits
}  // namespace

std::optional<SoftwareVersion> SoftwareVersion::parse(std::string_view text) {
  SoftwareVersion version;
  std::size_t part = 0;
  std::size_t digits = 0;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c == '.') {
      // Refuses an empty part, as in "1..2", and a fourth dot: in "1.2.3.4." part is already 3,
      // and 3 + 1 reaches maxParts.
      if (digits == 0 || part + 1 >= maxParts) return std::nullopt;
      version.parts_[part++] = value;
      value = 0;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > maxDigits) return std::nullopt;
      value = value * 10 + std::uint32_t(c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  version.parts_[part] = value;
  return version;
}
