#pragma once
// Transcripts for filling a history in benchmarks: one, two or four lines of text in turn, seven minutes
// apart, durations from 1.5 s, a recording that is not there and, on every fourth, an application that is
// not installed.
#include <chrono>

#include "MurlaCore/History/Transcript.h"
#include "MurlaCore/Store/Clock.h"

inline Transcript sampleTranscript(int i, Clock::Date now) {
  Transcript t;
  const char* texts[] = {"Short note.",
                         "Remind me to call the garage about the winter tyres before Friday afternoon.",
                         "The meeting moved to Thursday at ten; bring the printed figures and the list of open "
                         "questions from last week, and ask Dana whether the budget line for travel was approved."};
  t.text = texts[i % 3];
  t.timestamp = now - std::chrono::minutes(7 * i);
  t.duration = 1.5 + i % 20;
  t.audioPath = "/nonexistent/recording.wav";
  if (i % 4 == 0) t.sourceAppBundleID = "no.such.application";
  return t;
}
