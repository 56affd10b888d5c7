#include "fenwyr_files/blf_records.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "blf_records_fixture.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd/reader.hpp"
#include "zvd/zvd.hpp"

namespace fenwyr_files::blf {
namespace {

namespace fx = blf_records_fixture;
using fx::Bytes;

zvd::reader::ZvdReader open_log(Bytes bytes) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(bytes)),
                                         "log_20261216_134530", true);
  EXPECT_TRUE(reader) << (reader ? std::string() : reader.error().text());
  if (!reader) throw std::runtime_error("fixture log does not open");
  return std::move(*reader);
}

struct Events {
  std::vector<export_::ProgressEvent> all;
  export_::ExportProgress reporter() {
    return export_::ExportProgress([this](const export_::ProgressEvent& e) { all.push_back(e); });
  }
};

// Exports through a cancellable writer into a file, commits it and reads
// the objects back.
fx::BlfFile export_file(const zvd::reader::ZvdReader& reader, bool legacy, Events* events = nullptr) {
  testkit::TempDir dir;
  const auto target = dir / "out.blf";
  auto stream = export_::create_cancellable_writer(target, export_::ExportCancel());
  EXPECT_TRUE(stream);
  auto done = write_blf(reader, std::move(*stream), legacy, events ? events->reporter() : export_::ExportProgress());
  EXPECT_TRUE(done) << (done ? std::string() : done.error().text());
  if (!done) return {};
  EXPECT_TRUE(done->commit());
  const std::string s = testkit::TempDir::read(target);
  const Bytes file(s.begin(), s.end());
  fx::BlfFile blf = fx::read_blf(file);
  EXPECT_EQ(blf.file_size, file.size());
  return blf;
}

std::uint64_t u(const Bytes& b, std::size_t at, int n) { return fx::le(b, at, n); }
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
Bytes padded(Bytes b, std::size_t n) {
  b.resize(n, 0);
  return b;
}

constexpr std::uint64_t kMs = 1'000'000;

TEST(BlfRecords, SampleLogBecomesOneObjectPerFrame) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy mode" : "default");
    const auto reader = open_log(fx::sample_log());
    Events events;
    const fx::BlfFile blf = export_file(reader, legacy, &events);

    // Written: five CAN/CAN FD frames, two CAN errors from one record, a LIN
    // message, a LIN checksum error, a LIN send error and the last CAN frame.
    // Passed over: the LIN frame with only flag bit 1, the ADC sample, the
    // trigger event.
    const std::vector<std::uint32_t> types = {1, 1, 101, 101, 1, 73, 73, 57, 12, 15, 1};
    const std::vector<std::uint64_t> times = {0,      1 * kMs, 5 * kMs / 2, 3 * kMs, 4 * kMs, 5 * kMs,
                                              5 * kMs, 6 * kMs, 7 * kMs,     8 * kMs, 12 * kMs};
    ASSERT_EQ(blf.objects.size(), types.size());
    EXPECT_EQ(blf.count, types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(blf.objects[i].type, types[i]) << i;
      EXPECT_EQ(blf.objects[i].time_ns, times[i]) << i;
    }
    // Header: start from the log's name, last object 12 ms later.
    EXPECT_EQ(blf.start, (std::array<std::uint16_t, 8>{2026, 12, 3, 16, 13, 45, 30, 0}));
    EXPECT_EQ(blf.last, (std::array<std::uint16_t, 8>{2026, 12, 3, 16, 13, 45, 30, 12}));

    const auto& o = blf.objects;
    // Classic CAN on bus 0 and bus 2 (channels 1 and 3).
    EXPECT_EQ(u(o[0].body, 0, 2), 1u);
    EXPECT_EQ(u(o[0].body, 2, 1), 0u);
    EXPECT_EQ(u(o[0].body, 3, 1), 2u);
    EXPECT_EQ(u(o[0].body, 4, 4), 0x123u);
    EXPECT_EQ(slice(o[0].body, 8, 8), padded({0x01, 0x02}, 8));
    EXPECT_EQ(u(o[1].body, 0, 2), 3u);
    EXPECT_EQ(u(o[1].body, 2, 1), 1u) << "transmitted";
    EXPECT_EQ(u(o[1].body, 4, 4), 0x98FEF100u) << "extended";
    EXPECT_EQ(slice(o[1].body, 8, 8), (Bytes{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87}));
    // CAN FD: 12 bytes with bit-rate switch; 5 bytes sent (a 77-byte object).
    EXPECT_EQ(u(o[2].body, 0, 1), 1u);
    EXPECT_EQ(u(o[2].body, 1, 1), 9u);
    EXPECT_EQ(u(o[2].body, 2, 1), 12u);
    EXPECT_EQ(u(o[2].body, 4, 4), 0x456u);
    EXPECT_EQ(u(o[2].body, 12, 4), 0x3000u);
    EXPECT_EQ(o[2].body.size(), 40u + 12u);
    EXPECT_EQ(o[3].body.size(), 45u);
    EXPECT_EQ(u(o[3].body, 0, 1), 3u);
    EXPECT_EQ(u(o[3].body, 12, 4), 0x1000u);
    EXPECT_EQ(u(o[3].body, 34, 1), 1u);
    EXPECT_EQ(slice(o[3].body, 40, 5), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x42}));
    EXPECT_EQ(o[3].padding, legacy ? 0u : 1u);
    // The remote frame keeps its remote flag.
    EXPECT_EQ(u(o[4].body, 2, 1), 0x80u);
    EXPECT_EQ(u(o[4].body, 3, 1), 0u);
    // CAN errors: CRC (4) then form (1) on channel 1; the record's flag bit 1
    // is set, so the direction value is 0 unless in legacy mode.
    EXPECT_EQ(u(o[5].body, 0, 2), 1u);
    EXPECT_EQ(u(o[5].body, 8, 1), legacy ? 0x84u : 0xC4u);
    EXPECT_EQ(u(o[5].body, 20, 2), legacy ? (0x84u << 6 | 0x20u) : (0xC4u << 6));
    EXPECT_EQ(u(o[6].body, 8, 1), legacy ? 0x81u : 0xC1u);
    // LIN message on bus 1 (channel 2).
    EXPECT_EQ(o[7].version, legacy ? 0u : 1u);
    EXPECT_EQ(u(o[7].body, 0, 8), 6 * kMs);
    EXPECT_EQ(u(o[7].body, 12, 2), 2u);
    EXPECT_EQ(u(o[7].body, 34, 2), legacy ? 0x21u : 0u);
    EXPECT_EQ(u(o[7].body, 37, 1), 0x21u);
    EXPECT_EQ(u(o[7].body, 38, 1), 3u);
    EXPECT_EQ(u(o[7].body, 39, 1), legacy ? 0u : 0xFFu);
    EXPECT_EQ(slice(o[7].body, 112, 8), padded({0x11, 0x22, 0x33}, 8));
    // LIN checksum error and send error.
    EXPECT_EQ(u(o[8].body, 0, 2), 2u);
    EXPECT_EQ(u(o[8].body, 2, 1), 0x22u);
    EXPECT_EQ(u(o[8].body, 3, 1), 2u);
    EXPECT_EQ(slice(o[8].body, 4, 8), padded({0x44, 0x55}, 8));
    EXPECT_EQ(u(o[9].body, 0, 2), 2u);
    EXPECT_EQ(u(o[9].body, 2, 1), 0x23u);
    EXPECT_EQ(u(o[10].body, 4, 4), 0x9FFFFFFFu);

    // Progress: 0, the stage, per sector, 100.
    ASSERT_GE(events.all.size(), 4u);
    EXPECT_EQ(std::get<export_::Percent>(events.all[0]).value, 0);
    EXPECT_EQ(std::get<export_::Stage>(events.all[1]).text, "Processing trace data...");
    EXPECT_EQ(std::get<export_::Percent>(events.all.back()).value, 100);
  }
}

TEST(BlfRecords, LogWithoutRecordsIsTheHeaderAlone) {
  const auto reader = open_log(fx::log_bytes(fx::sample_config(), {}));
  const fx::BlfFile blf = export_file(reader, false);
  EXPECT_EQ(blf.file_size, 144u);
  EXPECT_EQ(blf.uncompressed, 144u);
  EXPECT_EQ(blf.count, 0u);
  EXPECT_EQ(blf.start, blf.last);
}

// Counts of one UID wrap from near the top of the 32-bit counter to small
// values; a second UID only records after the wrap.
TEST(BlfRecords, CounterRolloverAddsOneSpan) {
  const std::vector<Bytes> records = {
      fx::can(fx::kCanMessage0, 0xFFFFFF00, 0x100, 0, {1}),
      fx::can(fx::kCanMessage0, 0x00000200, 0x101, 0, {2}),
      fx::can(fx::kCanMessage2, 0x00000180, 0x102, 0, {3}),
      fx::can(fx::kCanMessage0, 0x000001F0, 0x103, 0, {4}),
      fx::can(fx::kCanMessage0, 0x00000300, 0x104, 0, {5}),
  };
  const auto reader = open_log(fx::log_bytes(fx::sample_config(), records));
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy mode" : "default");
    const fx::BlfFile blf = export_file(reader, legacy);
    ASSERT_EQ(blf.objects.size(), 5u);
    // One count is 10 us, counted from the first frame. The wrapped frames
    // lie 0x300 and 0x280 counts after it; a small step back (0x10 counts)
    // is a rollover only in legacy mode.
    const std::uint64_t span_ns = 10ull * 1000 * (std::uint64_t{1} << 32);
    const std::vector<std::uint64_t> counts = {0, 0x300, 0x280, 0x2F0, 0x400};
    for (std::size_t i = 0; i < counts.size(); ++i) {
      std::uint64_t want = counts[i] * 10'000;
      if (legacy && i >= 3) want += span_ns;
      EXPECT_NEAR(static_cast<double>(blf.objects[i].time_ns), static_cast<double>(want), 1000.0) << i;
    }
  }
}

// A log whose first data sector is the trigger sector of a pre-buffer
// chain: its recorded count, not the first frame's, is where times start.
TEST(BlfRecords, TriggerSectorFirstSetsTheStart) {
  auto config = fx::sample_config();
  auto area = zvd::zvd::encode_config(config, false);
  ASSERT_TRUE(area);
  const auto first_sector = static_cast<std::uint32_t>(area->size() / 512);
  Bytes words;
  for (std::uint32_t w : {900u, first_sector + 1, 0u, 0u, 0u, 0u, 0u, 0u}) fx::put_u32(words, w);
  const std::vector<Bytes> records = {
      fx::record(fx::kTrigger, words, {}),
      fx::can(fx::kCanMessage0, 1000, 0x100, 0, {1}),
      fx::can(fx::kCanMessage0, 1100, 0x101, 0, {2}),
  };
  const auto reader = open_log(fx::log_bytes(fx::sample_config(), records));
  ASSERT_FALSE(reader.main_chain.links.empty());
  EXPECT_EQ(chain_start_count(reader, false), 900u);
  const fx::BlfFile blf = export_file(reader, false);
  ASSERT_EQ(blf.objects.size(), 2u);
  EXPECT_NEAR(static_cast<double>(blf.objects[0].time_ns), 100 * 10'000.0, 1000.0);
  EXPECT_NEAR(static_cast<double>(blf.objects[1].time_ns), 200 * 10'000.0, 1000.0);
}

TEST(BlfRecords, DamageOfTheRecordPassIsReported) {
  Bytes log = fx::sample_log();
  Bytes bad(512, 0);
  bad[0] = 0xFF;  // used length 767: more than a sector holds
  bad[1] = 0x02;
  log.insert(log.end(), bad.begin(), bad.end());
  const auto reader = open_log(log);
  testkit::TempDir dir;
  auto stream = export_::create_cancellable_writer(dir / "out.blf", export_::ExportCancel());
  ASSERT_TRUE(stream);
  zvd::reader::ReadStats stats;
  auto done = write_blf(reader, std::move(*stream), false, {}, &stats);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(stats.empty, 1u);
  ASSERT_TRUE(done->commit());
  const std::string s = testkit::TempDir::read(dir / "out.blf");
  EXPECT_EQ(fx::read_blf(Bytes(s.begin(), s.end())).objects.size(), 11u) << "the good sector's frames stay";
}

TEST(BlfRecords, ChainStartCount) {
  zvd::reader::ZvdReader r;
  r.data_start = 1024;  // first data sector 2
  r.timeline.start_a = 111;
  r.timeline.start_b = 222;
  auto link = [](std::uint32_t count, std::uint32_t next) {
    zvd::reader::PrebufferLink l;
    l.words[0] = count;
    l.words[1] = next;
    return l;
  };
  EXPECT_EQ(chain_start_count(r, false), 222u) << "no chain: the wrap start";
  EXPECT_EQ(chain_start_count(r, true), 111u);
  r.main_chain.links = {link(5000, 3)};
  EXPECT_EQ(chain_start_count(r, false), 5000u) << "a trigger sector first in the data";
  EXPECT_EQ(chain_start_count(r, true), 5000u);
  r.main_chain.links = {link(0, 3)};
  EXPECT_EQ(chain_start_count(r, false), 222u) << "a count of 0 is no start";
  r.main_chain.links = {link(5000, 4)};
  EXPECT_EQ(chain_start_count(r, true), 111u) << "the chain starts further on";
  r.repaired_chain = zvd::reader::PrebufferChain{};
  r.repaired_chain->links = {link(7000, 3)};
  EXPECT_EQ(chain_start_count(r, false), 7000u) << "the repaired chain is what strict reading follows";
  EXPECT_EQ(chain_start_count(r, true), 111u) << "legacy reading follows the main chain";
}

TEST(BlfRecords, BusFramesOfTraceRows) {
  zvd::trace::TraceRow row;
  zvd::trace::CanFrameRow c;
  c.length = 300;  // an assembled message far beyond any CAN object
  c.data.assign(300, 0xAA);
  row.row = c;
  auto f = bus_frame(row);
  ASSERT_TRUE(f);
  EXPECT_EQ(std::get<CanFrame>(*f).length, 255u) << "saturated, not wrapped to 44";
  FrameEncoder enc(true);
  EXPECT_TRUE(enc.encode(*f, 0).empty()) << "no classic object for it";

  zvd::trace::LinFrameRow l;
  l.no_response = true;
  row.row = l;
  f = bus_frame(row);
  ASSERT_TRUE(f);
  EXPECT_TRUE(std::get<LinFrame>(*f).second_error);
  EXPECT_FALSE(std::get<LinFrame>(*f).no_response);

  row.row = zvd::trace::TriggerEventRow{"Start", 1};
  EXPECT_FALSE(bus_frame(row));
  row.row = zvd::trace::SignalValueRow{"Speed", 1.0};
  EXPECT_FALSE(bus_frame(row));
}

TEST(BlfRecords, CancelledExportLeavesNoFile) {
  const auto reader = open_log(fx::sample_log());
  for (const bool before : {true, false}) {
    testkit::TempDir dir;
    const auto target = dir / "out.blf";
    export_::ExportCancel cancel;
    if (before) cancel.set();
    auto stream = export_::create_cancellable_writer(target, cancel);
    ASSERT_TRUE(stream);
    // Otherwise the flag is set at the end of the records, before the last
    // container and the header go out.
    const export_::ExportProgress progress([&](const export_::ProgressEvent& e) {
      if (const auto* p = std::get_if<export_::Percent>(&e); p && p->value == 100) cancel.set();
    });
    auto done = write_blf(reader, std::move(*stream), false, progress);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().is_cancelled());
    EXPECT_EQ(done.error().text(), "Export cancelled");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(BlfRecords, ErrorTexts) {
  const auto out = BlfExportError::output(export_::IoError::cancelled());
  EXPECT_TRUE(out.is_cancelled());
  EXPECT_EQ(out.text(), "Export cancelled");
  const auto log = BlfExportError::log(zvd::reader::IoError{zvd::reader::IoKind::InvalidData, "cyclic ZVD pre-buffer chain"});
  EXPECT_FALSE(log.is_cancelled());
  ASSERT_NE(log.log_error(), nullptr);
  EXPECT_EQ(log.text(), "cyclic ZVD pre-buffer chain");
}

}  // namespace
}  // namespace fenwyr_files::blf
