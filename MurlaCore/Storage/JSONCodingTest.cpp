#include "MurlaCore/Storage/JSONCoding.h"

#include <gtest/gtest.h>

namespace {

TEST(JSONCoding, WritesCompactlyInDeclarationOrderWithEscapedSlashes) {
  JSON value = {{"zeta", 1}, {"alpha", "http://127.0.0.1:11434"}, {"list", {true, nullptr}}};
  EXPECT_EQ(JSONCoding::serialize(value), R"({"zeta":1,"alpha":"http:\/\/127.0.0.1:11434","list":[true,null]})");
  EXPECT_EQ(JSONCoding::parse(JSONCoding::serialize(value)).value(), value);
  EXPECT_EQ(JSONCoding::parse(R"({"a":"x\/y"})").value()["a"], "x/y");
  EXPECT_EQ(JSONCoding::serialize(JSON("bad \xFF byte")), "\"bad \xEF\xBF\xBD byte\"");
  EXPECT_FALSE(JSONCoding::parse("{\"a\":"));
  EXPECT_FALSE(JSONCoding::parse(""));
}

TEST(JSONCoding, ValuesOfTheWrongKindFailAndMissingOrNullAreAbsent) {
  const JSON object = JSON::parse(R"({"b":true,"d":0.5,"i":50,"if":50.0,"ib":50.5,"big":1e30,"s":"x","n":null})");
  EXPECT_EQ(JSONCoding::optionalValue<bool>(object, "b").value(), true);
  EXPECT_EQ(JSONCoding::optionalValue<bool>(object, "n").value(), std::nullopt);
  EXPECT_EQ(JSONCoding::optionalValue<bool>(object, "missing").value(), std::nullopt);
  EXPECT_FALSE(JSONCoding::optionalValue<bool>(object, "i"));
  EXPECT_FALSE(JSONCoding::optionalValue<bool>(object, "s"));
  EXPECT_EQ(JSONCoding::optionalValue<double>(object, "i").value(), 50.0);
  EXPECT_FALSE(JSONCoding::optionalValue<double>(object, "s"));
  EXPECT_EQ(JSONCoding::optionalValue<std::int64_t>(object, "if").value(), 50);
  EXPECT_FALSE(JSONCoding::optionalValue<std::int64_t>(object, "ib"));
  EXPECT_FALSE(JSONCoding::optionalValue<std::int64_t>(object, "big"));
  EXPECT_FALSE(JSONCoding::optionalValue<std::string>(object, "d"));
  EXPECT_FALSE(JSONCoding::requiredValue<std::string>(object, "n"));
  EXPECT_EQ(JSONCoding::requiredValue<std::string>(object, "s").value(), "x");
  EXPECT_EQ(JSONCoding::requiredValue<std::string>(object, "missing").error().message,
            "missing value for key \"missing\"");
}

TEST(JSONCoding, DatesCountFromTheStartOf2001) {
  using namespace std::chrono;
  EXPECT_EQ(JSONCoding::dateFromReferenceSeconds(0), sys_days{year{2001} / 1 / 1});
  EXPECT_EQ(JSONCoding::secondsSinceReferenceDate(sys_days{year{2001} / 1 / 1}), 0.0);
  EXPECT_EQ(JSONCoding::dateFromReferenceSeconds(-978307200), system_clock::time_point{});
  // A date written by us reads back to a value that is written the same way again.
  const auto now = system_clock::now();
  const double written = JSONCoding::secondsSinceReferenceDate(now);
  EXPECT_EQ(JSONCoding::secondsSinceReferenceDate(JSONCoding::dateFromReferenceSeconds(written)), written);
  EXPECT_EQ(JSONCoding::secondsSinceReferenceDate(JSONCoding::dateFromReferenceSeconds(787000000.123456)),
            787000000.123456);
}

}  // namespace
