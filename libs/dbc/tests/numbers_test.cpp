/*
 * Pins down which texts the readers in dbc::net turn into numbers and which they answer with no
 * value. The integer tests and the accepted floats walk a table of text and wanted result, with
 * std::nullopt for a refused integer; the refused floats are a plain list. The last test covers
 * splitting a name list at two separators.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dbc/net.hpp"

namespace net = dbc::net;

namespace {

TEST(Numbers, ParseU32) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  };
  // White space around the number is dropped, the no-break space (bytes C2 A0) included, but none
  // may stand inside it. That literal is split in two because a hex escape takes every hex digit
  // that follows and would swallow the 5.
  const Case cases[] = {
      {" 7 ", 7},        {"-0", 0},        {"+12", 12},  {"4294967295", 4294967295u}, {"0001", 1},
      {"-1", std::nullopt}, {"+", std::nullopt}, {"0x10", std::nullopt}, {"4294967296", std::nullopt},
      {"", std::nullopt},   {"1 2", std::nullopt}, {"99999999999999999999999", std::nullopt},
      {"\xC2\xA0" "5\t", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(net::parse_u32(c.text), c.want) << c.text;
}

TEST(Numbers, ParseI32) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> want;
  };
  const Case cases[] = {
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"-1", -1},
      {"+ 1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(net::parse_i32(c.text), c.want) << c.text;
}

TEST(Numbers, ParseF64Accepts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double want;
  };
  // Out of range is no refusal here, unlike with the integers: 1e400 becomes infinity and 1e-400
  // becomes 0.
  const Case cases[] = {
      {"5.", 5.0},          {".5", 0.5},        {"1e-3", 1e-3},   {"1E+3", 1e3},  {"-2.5", -2.5},
      {"+7", 7.0},          {"-Infinity", -inf}, {"INFINITY", inf}, {" 3 ", 3.0},  {"1e400", inf},
      {"-1e400", -inf},     {"1e-400", 0.0},    {"0.5e1", 5.0},
  };
  for (const auto& c : cases) {
    auto got = net::parse_f64(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  auto nan = net::parse_f64("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // -0 equals 0 as a double, so the sign bit has to show that the minus was kept.
  auto neg_zero = net::parse_f64("-0");
  ASSERT_TRUE(neg_zero.has_value());
  EXPECT_TRUE(std::signbit(*neg_zero));
}

TEST(Numbers, ParseF64Rejects) {
  for (const char* text : {"-nan", "+nan", "inf", "-inf", "1,5", "1-2", "1e", "1.2.3", "", "+", "+-1", ".",
                           "e5", ".e5", "0x10", "1 2", "infinityx"}) {
    EXPECT_FALSE(net::parse_f64(text).has_value()) << text;
  }
}

TEST(Numbers, SplitNames) {
  EXPECT_EQ(net::split_names("ECU1,ECU2 ECU3", ' ', ','), (std::vector<std::string>{"ECU1", "ECU2", "ECU3"}));
  EXPECT_EQ(net::split_names(" ,, A ,", ' ', ','), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(net::split_names("", ' ', ',').empty());
}

}  // namespace
