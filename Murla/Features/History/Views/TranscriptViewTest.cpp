/*
 * Checks that timeText() drops seconds, both for the C locale, which has its own fixed format, and
 * for locales using their short format.
 */
#include "Murla/Features/History/Views/TranscriptView.h"

#include <gtest/gtest.h>

namespace {

TEST(TranscriptViewTimeText, ShowsHoursAndMinutesInTheLocalesShortFormat) {
  // The seconds differ from the hour and the minute, so finding "25" in a result can only mean
  // that seconds were shown.
  const QTime time(1, 55, 25);
  struct Row {
    QLocale locale;
    QString text;
  };
  for (const Row& row : std::vector<Row>{{QLocale::c(), "01:55"}, {QLocale(QLocale::German, QLocale::Germany), "01:55"}}) {
    EXPECT_EQ(TranscriptView::timeText(time, row.locale), row.text) << row.locale.name().toStdString();
  }
  // Whatever a locale writes for the hour, the seconds stay out.
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::French, QLocale::France)})
    EXPECT_FALSE(TranscriptView::timeText(time, locale).contains(QStringLiteral("25"))) << locale.name().toStdString();
}

}  // namespace
