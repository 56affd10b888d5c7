#include "haldora_model/buses/limits.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace haldora_model::buses {
namespace {

FieldLimit range(double minimum, double maximum, LimitUnit unit, std::string note) {
  FieldLimit limit;
  limit.lower = minimum;
  limit.upper = maximum;
  limit.unit = unit;
  limit.source = std::move(note);
  return limit;
}

// The position of a double in the IEEE total order (-NaN < -inf < ... < -0 <
// +0 < ... < +inf < +NaN) as a signed integer.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

ModelCount model_counts(LimitModel model, CountKind kind) {
  const bool zod = model == LimitModel::Zod;
  const bool two = model == LimitModel::TwoImu;
  switch (kind) {
    case CountKind::CanBuses:
      if (zod) return {"Zod hardware: 2 CAN buses, 4 on the four-bus variant", 2, 4};
      if (two) return {"2 / IMU hardware: 2 CAN buses", 2, 2};
      return {"Zoz hardware (and the general value): 4 CAN buses", 4, 4};
    case CountKind::AnalogInputs:
      if (zod || two) return {"Zod and 2 / IMU hardware: 2 analog inputs", 2, 2};
      return {"Zoz hardware (and the general value): 4 analog inputs", 4, 4};
    case CountKind::DigitalInputs:
      if (zod || two) return {"Zod and 2 / IMU hardware: 2 digital inputs", 2, 2};
      return {"Zoz hardware (and the general value): 4 digital inputs", 4, 4};
    case CountKind::Leds:
      if (two) return {"2 / IMU hardware: 2 LEDs", 2, 2};
      return {"Zod and Zoz hardware (and the general value): 4 LEDs", 4, 4};
  }
  return {"no such count on any logger model", 0, 0};
}

std::optional<FieldLimit> field_limits(LimitModel model, LimitField field) {
  switch (field) {
    case LimitField::GnssSamplingRate: {
      FieldLimit general = range(1, 30, LimitUnit::Hertz, "configuration schema: GNSS sampling rate 1 to 30 Hz");
      if (model == LimitModel::Zod || model == LimitModel::TwoImu) {
        return merge_limits(general,
                            range(0, 18, LimitUnit::Hertz, "GNSS receiver of Zod and 2 / IMU: at most 18 Hz"));
      }
      return general;
    }
    case LimitField::MobileTimeout:
      return range(0, 71582, LimitUnit::Minutes, "configuration schema: mobile-network time-out in minutes");
    case LimitField::WifiTimeout:
      return range(0, 71582, LimitUnit::Minutes, "configuration schema: Wi-Fi time-out in minutes");
    case LimitField::SleepTimeout:
      return range(0, 1092, LimitUnit::Minutes, "configuration schema: sleep time-out in minutes");
  }
  return std::nullopt;
}

std::optional<FieldLimit> merge_limits(const FieldLimit& a, const FieldLimit& b) {
  if (a.unit != b.unit) return std::nullopt;
  FieldLimit out;
  out.unit = a.unit;

  if (std::isnan(a.lower)) {
    out.lower = b.lower;
  } else if (std::isnan(b.lower)) {
    out.lower = a.lower;
  } else {
    out.lower = std::max(a.lower, b.lower);
  }

  const auto ka = total_order_key(a.upper);
  const auto kb = total_order_key(b.upper);
  if (ka < kb) {
    out.upper = a.upper;
    out.upper_excluded = a.upper_excluded;
  } else if (kb < ka) {
    out.upper = b.upper;
    out.upper_excluded = b.upper_excluded;
  } else {
    out.upper = a.upper;
    out.upper_excluded = a.upper_excluded || b.upper_excluded;
  }
  if (out.lower > out.upper) return std::nullopt;

  if (a.source.empty()) {
    out.source = b.source;
  } else if (b.source.empty()) {
    out.source = a.source;
  } else {
    out.source = a.source + "; " + b.source;
  }

  if (a.listed_only) {
    for (double v : a.values) {
      if (!b.listed_only || std::find(b.values.begin(), b.values.end(), v) != b.values.end()) {
        out.values.push_back(v);
      }
    }
  } else if (b.listed_only || !b.values.empty()) {
    out.values = b.values;
  } else {
    out.values = a.values;
  }
  std::erase_if(out.values, [&](double v) {
    return v < out.lower || v > out.upper || (out.upper_excluded && v == out.upper);
  });
  out.listed_only = a.listed_only || b.listed_only;
  if (out.listed_only && out.values.empty()) return std::nullopt;
  return out;
}

}  // namespace haldora_model::buses
