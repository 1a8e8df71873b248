/*
 * Checks relativeDayLabel() with fixed instants for both the date and "now", so no result depends
 * on when the tests run. The first test builds its instants from Berlin wall-clock times around a
 * clock change and compares labels in two locales. The second keeps one pair of instants and
 * varies only the time zone, which shows that the zone decides the calendar day.
 */
#include "Murla/Features/History/Views/RelativeDayLabel.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <memory>
#include <vector>

namespace {

using TimePoint = std::chrono::system_clock::time_point;

// A wall-clock time in Berlin, which moved to summer time on Sunday 2026-03-29 at 02:00.
TimePoint berlin(int year, int month, int day, int hour, int minute) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Europe/Berlin"), icu::Locale::getUS(), status));
  // A new ICU calendar holds the current time, and set() below leaves milliseconds alone; without
  // clear() they would leak into the result.
  calendar->clear();
  // ICU counts months from zero, so March, passed in as 3, is set as 2.
  calendar->set(year, month - 1, day, hour, minute, 0);
  const UDate millis = calendar->getTime(status);
  EXPECT_TRUE(U_SUCCESS(status));
  return TimePoint(std::chrono::milliseconds(static_cast<std::int64_t>(millis)));
}

TEST(RelativeDayLabelTest, CountsCalendarDaysInTheLocalTimeZone) {
  // Monday 2026-03-30, the day after the clocks went forward.
  const TimePoint mondayMorning = berlin(2026, 3, 30, 8, 0);
  struct Row {
    const char* name;
    TimePoint date;
    TimePoint now;
    const char* locale;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a minute past midnight against a minute before", berlin(2026, 3, 30, 0, 1), berlin(2026, 3, 30, 23, 59), "en_US",
       "Today"},
      {"23:59 yesterday seen at 00:01 is two minutes back, but yesterday", berlin(2026, 3, 29, 23, 59),
       berlin(2026, 3, 30, 0, 1), "en_US", "Yesterday"},
      {"yesterday across the clock change (23 hours)", berlin(2026, 3, 29, 0, 30), berlin(2026, 3, 30, 0, 30), "en_US",
       "Yesterday"},
      {"six calendar days back, late in the evening", berlin(2026, 3, 24, 23, 59), mondayMorning, "en_US", "Tuesday"},
      {"last Monday afternoon is a week back, though less than 7 × 24 hours", berlin(2026, 3, 23, 15, 0), mondayMorning,
       "en_US", "Mar 23, 2026"},
      {"a date after today", berlin(2026, 3, 31, 9, 0), mondayMorning, "en_US", "Mar 31, 2026"},
      {"later today is still today", berlin(2026, 3, 30, 22, 0), mondayMorning, "en_US", "Today"},
      {"a weekday in German", berlin(2026, 3, 27, 12, 0), mondayMorning, "de_DE", "Freitag"},
      {"a date in German", berlin(2026, 3, 2, 12, 0), mondayMorning, "de_DE", "02.03.2026"},
      {"the fixed words stay English in German", berlin(2026, 3, 29, 12, 0), mondayMorning, "de_DE", "Yesterday"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The zone is named rather than left empty, so the rows give the same labels on a machine set
    // to another zone.
    EXPECT_EQ(relativeDayLabel(row.date, row.now, {row.locale, "Europe/Berlin"}), row.expected);
  }
}

TEST(RelativeDayLabelTest, OneInstantIsADifferentDayInAnotherZone) {
  // 23:30 UTC on Sunday is already Monday in Tokyo, where "now" is Monday noon.
  const TimePoint date = TimePoint(std::chrono::seconds(1774827000));   // 2026-03-29T23:30:00Z
  // The instants are 12600 seconds (3.5 hours) apart: 08:30 and 12:00 on Monday in Tokyo, 19:30
  // and 23:00 on Sunday in New York, but 23:30 on Sunday and 03:00 on Monday in UTC.
  const TimePoint now = TimePoint(std::chrono::seconds(1774839600));    // 2026-03-30T03:00:00Z
  EXPECT_EQ(relativeDayLabel(date, now, {"en_US", "Asia/Tokyo"}), "Today");
  EXPECT_EQ(relativeDayLabel(date, now, {"en_US", "America/New_York"}), "Today");
  EXPECT_EQ(relativeDayLabel(date, now, {"en_US", "UTC"}), "Yesterday");
}

}  // namespace
