#pragma once
// The system time zone's answer to "which UTC instants does this local
// wall-clock time stand for". The C library's zone rules are read on every
// call (TZ is honoured as it is at the time of the call); nothing is cached.

#include <array>
#include <chrono>
#include <cstddef>

namespace platform::time_zone {

struct LocalInstant {
  std::chrono::sys_seconds utc;
  std::chrono::seconds offset;  // local minus UTC
  friend bool operator==(const LocalInstant&, const LocalInstant&) = default;
};

// None (the local time was skipped when the clocks went forward), one, or two
// (it occurred twice when the clocks went back), the earlier instant first.
struct LocalLookup {
  std::array<LocalInstant, 2> instants{};
  std::size_t count = 0;
};

LocalLookup lookup_local(std::chrono::local_seconds local);

// The offset (local minus UTC) in force at a UTC instant.
std::chrono::seconds utc_offset_at(std::chrono::sys_seconds utc);

// The offset in force at a UTC instant split into the zone's standard
// offset and the daylight-saving shift on top of it; their sum is
// utc_offset_at. The standard offset is the one of the nearest time within
// a year that the zone does not mark as daylight-saving time (the whole
// offset when there is none).
struct ZoneOffsets {
  std::chrono::seconds standard{0};
  std::chrono::seconds daylight{0};
  friend bool operator==(const ZoneOffsets&, const ZoneOffsets&) = default;
};
ZoneOffsets zone_offsets_at(std::chrono::sys_seconds utc);

}  // namespace platform::time_zone
