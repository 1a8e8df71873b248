/*
 * Recognises the spoken command by reducing the text to bare case-folded words and comparing the
 * whole result with four fixed phrases. matches() leaves all tolerance to normalized(), so a new
 * phrase must be written in its normalized form.
 */
#include "Murla/Features/Transcription/ForceQuitCommand.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

namespace ForceQuitCommand {

std::string normalized(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  folded.foldCase();
  if (U_SUCCESS(status)) folded = decompose->normalize(folded, status);
  // On an ICU error the result is empty, which equals no phrase, so the text is not taken for the
  // command.
  if (U_FAILURE(status)) return {};

  icu::UnicodeString joined;
  bool pendingBlank = false;
  for (int32_t i = 0; i < folded.length();) {
    const UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    const auto category = U_GET_GC_MASK(c);
    // Skipped without setting pendingBlank, so the split-off accent of "qüit" does not cut the
    // word in two.
    if (category & U_GC_MN_MASK) continue;  // the accents that NFD split off: diacritic folding
    if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
      // The blank waits for the next kept character, so separators at either end vanish and a run
      // counts once: "Force, Quit" gives "force quit".
      if (pendingBlank && !joined.isEmpty()) joined.append(UChar32(' '));
      pendingBlank = false;
      joined.append(c);
    } else {
      pendingBlank = true;
    }
  }
  std::string result;
  joined.toUTF8String(result);
  return result;
}

bool matches(std::string_view text) {
  static constexpr std::array<std::string_view, 4> phrases = {"force quit murla now", "force quit murla",
                                                              "force quit kiv now", "force quit kiv"};
  const auto folded = normalized(text);
  for (auto phrase : phrases)
    if (folded == phrase) return true;
  return false;
}

}  // namespace ForceQuitCommand
