#pragma once
// The built-in list of refine models, used whenever the list shipped with the application cannot be
// read. Each entry is a 4-bit (Q4_K_M) GGUF build of a small instruct model, one .gguf file each, which
// the in-process runtime (llama.cpp) loads.
#include <optional>
#include <string_view>
#include <vector>

#include "MurlaCore/Models/RefineModel.h"

namespace RefineModelCatalog {

// The repository of the third entry, "Refine Default": the settings' default in-process model.
inline constexpr std::string_view defaultModelID = "bartowski/Qwen2.5-1.5B-Instruct-GGUF";

// Four entries, smallest first. Built once on first use (thread-safe) and kept for the run.
const std::vector<RefineModel>& all();

// Settings written by the first releases name the models by their earlier repositories (4-bit builds for
// another runtime). Answers the repository of the same model in this list, or none for any other text.
std::optional<std::string_view> currentID(std::string_view retiredID);

}  // namespace RefineModelCatalog
