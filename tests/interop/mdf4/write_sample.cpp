// Writes sample MF4 files for the independent checker, and beside each the
// CAN data frames it wrote, one line per frame:
//   <time stamp> <bus> <dlc> <data length> <identifier hex> <flags> <64 data bytes hex>
//
// Usage: mdf4_write_sample <output folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "fenwyr_files/export/cancel.hpp"
#include "mdf4/io/builder.hpp"
#include "mdf4/io/logger.hpp"

namespace fx = fenwyr_files::export_;
using namespace mdf4::io::builder;
using namespace mdf4::io::logger;

namespace {

bool write_one(const std::filesystem::path& path, bool compress, bool compatible) {
  Mdf4Builder b;
  b.data_block_limit = 4096;  // small, so that the groups get many data blocks
  b.compress = compress;
  b.compatible_layout = compatible;
  b.timestamp_precision = 10;
  b.timestamp_bytes = 8;

  std::vector<SignalChannel> signals(2);
  signals[0].channel_id = 0x0123;
  signals[0].name = "Speed";
  signals[0].factor = 0.1;
  signals[0].bit_count = 16;
  signals[0].conversion = 1;
  signals[0].unit = "km/h";
  signals[1].channel_id = 0x0124;
  signals[1].name = "Level";
  signals[1].bit_count = 12;  // 12-bit value: its group must hold two bytes

  SelectionLayout sel;
  MessageLayout msg;
  msg.name = "EngineData";
  msg.bus = 1;
  msg.length = 8;
  LayoutSignal rpm;
  rpm.name = "Rpm";
  rpm.start_bit = 7;
  rpm.bit_count = 16;
  rpm.byte_order = 1;
  rpm.unit = "rpm";
  msg.signals.push_back(rpm);
  sel.messages.push_back(msg);

  if (!build(b, 1'700'000'000'000, signals, &sel)) return false;
  auto out = fx::create_cancellable_writer(path, fx::ExportCancel());
  if (!out) return false;
  auto w = LoggerWriter::start(std::move(b), std::move(*out), signals, {});
  if (!w) {
    std::fprintf(stderr, "start: %s\n", w.error().text().c_str());
    return false;
  }

  std::ofstream expected(path.string() + ".expected");
  auto keep_time = [](const BusRecord& r) { return r.timestamp; };
  for (std::uint32_t k = 0; k < 1500; ++k) {
    BusRecord r;
    r.record_id = kCanDataFrameId;
    r.timestamp = 1000 + 37ull * k;
    r.kind = 1;
    r.b0 = static_cast<std::uint8_t>(1 + k % 2);
    bool fd = k % 5 == 0;
    r.b1 = static_cast<std::uint8_t>(fd ? 13 : k % 9);
    r.b2 = static_cast<std::uint8_t>(fd ? 32 : k % 9);
    r.identifier = k % 3 == 0 ? 0x18FEF100u + k : 0x100u + (k % 0x700);
    r.b3 = static_cast<std::uint8_t>((k % 3 == 0 ? 1 : 0) | (fd ? 0x0C : 0) | (k % 7 == 0 ? 0x10 : 0));
    r.payload.assign(64, 0);
    for (std::uint32_t i = 0; i < r.b2; ++i) r.payload[i] = static_cast<std::uint8_t>(k * 31 + i);
    std::string hex;
    for (auto byte : r.payload) hex += fmt::format("{:02x}", byte);
    expected << fmt::format("{} {} {} {} {:x} {} {}\n", r.timestamp, r.b0, r.b1, r.b2, r.identifier, r.b3, hex);
    if (!w->write_record(r, keep_time)) return false;

    if (k % 50 == 0) {
      BusRecord e;
      e.record_id = kCanErrorFrameId;
      e.timestamp = r.timestamp + 1;
      e.kind = 2;
      e.b0 = 1;
      e.b2 = 3;
      e.b3 = static_cast<std::uint8_t>(k / 50);
      if (!w->write_record(e, keep_time)) return false;
    }
    if (k % 10 == 0) {
      BusRecord v;
      v.record_id = 0x0124;
      v.timestamp = r.timestamp + 2;
      v.payload = {static_cast<std::uint8_t>(k), 0x0F};
      if (!w->write_record(v, keep_time)) return false;
    }
  }
  auto done = std::move(*w).finish();
  if (!done) {
    std::fprintf(stderr, "finish: %s\n", done.error().text().c_str());
    return false;
  }
  return done->commit().has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  bool ok = write_one(dir / "plain.mf4", false, true) && write_one(dir / "compressed.mf4", true, true) &&
            write_one(dir / "record_ids.mf4", false, false);
  return ok ? 0 : 1;
}
