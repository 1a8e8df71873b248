#pragma once
// The weight type a ggml model file declares in its header ("ftype"): the quantisation version times
// 1000 plus the type. The engines hand the type to ggml, which aborts the process on one it does not
// know, and read the weights of a later quantisation version as if they were of this one. A file made
// for a later engine version must therefore be refused before an engine sees it.
#include <cstdint>
#include <string>

namespace GgmlFileType {

// Empty when this engine build can load weights of that header value, else what is wrong (for messages).
std::string problem(std::int32_t ftype);

}  // namespace GgmlFileType
