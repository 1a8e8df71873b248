/*
 * Names the day of a past moment as seen from now: "Today", "Yesterday", a weekday for two to six
 * days back, otherwise a date. The constructor prepares an ICU calendar and two formatters for one
 * place, and label() chooses between them by calendar days, not elapsed hours. A part that ICU
 * cannot create stays null; label() then falls back to the date, or to an empty string without
 * that formatter.
 */
#include "Murla/Features/History/Views/RelativeDayLabel.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

UDate toUDate(std::chrono::system_clock::time_point time) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string formatted(icu::DateFormat* format, UDate date) {
  if (!format) return {};
  icu::UnicodeString text;
  format->format(date, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

struct RelativeDayLabeler::Formatters {
  std::unique_ptr<icu::Calendar> calendar;
  std::unique_ptr<icu::SimpleDateFormat> weekday;
  std::unique_ptr<icu::DateFormat> medium;
};

RelativeDayLabeler::RelativeDayLabeler(const DayLabelPlace& place)
    : place_(place), formatters_(std::make_unique<Formatters>()) {
  std::unique_ptr<icu::TimeZone> zone(place.timeZone.empty()
                                          ? icu::TimeZone::createDefault()
                                          : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.timeZone)));
  const icu::Locale locale =
      place.locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(place.locale.c_str());
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the zone it is given, so it gets a clone; the original is
  // still needed for the formatters below.
  formatters_->calendar.reset(icu::Calendar::createInstance(zone->clone(), locale, status));
  if (U_FAILURE(status)) formatters_->calendar.reset();
  // ICU calls do nothing when handed a failed status, so it is cleared first.
  status = U_ZERO_ERROR;
  formatters_->weekday = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"EEEE"), locale, status);
  if (U_FAILURE(status)) formatters_->weekday.reset();
  else formatters_->weekday->setTimeZone(*zone);
  formatters_->medium.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
  if (formatters_->medium) formatters_->medium->setTimeZone(*zone);
}

RelativeDayLabeler::~RelativeDayLabeler() = default;

std::string RelativeDayLabeler::label(std::chrono::system_clock::time_point date,
                                      std::chrono::system_clock::time_point now) const {
  const UDate when = toUDate(date);
  if (auto& calendar = formatters_->calendar) {
    UErrorCode status = U_ZERO_ERROR;
    // Midnight in the place's zone decides: 23:50 and 00:10 are 1 day apart. setTime() changes the
    // shared calendar, so calls on one labeler must not overlap.
    auto julianDay = [&](UDate instant) {
      calendar->setTime(instant, status);
      return calendar->get(UCAL_JULIAN_DAY, status);
    };
    const std::int32_t daysBack = julianDay(toUDate(now)) - julianDay(when);
    if (U_SUCCESS(status)) {
      if (daysBack == 0) return "Today";
      if (daysBack == 1) return "Yesterday";
      // Seven days back would repeat today's weekday name, so it gets a date, as do future days.
      if (daysBack >= 2 && daysBack < 7 && formatters_->weekday) return formatted(formatters_->weekday.get(), when);
    }
  }
  return formatted(formatters_->medium.get(), when);
}

std::string relativeDayLabel(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const DayLabelPlace& place) {
  return RelativeDayLabeler(place).label(date, now);
}
