#pragma once
// Peak resident memory of one stretch of a benchmark: the kernel's high-water
// mark (VmHWM) can be started again from the current size, so a measurement
// is not hidden by what the program held before it (a fixture, an earlier
// benchmark).

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace bench_memory {

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when absent.
inline std::uint64_t status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Starts a new peak-memory measurement (VmHWM falls back to the current size).
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The process's peak resident memory so far, in MiB (the kernel's count,
// never started again).
inline double process_peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// User and system time of the whole process so far (every thread), in
// seconds: with the wall time it tells how many cores a stretch kept busy.
inline double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

}  // namespace bench_memory
