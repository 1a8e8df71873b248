#pragma once
// The day a transcript was made, as the history list names it: "Today", "Yesterday", the weekday for two
// to six calendar days back, and otherwise (a week or more back, or a date after today) the date in the
// locale's medium style.
//
// Days are calendar days between the two local dates, not 24-hour spans: on a Monday morning, last
// Monday afternoon is seven days back. The weekday and the date come from ICU in the given locale.
//
// A RelativeDayLabeler keeps its ICU calendar and formatters for many labels (one thread at a time).
#include <chrono>
#include <memory>
#include <string>

struct DayLabelPlace {
  std::string locale;    // an ICU or POSIX locale name ("de_DE"); empty: ICU's default locale
  std::string timeZone;  // an Olson identifier ("Europe/Berlin"); empty: the system's time zone
};

class RelativeDayLabeler {
 public:
  explicit RelativeDayLabeler(const DayLabelPlace& place = {});
  ~RelativeDayLabeler();
  RelativeDayLabeler(const RelativeDayLabeler&) = delete;
  RelativeDayLabeler& operator=(const RelativeDayLabeler&) = delete;

  const DayLabelPlace& place() const { return place_; }
  std::string label(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) const;

 private:
  struct Formatters;
  DayLabelPlace place_;
  std::unique_ptr<Formatters> formatters_;
};

std::string relativeDayLabel(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const DayLabelPlace& place = {});
