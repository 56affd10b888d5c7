// Compares the shared number, clock and order texts with an independent
// reference in Python (common_reference.py) over a few thousand values each.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fenwyr_core/utf8.hpp"
#include "haldora/common/names.hpp"
#include "haldora/common/text.hpp"
#include "python_reference.hpp"
#include "testkit/zone_guard.hpp"

namespace haldora::common {
namespace {

std::string hex_bits(double x) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, std::bit_cast<std::uint64_t>(x));
  return text;
}

using python_reference::hex_bytes;

void check_with_reference(const std::string& lines) { python_reference::check("common_reference.py", "values.txt", lines); }

// Values near the places where rounding and layout change, plus random ones.
std::vector<double> number_values(std::mt19937_64& rng) {
  std::vector<double> v = {0.0, -0.0, 12.5, 3.0, 100.0, -0.0000001, 0.0000004, 1.23456789, 59.9999995,
                           -0.0000004, -90, 3600, 90061.5, 1e21, -1e-300, 4.9e-324, 1.7976931348623157e308};
  // Exact halves of a microsecond (odd multiples of 1/128) and their
  // neighbours.
  for (int k = -300; k < 300; ++k) {
    const double half = (2 * k + 1) / 128.0;
    v.insert(v.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9), half + 86400.0 * k});
  }
  // Where the clock form changes.
  for (double edge : {60.0, 3600.0, 86400.0}) {
    for (int i = -3; i <= 3; ++i) {
      const double x = edge + i * 5e-7;
      v.insert(v.end(), {x, -x, std::nextafter(x, 0.0)});
    }
  }
  // Random magnitudes from 1e-9 to 1e34 and random bit patterns.
  std::uniform_real_distribution<double> exponent(-9, 34);
  for (int i = 0; i < 2000; ++i) {
    const double x = std::pow(10.0, exponent(rng)) * ((rng() & 1) ? -1 : 1);
    v.push_back(x);
    v.push_back(std::round(x * 1e6) / 1e6);
  }
  for (int i = 0; i < 500; ++i) v.push_back(std::bit_cast<double>(rng()));
  return v;
}

TEST(CommonReference, DecimalsAndDurations) {
  std::mt19937_64 rng(0xD1A7ull);
  std::string lines;
  for (double x : number_values(rng)) {
    if (std::isfinite(x)) lines += "decimal " + hex_bits(x) + " " + format_decimal_trimmed(x) + "\n";
    lines += "duration " + hex_bits(x) + " " + format_duration(x) + "\n";
  }
  check_with_reference(lines);
}

TEST(CommonReference, LogClockInTwoZones) {
  std::mt19937_64 rng(0xC10Cull);
  std::vector<double> times = {0.0, -0.5, -1.5, 1719835509.75, std::numeric_limits<double>::quiet_NaN()};
  std::uniform_real_distribution<double> any(-6e10, 1e11);
  std::uniform_real_distribution<double> near(-5e8, 4e9);
  for (int i = 0; i < 1500; ++i) times.insert(times.end(), {any(rng), near(rng)});
  // Around the daylight-saving changes of 2024 in Central Europe.
  for (double change : {1711846800.0, 1729990800.0}) {
    for (int d = -3700; d <= 3700; d += 37) times.push_back(change + d);
  }
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+0545>-5:45"}) {
    testkit::ZoneGuard guard(zone);
    std::string lines;
    for (double t : times) {
      std::string line;
      format_log_entry(LogEntry{"", t, 1}, line);
      lines += "clock " + hex_bits(t) + " " + line.substr(0, line.size() - 2) + "\n";
    }
    SCOPED_TRACE(zone);
    check_with_reference(lines);
  }
}

TEST(CommonReference, FileEntryOrderByLowerCasedNames) {
  // Letters of scripts whose case mappings are long settled, with the
  // special cases of full lower-casing among them (dotted capital I, final
  // sigma, ligatures).
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x41, 0x5A},    {0x61, 0x7A},    {0x30, 0x39},    {0xC0, 0x17F},  {0x391, 0x3C9},
      {0x400, 0x45F},  {0x531, 0x556},  {0x1E00, 0x1EFF}, {0x1F00, 0x1F6F}, {0x2160, 0x217F},
      {0xFB00, 0xFB06}, {0xFF21, 0xFF3A}, {0x10400, 0x1044F}, {0x4E00, 0x4E10},
  };
  const std::vector<char32_t> specials = {0x130, 0x3A3, 0x3C2, 0x1E9E, 0xDF, '.', '-', '_', ' '};
  std::mt19937_64 rng(0x50F7ull);
  std::vector<FileEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const std::size_t length = 1 + rng() % 6;
    for (std::size_t k = 0; k < length; ++k) {
      char32_t c;
      if (rng() % 6 == 0) {
        c = specials[rng() % specials.size()];
      } else {
        const auto& [lo, hi] = ranges[rng() % ranges.size()];
        c = lo + static_cast<char32_t>(rng() % (hi - lo + 1));
      }
      fenwyr_core::utf8::append(name, c);
    }
    if (name == "." || name == "..") name += "x";
    entries.push_back({std::filesystem::path("/logs") / name, static_cast<std::uint8_t>(rng() % 5 == 0)});
  }
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return file_entry_less(entries[a], entries[b]); });
  std::string lines;
  for (std::size_t i : order) {
    lines += "entry " + std::to_string(i) + " " + std::to_string(entries[i].folder) + " " +
             hex_bytes(entries[i].path.filename().string()) + "\n";
  }
  check_with_reference(lines);
}

}  // namespace
}  // namespace haldora::common
