#pragma once
// Tests of the indicator views: a dictation store that records every action and takes the states the
// test sets (TestSupport/ViewTestStore.h).
#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "TestSupport/ViewTestStore.h"

using IndicatorTestStore = ViewTestStore<TranscriptionFeature, TranscriptionFeature::audioLevelUpdated>;
