/*
 * Splits a header's weight type into quantisation version and type, and words the reason when
 * either is one this build of ggml cannot load.
 */
#include "Murla/Platform/SpeechEngines/GgmlFileType.h"

#include <ggml.h>

namespace GgmlFileType {

namespace {

// The types ggml_ftype_to_ggml_type answers without aborting. No default case: a ggml that adds a type
// makes the compiler name it here.
bool isLoadable(ggml_ftype type) {
  switch (type) {
    case GGML_FTYPE_ALL_F32:
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K:
    case GGML_FTYPE_MOSTLY_IQ2_XXS:
    case GGML_FTYPE_MOSTLY_IQ2_XS:
    case GGML_FTYPE_MOSTLY_IQ3_XXS:
    case GGML_FTYPE_MOSTLY_IQ1_S:
    case GGML_FTYPE_MOSTLY_IQ4_NL:
    case GGML_FTYPE_MOSTLY_IQ3_S:
    case GGML_FTYPE_MOSTLY_IQ2_S:
    case GGML_FTYPE_MOSTLY_IQ4_XS:
    case GGML_FTYPE_MOSTLY_IQ1_M:
    case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_MXFP4:
    case GGML_FTYPE_MOSTLY_NVFP4:
    case GGML_FTYPE_MOSTLY_Q1_0:
    case GGML_FTYPE_MOSTLY_Q2_0: return true;
    // Listed so that the switch names each enumerator and the compiler's check stays useful.
    case GGML_FTYPE_UNKNOWN:
    case GGML_FTYPE_MOSTLY_Q4_1_SOME_F16: return false;
  }
  // Reached by numbers that match no enumerator, which a damaged or newer file can hold.
  return false;
}

}  // namespace

std::string problem(std::int32_t ftype) {
  // Needed before the split: -2000 would give version -2 and type 0, and both would pass the
  // checks below.
  if (ftype < 0) return "its weight type is damaged";
  // For example, 2007 is version 2, type 7.
  const std::int32_t version = ftype / GGML_QNT_VERSION_FACTOR;
  const std::int32_t type = ftype % GGML_QNT_VERSION_FACTOR;
  // Earlier versions pass; a later one is reported before its type is looked at.
  if (version > GGML_QNT_VERSION)
    return "it was made for a later engine version (quantisation version " + std::to_string(version) +
           ", this one reads up to " + std::to_string(GGML_QNT_VERSION) + ")";
  if (!isLoadable(static_cast<ggml_ftype>(type)))
    return "its weight type " + std::to_string(type) + " is unknown to this engine version";
  return {};
}

}  // namespace GgmlFileType
