#pragma once
// The sample log shipped in examples/: three CAN buses and ten seconds of
// traffic (engine, vehicle speed, battery on buses 0 and 1, a J1939 speed
// message on bus 2), matching examples/sample.dbc. Integer arithmetic only,
// so the bytes are the same on every machine. Header-only: it needs the
// zvd library's configuration encoder.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace testkit::zvd_sample {

inline constexpr const char* kFileName = "sample_1234567_20240305_101530.zvd";

struct SampleMessage {
  std::uint16_t uid;
  std::uint16_t interface_uid;
  std::uint32_t id;
  bool extended;
  std::uint8_t dlc;
  std::uint32_t period_ms;
  const char* name;
};

inline constexpr SampleMessage kMessages[] = {
    {10, 1, 0x100, false, 8, 10, "EngineData"},
    {11, 1, 0x200, false, 4, 20, "VehicleSpeed"},
    {12, 2, 0x300, false, 4, 100, "Battery"},
    {13, 3, 0x18FEF100, true, 8, 100, "CCVS"},
};

inline ::zvd::blocks::ZvdConfig sample_config() {
  namespace blocks = ::zvd::blocks;
  auto c = zvd_config::log_config(10, 0x42);
  for (std::uint16_t bus = 0; bus < 3; ++bus) {
    zvd_config::can_interface(c, static_cast<std::uint16_t>(bus + 1),
                              static_cast<std::uint8_t>(bus), 1);
  }
  for (const auto& m : kMessages) {
    auto& b = zvd_config::can_message(c, m.uid, m.interface_uid);
    zvd_config::set(b, "MessageIdentStart", blocks::PropValue::u32(m.id));
    zvd_config::set(b, "MessageIdentEnd", blocks::PropValue::u32(m.id));
    zvd_config::set(b, "DLC", blocks::PropValue::u8(m.dlc));
    zvd_config::set(b, "IsExtended", blocks::PropValue::boolean(m.extended));
    zvd_config::set(b, "isJ1939", blocks::PropValue::boolean(m.extended));
    zvd_config::set(b, "Name", blocks::PropValue::text(m.name));
  }
  return c;
}

// A triangle wave from lo to hi and back over `period` ms, at time t ms.
inline std::int64_t triangle(std::int64_t t, std::int64_t period, std::int64_t lo,
                             std::int64_t hi) {
  const std::int64_t half = period / 2;
  const std::int64_t p = t % period;
  const std::int64_t up = p < half ? p : period - p;
  return lo + (hi - lo) * up / half;
}

// The data bytes of a message at time t ms (see examples/sample.dbc).
inline std::vector<std::uint8_t> payload(const SampleMessage& m, std::int64_t t) {
  std::vector<std::uint8_t> d(m.dlc, 0);
  auto put16 = [&d](std::size_t at, std::int64_t v) {
    d[at] = static_cast<std::uint8_t>(v & 0xFF);
    d[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  const std::int64_t kmh_x100 = triangle(t, 10000, 0, 8000);  // 0..80 km/h
  switch (m.uid) {
    case 10: {
      put16(0, triangle(t, 10000, 800, 3000) * 4);       // EngineSpeed, 0.25 rpm
      d[2] = static_cast<std::uint8_t>(60 + t / 500 + 40);  // CoolantTemp, -40 offset
      d[3] = static_cast<std::uint8_t>(triangle(t, 2000, 0, 250));  // Throttle, 0.4 %
      break;
    }
    case 11:
      put16(0, kmh_x100);                                               // Speed, 0.01 km/h
      d[2] = static_cast<std::uint8_t>(std::min<std::int64_t>(1 + kmh_x100 / 1500, 6));  // Gear
      break;
    case 12:
      put16(0, triangle(t, 4000, 12400, 13800));   // Voltage, mV
      put16(2, triangle(t, 3000, -2500, 4000));    // Current, 0.01 A, signed
      break;
    case 13:
      std::fill(d.begin(), d.end(), std::uint8_t{0xFF});
      put16(1, kmh_x100 * 256 / 100);  // WheelBasedVehicleSpeed, 1/256 km/h
      break;
  }
  return d;
}

inline LogBytes sample_log() {
  struct Timed {
    std::int64_t t_ticks;
    std::size_t order;
    LogBytes record;
  };
  std::vector<Timed> all;
  for (std::size_t k = 0; k < std::size(kMessages); ++k) {
    const auto& m = kMessages[k];
    for (std::int64_t t = 0; t < 10000; t += m.period_ms) {
      // Each bus sends a little after the period starts (up to 0.9 ms).
      const std::int64_t ticks = t * 100 + static_cast<std::int64_t>((k * 37 + t) % 90);
      const auto flags = static_cast<std::uint8_t>(m.extended ? 1 : 0);
      all.push_back({ticks, all.size(),
                     can_record(m.uid, static_cast<std::uint32_t>(ticks), m.id, flags,
                                payload(m, t))});
    }
  }
  std::sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) {
    return a.t_ticks != b.t_ticks ? a.t_ticks < b.t_ticks : a.order < b.order;
  });
  std::vector<LogBytes> records;
  for (auto& r : all) records.push_back(std::move(r.record));
  ZvdLogBuilder b(zvd_config::config_area(sample_config()));
  b.records(records);
  return b.build();
}

}  // namespace testkit::zvd_sample
