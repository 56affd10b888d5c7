/*
 * Searches for CAN bit timings that reach a wanted bit rate from a given clock. The search tries
 * each number of time quanta per bit, derives a prescaler, and stores the segment splits that pass
 * the limits as candidates in the caller's BitTimingSearch. From these it then picks one timing
 * per sample point and builds a table of reachable rates sorted by error. The picking step works
 * on the stored candidates alone, so it can be repeated for another rate, but only after a search
 * has filled them. Intermediate results are deliberately narrowed to float, so reordering or
 * merging arithmetic steps can change which candidates pass.
 */
#include "haldora_model/netsort.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Built with -ffp-contract=off (see CMakeLists.txt): a fused multiply-add
// would round once where the steps below round twice.

namespace haldora_model::netsort {
namespace {

// A float taken to the nearest integer, ties to even (the default rounding
// mode), saturated to the 32-bit signed range; NaN gives 0.
std::int32_t round_saturated(float value) {
  const float r = std::nearbyint(value);
  if (std::isnan(r)) return 0;
  // 2147483648.0f is the first float above the 32-bit range. Both bounds are tested before the
  // cast, since converting a value out of range is undefined.
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::uint64_t truncate_unsigned(float value) {
  // Written as a negation so that NaN gives 0, as zero and negative values do.
  if (!(value > 0.0f)) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

void can_bit_timings(BitTimingSearch& search) {
  search.picked.clear();
  search.candidates.clear();

  const float clock32 = static_cast<float>(search.clock);
  const float rate32 = static_cast<float>(search.bit_rate);
  const double clock = static_cast<double>(clock32);
  const double rate = static_cast<double>(rate32);
  const int first_quanta = search.bit_rate > 1000000 ? 2 : 8;

  for (int quanta = first_quanta; quanta <= 25; ++quanta) {
    const double q = static_cast<double>(quanta);
    const double rate_times_quanta = rate * q;
    const double quotient = clock / rate_times_quanta;
    const float quotient32 = static_cast<float>(quotient);
    const std::int32_t rounded = round_saturated(quotient32);
    // Only the low byte is kept. A quotient of 300 becomes 44, whose actual rate is far off, so
    // the deviation test below discards it.
    std::uint8_t prescaler = static_cast<std::uint8_t>(static_cast<std::uint32_t>(rounded) & 0xFFu);
    if (prescaler == 0) prescaler = 1;

    const double divisor = static_cast<double>(prescaler) * q;
    const double actual64 = clock / divisor;
    const float actual32 = static_cast<float>(actual64);
    const double scaled = static_cast<double>(actual32) * 100.0;
    const double ratio = scaled / rate;
    const double deviation64 = ratio - 100.0;
    const float deviation = static_cast<float>(deviation64);
    const double abs_deviation = std::fabs(static_cast<double>(deviation));
    bool approximate;
    // Up to 0.1 % counts as exact and up to 5 % as approximate. NaN and infinity fail both
    // comparisons, so a bit rate of 0 produces no candidates.
    if (abs_deviation <= 0.1) {
      approximate = false;
    } else if (abs_deviation <= 5.0) {
      approximate = true;
    } else {
      continue;
    }
    const std::uint64_t actual_rate = truncate_unsigned(actual32);
    const double product = static_cast<double>(actual32) * q;
    const float product32 = static_cast<float>(product);
    const float quantum_seconds = 1.0f / product32;

    for (int tseg1 = 2; tseg1 <= 16; ++tseg1) {
      // A bit is one synchronisation quantum plus both segments. With 16 quanta and tseg1 of 11,
      // tseg2 is 4 and the sample point is 12 / 16 = 75 %.
      const int tseg2 = quanta - 1 - tseg1;
      const double fraction = static_cast<double>(1 + tseg1) / q;
      const double sample64 = fraction * 100.0;
      const float sample = static_cast<float>(sample64);
      if (!(sample >= 50.0f && sample < 90.0f)) continue;
      if (tseg2 < 1 || tseg2 > 8) continue;

      for (int sjw = 1; sjw <= 4; ++sjw) {
        const int phase_seg1 = std::min(tseg1 - sjw, 8);
        const int prop_share = tseg1 - phase_seg1;
        const int sjw_span = 1 + tseg1 - sjw;
        if (sjw_span < 1 || sjw_span > 16) continue;
        // Accepts a jump width only if it equals the largest one its own split allows. For tseg1
        // of 11 and tseg2 of 4, width 3 gives the split 8 + 3 and width 4 gives 7 + 4; both pass,
        // while 1 and 2 fail.
        if (std::min({prop_share, tseg2, 4}) != sjw) continue;

        BitTimingCandidate c;
        if (search.scale_to_prescaler_one) {
          // Here the segments are expressed in clock ticks with prescaler 1. Prescaler 10 turns 11
          // and 4 into 119 and 40, again 160 ticks with the sync tick. The limits keep both values
          // within a byte.
          if (!(tseg2 * prescaler < 256 && (tseg1 + 1) * prescaler <= 256)) continue;
          c.prescaler_reg = 1;
          c.tseg1_reg = static_cast<std::uint8_t>((tseg1 + 1) * prescaler - 1);
          c.tseg2_reg = static_cast<std::int16_t>(tseg2 * prescaler);
          c.sjw_reg = static_cast<std::uint8_t>(std::min(sjw * prescaler, 16));
        } else {
          c.prescaler_reg = prescaler;
          c.tseg1_reg = static_cast<std::uint8_t>(tseg1);
          c.tseg2_reg = static_cast<std::int16_t>(tseg2);
          c.sjw_reg = static_cast<std::uint8_t>(sjw);
        }
        const float span_seconds = static_cast<float>(sjw_span) * quantum_seconds;
        const float span_us = span_seconds * 1000000.0f;
        c.bit_rate = search.bit_rate;
        c.actual_rate = actual_rate;
        c.error_percent = deviation;
        c.sample_point = sample;
        c.sjw_span_us = span_us;
        c.phase_seg1 = static_cast<std::int16_t>(phase_seg1);
        c.prop_share = static_cast<std::int16_t>(prop_share);
        c.tseg2 = static_cast<std::int16_t>(tseg2);
        c.sjw_span = static_cast<std::int16_t>(sjw_span);
        c.quanta = static_cast<std::uint8_t>(quanta);
        c.max_sjw = 1;
        c.approximate = approximate;
        search.candidates.push_back(c);
      }
    }
  }

  pick_bit_timing(search, search.bit_rate);

  search.rates.clear();
  for (const auto& c : search.candidates) {
    // Many splits share a rate, so equal rows are entered once.
    const BitRateRow row{c.actual_rate, std::fabs(c.error_percent), c.prescaler_reg};
    if (std::find(search.rates.begin(), search.rates.end(), row) == search.rates.end()) {
      search.rates.push_back(row);
    }
  }
  std::stable_sort(search.rates.begin(), search.rates.end(), [](const BitRateRow& a, const BitRateRow& b) {
    return a.abs_error_percent < b.abs_error_percent;
  });
}

void pick_bit_timing(BitTimingSearch& search, std::uint64_t rate) {
  search.picked.clear();
  const auto& all = search.candidates;
  // If some candidate hits the rate exactly, near ones are ignored. Otherwise 1 % either way is
  // accepted: 495000 to 505000 for 500000.
  const bool exact = std::any_of(all.begin(), all.end(), [&](const auto& c) { return c.actual_rate == rate; });
  const auto wanted = [&](const BitTimingCandidate& c) {
    if (exact) return c.actual_rate == rate;
    if (rate == 0) return false;
    const double ratio = static_cast<double>(c.actual_rate) / static_cast<double>(rate);
    return ratio >= 0.99 && ratio <= 1.01;
  };
  // Walks backwards, so for equal sample points the candidate found last, with the most quanta,
  // wins.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!wanted(*it)) continue;
    const float sp = it->sample_point;
    if (std::any_of(search.picked.begin(), search.picked.end(), [&](const auto& p) { return p.sample_point == sp; })) {
      continue;
    }
    BitTimingCandidate copy = *it;
    std::uint8_t max_sjw = 1;
    for (const auto& c : all) {
      // Takes the largest jump width among the candidates with this sample point and writes it to
      // the copy; the stored candidates keep 1.
      if (c.sample_point == sp) max_sjw = std::max(max_sjw, c.sjw_reg);
    }
    copy.max_sjw = max_sjw;
    search.picked.push_back(copy);
  }
  std::stable_sort(search.picked.begin(), search.picked.end(),
                   [](const BitTimingCandidate& a, const BitTimingCandidate& b) { return a.sample_point < b.sample_point; });
}

}  // namespace haldora_model::netsort
