/*
 * Checks the mapping on dictation, live preview and hand-built options: when a language is passed
 * on, and how the fallback count decides the temperature step.
 */
#include "Murla/Clients/Transcription/WhisperDecoding.h"

#include <gtest/gtest.h>

TEST(WhisperDecoding, LanguageIsFixedOnlyWithoutDetectionAndFallbacksFollowTheirCount) {
  auto dictation = whisperRecognitionOptions(DecodingOptions::forDictation("de"));
  EXPECT_EQ(dictation.language, "de");
  EXPECT_FALSE(dictation.withoutTimestamps);
  EXPECT_FLOAT_EQ(dictation.temperatureIncrement, 0.2f);
  EXPECT_FALSE(dictation.suppressBlank);

  EXPECT_EQ(whisperRecognitionOptions(DecodingOptions::forDictation(std::nullopt)).language, std::nullopt);
  // A language is given here as well, so this case shows that detection wins over it.
  auto detecting = DecodingOptions::forLivePreview("fr");
  detecting.detectLanguage = true;
  EXPECT_EQ(whisperRecognitionOptions(detecting).language, std::nullopt);
  EXPECT_TRUE(whisperRecognitionOptions(detecting).withoutTimestamps);

  // Zero fallbacks force the step to 0.
  DecodingOptions noFallback;
  noFallback.temperatureFallbackCount = 0;
  noFallback.task = DecodingOptions::Task::translate;
  auto options = whisperRecognitionOptions(noFallback);
  EXPECT_FLOAT_EQ(options.temperatureIncrement, 0.0f);
  EXPECT_TRUE(options.translate);
}
