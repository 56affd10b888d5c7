#pragma once
// The large log of the export benchmarks: 4 CAN buses each sending 10
// messages of 8 data bytes in a burst every millisecond, written sector by
// sector to a file (never held in memory as a whole), and the selection of
// its 40 messages with 8 one-byte signals each (320 signals).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "counting_file.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace bench_export_log {

namespace fx = fenwyr_files::export_;
namespace dm = dbc::model;
namespace zc = testkit::zvd_config;

constexpr int kBuses = 4;
constexpr int kMessagesPerBus = 10;
constexpr int kSignalsPerMessage = 8;

// The process's processor time so far, all of it and the kernel's part.
struct ProcessTimes {
  double cpu = 0;
  double sys = 0;
};

inline ProcessTimes process_times() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {sec(u.ru_utime) + sec(u.ru_stime), sec(u.ru_stime)};
}

using bench_output::CountingFile;

inline std::uint16_t message_uid(int bus) { return static_cast<std::uint16_t>(100 + bus); }

// The log, written sector by sector: never held in memory as a whole.
inline std::filesystem::path generate_log(std::uint64_t megabytes, std::filesystem::path path) {
  auto config = zc::log_config(10);
  for (int bus = 0; bus < kBuses; ++bus) {
    zc::can_interface(config, static_cast<std::uint16_t>(10 + bus), static_cast<std::uint8_t>(bus));
    zc::can_message(config, message_uid(bus), static_cast<std::uint16_t>(10 + bus));
  }
  std::ofstream out(path, std::ios::binary);
  const auto area = zc::config_area(config);
  out.write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(area.size()));

  const std::uint64_t target = megabytes * 1'000'000;
  std::uint64_t written = area.size();
  std::uint32_t time = 1000;
  std::uint64_t n = 0;
  std::vector<testkit::LogBytes> sector;
  std::size_t used = 0;
  std::uint8_t data[8];
  while (written < target) {
    const int bus = static_cast<int>(n / kMessagesPerBus % kBuses);
    const int msg = static_cast<int>(n % kMessagesPerBus);
    if (n % (kBuses * kMessagesPerBus) == 0) time += 100;  // a burst per millisecond
    for (int i = 0; i < 8; ++i) data[i] = static_cast<std::uint8_t>(n * (i + 1) + i);
    auto rec = testkit::can_record(message_uid(bus), time, static_cast<std::uint32_t>(0x100 + msg), 0,
                                   std::span<const std::uint8_t>(data, 8));
    if (used + rec.size() > 510) {
      const auto bytes = testkit::zvd_sector(std::span<const testkit::LogBytes>(sector));
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      written += bytes.size();
      sector.clear();
      used = 0;
    }
    used += rec.size();
    sector.push_back(std::move(rec));
    ++n;
  }
  return path;
}

// The log a benchmark runs on: HALDORA_BENCH_LOG names a file kept between
// runs (written first if missing), else one is written to the temporary
// folder under `stem` and removed at the end; HALDORA_BENCH_LOG_MB sets its
// size (520 MB by default).
struct BenchLog {
  std::filesystem::path path;
  bool keep = false;

  explicit BenchLog(std::string_view stem) {
    std::uint64_t mb = 520;
    if (const char* e = std::getenv("HALDORA_BENCH_LOG_MB")) mb = std::strtoull(e, nullptr, 10);
    if (const char* given = std::getenv("HALDORA_BENCH_LOG")) {
      path = given;
      keep = true;
      if (!std::filesystem::exists(path)) generate_log(mb, path);
    } else {
      path = generate_log(mb, std::filesystem::temp_directory_path() /
                                  (std::string(stem) + "-" + std::to_string(::getpid()) + ".zvd"));
    }
  }
  BenchLog(const BenchLog&) = delete;
  BenchLog& operator=(const BenchLog&) = delete;
  ~BenchLog() {
    std::error_code ec;
    if (!keep) std::filesystem::remove(path, ec);
  }
};

inline std::shared_ptr<fx::ExportSelection> selection() {
  auto sel = std::make_shared<fx::ExportSelection>();
  for (int bus = 0; bus < kBuses; ++bus) {
    for (int m = 0; m < kMessagesPerBus; ++m) {
      dm::DbcMessage msg;
      msg.Name = "Msg" + std::to_string(bus) + "_" + std::to_string(m);
      msg.CANID = static_cast<std::uint32_t>(0x100 + m);
      msg.DLC = 8;
      auto& entry = fx::message_entry(sel->messages, static_cast<std::uint8_t>(bus), msg);
      for (int s = 0; s < kSignalsPerMessage; ++s) {
        dm::DbcSignal sig;
        sig.Name = msg.Name + "_S" + std::to_string(s);
        sig.StartBit = static_cast<std::uint16_t>(8 * s);
        sig.BitCount = 8;
        sig.Conversion.Type = dm::ConversionType::Formula;
        sig.Conversion.Formula = dm::linear_formula(0.5, -10.0);
        fx::add_message_channels(entry, sig);
      }
    }
  }
  return sel;
}

}  // namespace bench_export_log
