/*
 * Checks the CAN bit timing search against fixed register values, edge rates and a separate
 * float32 calculation in Python. Cases mostly go through search_for, which fills a search object
 * and runs can_bit_timings on it; that call leaves its results in the same object as candidates,
 * picked entries and rates. pick_bit_timing can then be called again on the filled object to
 * choose anew. The segment values count quanta directly, with one further quantum in front of
 * them: 8 quanta are 1 + TSEG1 3 + TSEG2 4.
 */
#include "haldora_model/netsort.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace ns = haldora_model::netsort;

// The clock is fixed at 40 MHz, so one bit lasts 40000000 / rate clocks: 500000 gives 80, which is
// 8 quanta at prescaler 10.
ns::BitTimingSearch search_for(std::uint64_t rate, bool scale = false) {
  ns::BitTimingSearch s;
  s.clock = 40000000;
  s.bit_rate = rate;
  s.scale_to_prescaler_one = scale;
  ns::can_bit_timings(s);
  return s;
}

struct Timing {
  int quanta, prescaler, tseg1, tseg2, sjw;
  friend bool operator==(const Timing&, const Timing&) = default;
};

// Widening the 8-bit fields to int makes a failed comparison print numbers instead of characters.
std::vector<Timing> timings(const std::vector<ns::BitTimingCandidate>& list) {
  std::vector<Timing> out;
  for (const auto& c : list) out.push_back({c.quanta, c.prescaler_reg, c.tseg1_reg, c.tseg2_reg, c.sjw_reg});
  return out;
}

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Timing.
void PrintTo(const Timing& t, std::ostream* os) {
  *os << "{q" << t.quanta << " p" << t.prescaler << " t1 " << t.tseg1 << " t2 " << t.tseg2 << " sjw" << t.sjw << "}";
}

TEST(BitTimings, FiveHundredKilobitAtEightQuanta) {
  const auto s = search_for(500000);
  std::vector<ns::BitTimingCandidate> q8;
  for (const auto& c : s.candidates) {
    if (c.quanta == 8) q8.push_back(c);
  }
  // 37.5 % (TSEG1 2) is dropped; TSEG1 3 takes SJW 1 to 3, not 4.
  EXPECT_EQ(timings(q8), (std::vector<Timing>{{8, 10, 3, 4, 1},
                                              {8, 10, 3, 4, 2},
                                              {8, 10, 3, 4, 3},
                                              {8, 10, 4, 3, 1},
                                              {8, 10, 4, 3, 2},
                                              {8, 10, 4, 3, 3},
                                              {8, 10, 5, 2, 1},
                                              {8, 10, 5, 2, 2},
                                              {8, 10, 6, 1, 1}}));
  for (const auto& c : q8) {
    EXPECT_EQ(c.actual_rate, 500000u);
    EXPECT_EQ(c.error_percent, 0.0f);
    EXPECT_FALSE(c.approximate);
    EXPECT_EQ(c.bit_rate, 500000u);
    // For the first entry this is 1 + 3 - 1 = 3 quanta.
    EXPECT_EQ(c.sjw_span, 1 + c.tseg1_reg - c.sjw_reg);
  }
  // The sample point follows the leading quantum and TSEG1: (1 + 3) / 8 is 50 % and (1 + 6) / 8 is
  // 87.5 %. These fractions are exact in a float, so plain equality works.
  EXPECT_EQ(q8[0].sample_point, 50.0f);
  EXPECT_EQ(q8[3].sample_point, 62.5f);
  EXPECT_EQ(q8[6].sample_point, 75.0f);
  EXPECT_EQ(q8[8].sample_point, 87.5f);
  // SJW span of 3 quanta of 250 ns.
  EXPECT_FLOAT_EQ(q8[0].sjw_span_us, 0.75f);

  // One picked entry per sample point, sorted, each the last enumerated
  // (largest quanta, then largest SJW) with the largest SJW offered there.
  ASSERT_FALSE(s.picked.empty());
  for (std::size_t i = 1; i < s.picked.size(); ++i) {
    EXPECT_LT(s.picked[i - 1].sample_point, s.picked[i].sample_point);
  }
  // The two maxima come from different sets: quanta from candidates that hit 500000 exactly, SJW
  // from any candidate at this sample point, whatever its rate.
  for (const auto& p : s.picked) {
    EXPECT_EQ(p.actual_rate, 500000u);
    std::uint8_t max_quanta = 0, max_sjw = 1;
    for (const auto& c : s.candidates) {
      if (c.sample_point != p.sample_point) continue;
      max_sjw = std::max(max_sjw, c.sjw_reg);
      if (c.actual_rate == 500000u) max_quanta = std::max(max_quanta, c.quanta);
    }
    EXPECT_EQ(p.quanta, max_quanta);
    EXPECT_EQ(p.max_sjw, max_sjw);
  }
  // 50 %: 8 quanta (TSEG1 3) and 16 quanta (TSEG1 7) and others share it; the largest quanta wins.
  EXPECT_EQ(s.picked.front().sample_point, 50.0f);
  // 80 clocks in 16 quanta is prescaler 5, with TSEG1 7 and TSEG2 8.
  EXPECT_EQ(s.picked.front().quanta, 16);
}

TEST(BitTimings, FirstQuantaDependsOnTheRate) {
  const auto a = search_for(1000000);
  const auto b = search_for(1000001);
  // An empty candidate list yields 99, which fails both checks below instead of passing unnoticed.
  const auto min_quanta = [](const ns::BitTimingSearch& s) {
    int m = 99;
    for (const auto& c : s.candidates) m = std::min<int>(m, c.quanta);
    return m;
  };
  EXPECT_EQ(min_quanta(a), 8);
  EXPECT_LT(min_quanta(b), 8);
  bool two = false;
  ns::BitTimingSearch probe;
  // The clock keeps the struct's default here, unlike in search_for.
  probe.bit_rate = 4000000;
  ns::can_bit_timings(probe);
  for (const auto& c : probe.candidates) two = two || c.quanta < 8;
  EXPECT_TRUE(two);
}

TEST(BitTimings, SlowestRates) {
  const auto none = search_for(6262);
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_TRUE(none.picked.empty());
  EXPECT_TRUE(none.rates.empty());

  // At 25 quanta, 6263 calls for a prescaler of about 255.47 and 6262 for about 255.51, so the
  // edge lies between these two rates. With 255 the real rate is 40000000 / (25 x 255) = 6274.5,
  // reported as 6274.
  const auto one = search_for(6263);
  ASSERT_EQ(one.candidates.size(), 1u);
  const auto& c = one.candidates[0];
  EXPECT_EQ(timings(one.candidates), (std::vector<Timing>{{25, 255, 16, 8, 4}}));
  EXPECT_EQ(c.actual_rate, 6274u);
  EXPECT_TRUE(c.approximate);
  // The two shares add up to TSEG1: 8 + 8 = 16.
  EXPECT_EQ(c.phase_seg1, 8);
  EXPECT_EQ(c.prop_share, 8);
  ASSERT_EQ(one.picked.size(), 1u);  // 6274 is within 1 % of 6263
  EXPECT_EQ(one.picked[0].max_sjw, 4);
  ASSERT_EQ(one.rates.size(), 1u);
  EXPECT_EQ(one.rates[0].actual_rate, 6274u);
  EXPECT_EQ(one.rates[0].prescaler_reg, 255);
  EXPECT_EQ(one.rates[0].abs_error_percent, std::fabs(c.error_percent));
}

TEST(BitTimings, ApproximateRatesPickWithinOnePercent) {
  auto s = search_for(6263);
  ns::pick_bit_timing(s, 6200);  // 6274 is 1.19 % away
  EXPECT_TRUE(s.picked.empty());
  ns::pick_bit_timing(s, 6274);  // exact
  EXPECT_EQ(s.picked.size(), 1u);
  // The list held one entry before this call, so it also proves that old picks are cleared when
  // nothing matches.
  ns::pick_bit_timing(s, 0);
  EXPECT_TRUE(s.picked.empty());
}

TEST(BitTimings, PrescalerOneScaling) {
  const auto s = search_for(125000, true);
  // Guards against a loop that never reaches the 75 % checks and so passes without testing them.
  bool seen75 = false;
  for (const auto& c : s.candidates) {
    EXPECT_EQ(c.prescaler_reg, 1);
    if (c.quanta != 8) continue;
    EXPECT_NE(c.sample_point, 87.5f);  // 7 x 40 = 280 does not fit
    if (c.sample_point == 75.0f) {
      seen75 = true;
      // One bit is 320 clocks, or 40 per quantum at 8 quanta. The part up to the sample point is 6
      // x 40 = 240, less the one leading clock, and TSEG2 is 2 x 40 = 80. SJW is expected at 16
      // although a single quantum would already be 40 clocks.
      EXPECT_EQ(c.tseg1_reg, 239);
      EXPECT_EQ(c.tseg2_reg, 80);
      EXPECT_EQ(c.sjw_reg, 16);
    }
  }
  EXPECT_TRUE(seen75);
}

TEST(BitTimings, RatesAreDistinctAndClosestFirst) {
  // 40000000 is not a multiple of 83333, so the error ordering is tried on a rate that cannot be
  // met exactly.
  const auto s = search_for(83333);
  ASSERT_FALSE(s.rates.empty());
  for (std::size_t i = 0; i < s.rates.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(s.rates[i - 1].abs_error_percent, s.rates[i].abs_error_percent);
    }
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(s.rates[i] == s.rates[j]);
  }
}

// Comparing bit patterns leaves no room for rounding in decimal output and tells 0.0 from -0.0.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// numpy's float32 recomputes every candidate of a list of rates and agrees
// bit for bit.
TEST(BitTimings, AgreesWithNumpyFloat32) {
  const std::vector<std::uint64_t> rates = {5000,   6263,   10000,  20000,   33333,   50000,   83333,   100000,
                                            125000, 250000, 333333, 500000,  615384,  800000,  1000000, 1000001,
                                            2000000, 4000000, 5000000, 8000000, 12000000};
  testkit::TempDir dir;
  std::string list;
  std::string mine;
  for (auto r : rates) {
    list += std::to_string(r) + "\n";
    for (const auto& c : search_for(r).candidates) {
      // The script's whole output is compared with this text, so the field order, hex width and
      // line ends must stay in step with what it prints.
      mine += fmt::format("{} {} {} {} {} {} {:08x} {:08x} {:08x} {}\n", r, c.quanta, c.prescaler_reg, c.tseg1_reg,
                          c.sjw_reg, c.actual_rate, bits(c.error_percent), bits(c.sample_point),
                          bits(c.sjw_span_us), c.approximate ? 1 : 0);
    }
  }
  const auto file = dir.write("rates.txt", list);
  const auto run = testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/netsort_reference.py",
                                       {file.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // Two empty texts would be equal, so agreement counts only when there were candidates.
  EXPECT_FALSE(mine.empty());
  EXPECT_EQ(run.output, mine);
}

}  // namespace
