#pragma once
// A 128-bit identifier. Its text form is the canonical 36 characters with hyphens and upper-case hex
// digits ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); reading accepts either case. New values are random
// (version 4). A plain value: copyable, comparable, hashable.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class Uuid {
 public:
  // The all-zero identifier.
  constexpr Uuid() = default;
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A new random identifier (version 4, variant 1). Thread-safe.
  static Uuid random();
  // Parses the 36-character form with hyphens at 8, 13, 18 and 23; anything else gives no value.
  static std::optional<Uuid> fromString(std::string_view text);

  std::string uuidString() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

template <>
struct std::hash<Uuid> {
  std::size_t operator()(const Uuid& id) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : id.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};

// JSON: the upper-case text form; reading accepts either case and fails on anything else.
template <class BasicJson>
void to_json(BasicJson& j, const Uuid& id) { j = id.uuidString(); }

template <class BasicJson>
void from_json(const BasicJson& j, Uuid& id) {
  auto parsed = Uuid::fromString(j.template get_ref<const std::string&>());
  if (!parsed) throw nlohmann::detail::other_error::create(501, "not a UUID: " + j.dump(), &j);
  id = *parsed;
}
