#include "fenwyr_core/date.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/time_zone.hpp"

namespace fenwyr_core::date {
namespace {

using std::chrono::nanoseconds;

__extension__ typedef __int128 Int128;

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr double kMsPerDay = 86'400'000.0;
// Nanoseconds from 1899-12-30 to 1970-01-01, where DateTime counts from.
constexpr std::int64_t kEpochOffsetNs = -kOleEpoch.time_since_epoch().count();

}  // namespace

double to_ole_days(DateTime t) {
  // 128 bits: a time near the end of the range measured from 1899 exceeds a
  // 64-bit nanosecond count. Integer division truncates toward zero.
  const Int128 ns = Int128{t.time_since_epoch().count()} + kEpochOffsetNs;
  const auto ms = static_cast<std::int64_t>(ns / kNsPerMs);
  return static_cast<double>(ms) / kMsPerDay;
}

DateTime from_ole_days(double days) {
  std::int64_t ms = 0;
  if (!std::isnan(days)) {
    const double m = days * kMsPerDay + (days >= 0 ? 0.5 : -0.5);
    constexpr double kTwo63 = 9223372036854775808.0;
    if (m >= kTwo63) {
      ms = std::numeric_limits<std::int64_t>::max();
    } else if (m <= -kTwo63) {
      ms = std::numeric_limits<std::int64_t>::min();
    } else {
      ms = static_cast<std::int64_t>(m);  // truncates toward zero
    }
  }
  Int128 ns = Int128{ms} * kNsPerMs - kEpochOffsetNs;
  constexpr Int128 kMin = std::numeric_limits<std::int64_t>::min();
  constexpr Int128 kMax = std::numeric_limits<std::int64_t>::max();
  if (ns < kMin) ns = kMin;
  if (ns > kMax) ns = kMax;
  return DateTime{nanoseconds{static_cast<std::int64_t>(ns)}};
}

DateTime add_seconds(DateTime t, double seconds) {
  return from_ole_days(to_ole_days(t) + seconds / 86'400.0);
}

DateTime local_to_utc(DateTime t) {
  namespace tz = platform::time_zone;
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  // Of two instants the later one: the second time the clocks showed t.
  auto offset_of = [](const tz::LocalLookup& r) { return r.instants[r.count - 1].offset; };

  if (const tz::LocalLookup r = tz::lookup_local(whole); r.count > 0) return t - offset_of(r);
  // t lies in a gap: read it with the offset of three hours before.
  if (const tz::LocalLookup r = tz::lookup_local(whole - std::chrono::hours{3}); r.count > 0) {
    return t - offset_of(r);
  }
  return t;
}

}  // namespace fenwyr_core::date
