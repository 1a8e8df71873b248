/*
 * Holds two fixed tables: the built-in refine models, and a map from earlier repository names to
 * the current ones. The default model's name comes from one shared constant in both, so the list
 * and the map cannot disagree about it.
 */
#include "MurlaCore/Models/RefineModelCatalog.h"

#include <utility>

namespace RefineModelCatalog {
namespace {
// Sizes count in MiB: "940 MB" is 940 × 2^20 bytes, rounded from the GGUF file's size.
constexpr std::int64_t mebibytes(std::int64_t n) { return n * 1048576; }
}  // namespace

const std::vector<RefineModel>& all() {
  // Callers may keep references to the entries, because the vector is never changed or destroyed
  // before the program ends. The third place belongs to the default model. The last size reads
  // "1.8 GB" for 1840 MiB, as 1840 / 1024 is about 1.8.
  static const std::vector<RefineModel> models{
      {"Refine Tiny", "bartowski/Qwen2.5-0.5B-Instruct-GGUF", 2, 5, "380 MB", mebibytes(380), std::nullopt,
       "Fastest. Cleans up fillers and punctuation. Limited at translation or complex commands.",
       "Qwen2.5-0.5B-Instruct-Q4_K_M.gguf"},
      {"Refine Small", "bartowski/Llama-3.2-1B-Instruct-GGUF", 3, 4, "770 MB", mebibytes(770), "BEST FOR ENGLISH",
       "Strong English cleanup and command following. Multilingual but limited.",
       "Llama-3.2-1B-Instruct-Q4_K_M.gguf"},
      {"Refine Default", std::string(defaultModelID), 4, 4, "940 MB", mebibytes(940), "BEST FOR MULTILINGUAL",
       "Balanced default. Handles cleanup, commands, and translation well.", "Qwen2.5-1.5B-Instruct-Q4_K_M.gguf"},
      {"Refine Large", "bartowski/Qwen2.5-3B-Instruct-GGUF", 5, 3, "1.8 GB", mebibytes(1840), "HIGHEST QUALITY",
       "Best refinement quality at small size. Slowest of the four; best for batched cleanup.",
       "Qwen2.5-3B-Instruct-Q4_K_M.gguf"},
  };
  return models;
}

// The returned view refers to constant text, so it stays valid after the call. A name that is
// already current also gives none, since only the left column is searched.
std::optional<std::string_view> currentID(std::string_view retiredID) {
  static constexpr std::pair<std::string_view, std::string_view> retired[] = {
      {"mlx-community/Qwen2.5-0.5B-Instruct-4bit", "bartowski/Qwen2.5-0.5B-Instruct-GGUF"},
      {"mlx-community/Llama-3.2-1B-Instruct-4bit", "bartowski/Llama-3.2-1B-Instruct-GGUF"},
      {"mlx-community/Qwen2.5-1.5B-Instruct-4bit", defaultModelID},
      {"mlx-community/Qwen2.5-3B-Instruct-4bit", "bartowski/Qwen2.5-3B-Instruct-GGUF"},
  };
  for (const auto& [old, current] : retired)
    if (old == retiredID) return current;
  return std::nullopt;
}

}  // namespace RefineModelCatalog
