#pragma once
// Checks that a file is a whole model in the ggml file format of whisper.cpp or its Parakeet engine,
// before the engine sees it. The engines themselves accept a file that ends right after its vocabulary
// ("assuming empty model for testing") and then decode with uninitialised weights, read short tensors
// without noticing, and leak what they had allocated when they do notice; an interrupted download would
// pass for a model. The check walks the header, the vocabulary and every tensor record, seeking over the
// weights, and also bounds the sizes a damaged header could make the engine allocate.
#include <filesystem>
#include <string>

namespace GgmlModelFile {

enum class Format { whisper, parakeet };

// Empty when the file holds a whole model of the format, else what is wrong (for messages).
std::string problem(const std::filesystem::path& path, Format format);

}  // namespace GgmlModelFile
