#pragma once
// A release number: one to four dot-separated decimal numbers, each of at most nine digits ("1",
// "1.4", "1.4.2", "2.0.0.17"). Compared number by number, a missing part counting as 0, so 1.10 > 1.9
// and 1.4 == 1.4.0. Nothing else is a version: no sign, no "v" prefix, no empty part, no suffix.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

class SoftwareVersion {
 public:
  static std::optional<SoftwareVersion> parse(std::string_view text);

  std::strong_ordering operator<=>(const SoftwareVersion& other) const { return parts_ <=> other.parts_; }
  bool operator==(const SoftwareVersion& other) const { return parts_ == other.parts_; }

 private:
  std::array<std::uint32_t, 4> parts_{};
};
