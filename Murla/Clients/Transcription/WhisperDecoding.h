#pragma once
// The decoding options as whisper.cpp takes them through our recogniser interface. The language is fixed
// only when detection is off and one is given; fallback decoding runs only when fallbacks are allowed;
// the settings whisper.cpp has no counterpart for are dropped.
#include "Murla/Clients/Transcription/DecodingOptions.h"
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

RecognitionOptions whisperRecognitionOptions(const DecodingOptions& options);
