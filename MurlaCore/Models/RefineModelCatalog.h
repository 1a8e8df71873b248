#pragma once
// The built-in list of refine models, used whenever the list shipped with the application cannot be
// read. Each entry is a 4-bit (Q4_K_M) GGUF build of a small instruct model, one .gguf file each, which
// the in-process runtime (llama.cpp) loads.
#include <string_view>
#include <vector>

#include "MurlaCore/Models/RefineModel.h"

namespace RefineModelCatalog {

// The repository of the third entry, "Refine Default": the settings' default in-process model.
inline constexpr std::string_view defaultModelID = "bartowski/Qwen2.5-1.5B-Instruct-GGUF";

// Four entries, smallest first. Built once on first use (thread-safe) and kept for the run.
const std::vector<RefineModel>& all();

}  // namespace RefineModelCatalog
