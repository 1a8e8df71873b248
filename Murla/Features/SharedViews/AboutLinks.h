#pragma once
// The outside pages the application links to (from the About page and the onboarding), in one place. They stay on the reserved ".example" domain
// until the real pages exist.
namespace AboutLinks {
inline constexpr const char* makerWebsite = "https://quarlen.example/";
inline constexpr const char* supportPage = "https://murla.example/support";
inline constexpr const char* sponsorsPage = "https://murla.example/sponsors";
}  // namespace AboutLinks
