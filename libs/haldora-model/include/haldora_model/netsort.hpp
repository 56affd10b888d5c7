#pragma once
// CAN bit timings a logger's CAN controller can reach near a requested bit
// rate: the reachable rates, the sample points of a chosen rate and the
// synchronisation jump widths at each. Pure arithmetic on a search record the
// caller owns. Every floating-point step is done in the width written here
// (and this module is compiled without fused multiply-add), because the
// lists and their order depend on the exact roundings.

#include <cstdint>
#include <vector>

namespace haldora_model::netsort {

struct BitTimingCandidate {
  std::uint64_t bit_rate = 0;     // the requested rate
  std::uint64_t actual_rate = 0;  // the rate the controller reaches
  float error_percent = 0;        // deviation of the actual rate, signed
  float sample_point = 0;         // percent of the bit
  float sjw_span_us = 0;          // sjw_span quanta in microseconds
  std::int16_t tseg2_reg = 0;
  std::int16_t phase_seg1 = 0;
  std::int16_t prop_share = 0;
  std::int16_t tseg2 = 0;
  std::int16_t sjw_span = 0;  // 1 + TSEG1 - SJW
  std::uint8_t quanta = 0;
  std::uint8_t prescaler_reg = 0;
  std::uint8_t tseg1_reg = 0;
  std::uint8_t sjw_reg = 0;
  std::uint8_t max_sjw = 1;  // the largest SJW offered at this sample point
  bool approximate = false;  // deviates by more than 0.1 %
  friend bool operator==(const BitTimingCandidate&, const BitTimingCandidate&) = default;
};

struct BitRateRow {
  std::uint64_t actual_rate = 0;
  float abs_error_percent = 0;
  std::uint8_t prescaler_reg = 0;
  friend bool operator==(const BitRateRow&, const BitRateRow&) = default;
};

// One per bus phase.
struct BitTimingSearch {
  std::vector<BitTimingCandidate> picked;      // one per sample point of the chosen rate
  std::vector<BitRateRow> rates;               // distinct reachable rates, closest first
  std::vector<BitTimingCandidate> candidates;  // every accepted combination
  std::uint64_t clock = 40000000;              // Hz
  std::uint64_t bit_rate = 0;                  // requested, bit/s
  bool scale_to_prescaler_one = false;         // CAN FD buses: registers for prescaler 1
};

// Fills candidates, picks the requested rate, rebuilds rates.
void can_bit_timings(BitTimingSearch& search);
// Fills picked with one candidate per sample point for `rate`.
void pick_bit_timing(BitTimingSearch& search, std::uint64_t rate);

}  // namespace haldora_model::netsort
