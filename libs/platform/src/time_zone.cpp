#include "platform/time_zone.hpp"

#include <time.h>

#include <algorithm>

namespace platform::time_zone {

using std::chrono::seconds;
using std::chrono::sys_seconds;

namespace {

struct Local {
  seconds offset{0};
  bool daylight = false;
};

Local local_at(sys_seconds utc) {
  const time_t t = static_cast<time_t>(utc.time_since_epoch().count());
  struct tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {};
  const bool daylight = local.tm_isdst > 0;  // timegm below rewrites the fields
  // The local fields read back as if they were UTC differ from the instant
  // by exactly the offset in force.
  const time_t as_utc = ::timegm(&local);
  return {seconds{static_cast<long long>(as_utc) - static_cast<long long>(t)}, daylight};
}

seconds offset_at(sys_seconds utc) { return local_at(utc).offset; }

}  // namespace

seconds utc_offset_at(sys_seconds utc) {
  ::tzset();
  return offset_at(utc);
}

ZoneOffsets zone_offsets_at(sys_seconds utc) {
  ::tzset();
  const Local here = local_at(utc);
  if (!here.daylight) return {here.offset, seconds{0}};
  // Daylight-saving periods last months, not a year: a step of two weeks
  // outward in both directions meets standard time within the year.
  constexpr seconds kStep{14 * 86400};
  for (int k = 1; k <= 26; ++k) {
    for (const sys_seconds probe : {utc - k * kStep, utc + k * kStep}) {
      const Local other = local_at(probe);
      if (!other.daylight) return {other.offset, here.offset - other.offset};
    }
  }
  return {here.offset, seconds{0}};
}

LocalLookup lookup_local(std::chrono::local_seconds local) {
  // localtime_r does not look at TZ again by itself; tzset makes a change of
  // the zone since the last call count.
  ::tzset();

  const sys_seconds as_utc{local.time_since_epoch()};
  constexpr seconds kDay{86400};

  // Every offset that can apply near this wall-clock time: those in force a
  // day before and after, and the ones those lead to. Zone rules never change
  // the offset twice within a day, so a valid instant has one of these.
  std::array<seconds, 6> candidates{};
  std::size_t n = 0;
  auto add = [&](seconds o) {
    if (std::find(candidates.begin(), candidates.begin() + n, o) == candidates.begin() + n) {
      candidates[n++] = o;
    }
  };
  add(offset_at(as_utc - kDay));
  add(offset_at(as_utc + kDay));
  const std::size_t first = n;
  for (std::size_t i = 0; i < first; ++i) add(offset_at(as_utc - candidates[i]));

  LocalLookup result;
  for (std::size_t i = 0; i < n; ++i) {
    const sys_seconds utc = as_utc - candidates[i];
    if (offset_at(utc) != candidates[i]) continue;
    const LocalInstant inst{utc, candidates[i]};
    bool seen = false;
    for (std::size_t j = 0; j < result.count; ++j) seen = seen || result.instants[j].utc == utc;
    if (!seen && result.count < result.instants.size()) result.instants[result.count++] = inst;
  }
  if (result.count == 2 && result.instants[1].utc < result.instants[0].utc) {
    std::swap(result.instants[0], result.instants[1]);
  }
  return result;
}

}  // namespace platform::time_zone
