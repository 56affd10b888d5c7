// Compares every number text with an independent reference written in
// Python's decimal module, over a fixed list of a few thousand doubles.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fenwyr_core/netfmt.hpp"
#include "platform/atomic_file.hpp"
#include "testkit/temp_dir.hpp"

namespace nf = fenwyr_core::netfmt;

namespace {

std::vector<double> reference_values() {
  std::vector<double> v = {
      0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 0.1 + 0.2, 2.0 / 3.0, 1.0 / 3.0,
      9.9995, -9.9995, 1.0005, -1.0005, 0.0005, -0.0005, -0.0004, 0.00049999, 9.999999999999998,
      1.2345678901234567e19, 1.5e-16, -5e-17, -1e-20, 2.5e-7, -2.5e-7, 123456.789, 1234567.89,
      999.9995, 999.9996, 0.9999995, 99999.95, 1e15 - 1, 1e15 + 2, 123456789012345678.0,
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(), std::nextafter(std::numeric_limits<double>::min(), 0.0),
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), std::ldexp(1.0, 53), std::ldexp(1.0, 63),
  };
  // Doubles whose exact value is a tie at the 17th significant digit: the
  // first rounding must go to the even digit.
  for (std::uint64_t bits : {4607182453159755776ull, 4591870344993701888ull, 4576918361245483008ull,
                             4562256373689090048ull, 4547052326900203520ull, 4532169337506627584ull,
                             4517673376206028800ull, 4505851427184181248ull, 4494592428115755008ull}) {
    double x = std::bit_cast<double>(bits);
    v.push_back(x);
    v.push_back(-x * 1024.0);
  }
  // Every power of ten a double can hold, and its neighbours.
  for (int e = -324; e <= 308; ++e) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", e);
    double p = std::strtod(text, nullptr);
    v.push_back(p);
    v.push_back(std::nextafter(p, 0.0));
    v.push_back(-std::nextafter(p, std::numeric_limits<double>::infinity()));
  }
  // Values on and near the rounding boundaries of three to six decimals.
  for (int i = 0; i < 200; ++i) {
    v.push_back((i + 0.5) / 1000.0);
    v.push_back(-(i * 10 + 5) / 1e6);
    v.push_back(i + 0.0005);
    v.push_back(i * 1.000005);
  }
  // Short values with long runs of trailing zeros in their 17 digits (the
  // zeros are dropped eight, four, two and one at a time): scaled raw bytes
  // as linear signals give them, and integers of every digit count.
  for (int raw = 0; raw < 256; ++raw) v.push_back(raw * 0.5 - 10.0);
  for (int raw = 0; raw < 64; ++raw) v.push_back(raw * 0.25 + 0.125);
  std::uint64_t nines = 9;
  for (int digits = 1; digits <= 17; ++digits, nines = nines * 10 + 9) {
    v.push_back(static_cast<double>(nines));
    v.push_back(static_cast<double>(nines / 9 * 7));
    v.push_back(-static_cast<double>(nines + 1) * 1.5);
  }
  std::mt19937_64 rng(0x5EEDF00Dull);
  // Random bit patterns (every exponent, NaNs included).
  for (int i = 0; i < 1200; ++i) v.push_back(std::bit_cast<double>(rng()));
  // Random subnormals.
  for (int i = 0; i < 200; ++i) {
    v.push_back(std::bit_cast<double>((rng() & ((1ull << 52) - 1)) | (rng() & (1ull << 63))));
  }
  // Measurement-like values: integers scaled by a power of ten.
  for (int i = 0; i < 800; ++i) {
    const auto mant = static_cast<std::int64_t>(rng() % 20'000'001) - 10'000'000;
    const int scale = static_cast<int>(rng() % 12);
    v.push_back(static_cast<double>(mant) / std::pow(10.0, scale));
  }
  return v;
}

TEST(NetfmtReference, MatchesPythonDecimal) {
  const char* python = "/usr/bin/python3";
  if (std::system("/usr/bin/python3 -c 'import decimal' >/dev/null 2>&1") != 0) {
    GTEST_FAIL() << python << " with the decimal module is needed (scripts/install-deps)";
  }
  const std::vector<double> values = reference_values();
  ASSERT_GT(values.size(), 4000u);

  std::string table;
  for (double x : values) {
    char bits[20];
    std::snprintf(bits, sizeof bits, "%016" PRIx64, std::bit_cast<std::uint64_t>(x));
    table += bits;
    for (const std::string& s :
         {nf::format_general(x, 15), nf::format_general(x, 17), nf::format_general(x, 7),
          nf::format_double(x), nf::format_fixed(x, 3), nf::format_fixed(x, 5), nf::format_fixed(x, 6)}) {
      table += ' ';
      table += s;
    }
    table += '\n';
  }
  testkit::TempDir dir;
  const auto file = dir / "values.txt";
  ASSERT_TRUE(platform::atomic_file::write_file(file, table));

  const auto script = testkit::source_dir() / "libs/fenwyr-core/tests/netfmt_reference.py";
  const std::string command = std::string(python) + " '" + script.string() + "' '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find(std::to_string(values.size()) + " values, 0 mismatches"), std::string::npos)
      << output;
}

}  // namespace
