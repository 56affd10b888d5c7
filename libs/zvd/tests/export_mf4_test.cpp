#include "zvd/export_mf4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "export_fixture.hpp"
#include "mf4_read.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace {

namespace fx = fenwyr_files::export_;
namespace ef = export_fixture;
using zvd::export_::mf4::write_mf4;

fx::ExportOptions plain_options() {
  fx::ExportOptions o;
  o.use_mf4_compression = false;
  return o;
}

// Runs the export into a file and reads it back.
struct Export {
  testkit::TempDir dir;
  std::expected<mf4_read::File, zvd::zvd::ZvdExportError> run(const zvd::reader::ZvdReader& reader,
                                                              const fx::ExportOptions& options,
                                                              const fx::ExportProgress& progress = {}) {
    const auto path = dir / "out.mf4";
    auto out = fx::create_cancellable_writer(path, options.cancel);
    EXPECT_TRUE(out.has_value());
    auto done = write_mf4(reader, std::move(*out), options, progress);
    if (!done) return std::unexpected(done.error());
    EXPECT_TRUE(done->commit().has_value());
    return mf4_read::File(testkit::TempDir::read(path));
  }
  // Only the bus signals of a selection, no logger blocks.
  std::expected<mf4_read::File, zvd::zvd::ZvdExportError> run_selection(
      const zvd::reader::ZvdReader& reader, std::shared_ptr<fx::ExportSelection> selection) {
    auto options = plain_options();
    options.block_uids = std::vector<std::uint16_t>{};
    options.selection = std::move(selection);
    return run(reader, options);
  }
};

const mf4_read::Channel& channel(const mf4_read::Group& g, const std::string& name) {
  for (const auto& c : g.channels) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no channel " + name);
}

TEST(WriteMf4, LoggerSignalSpeed) {
  auto reader = ef::open(ef::config(), {ef::speed_sample(1000, 250), ef::speed_sample(1500, 260)});
  Export e;
  auto file = e.run(reader, plain_options());
  ASSERT_TRUE(file.has_value()) << file.error().text();
  const auto& g = file->group("Speed");
  EXPECT_EQ(g.record_id, 0x0123u);
  EXPECT_EQ(g.record_id_size, 0u);
  EXPECT_EQ(g.data_bytes, 10u);
  const auto& master = channel(g, "Timestamp");
  EXPECT_EQ(master.type, 2);
  const auto& speed = channel(g, "Speed");
  EXPECT_EQ(speed.data_type, 0);
  EXPECT_EQ(speed.byte_offset, 8u);
  EXPECT_EQ(speed.bit_count, 16u);
  EXPECT_EQ(speed.cc_type, 1);
  ASSERT_EQ(speed.cc_values.size(), 2u);
  EXPECT_EQ(speed.cc_values[0], 0.0);
  EXPECT_NEAR(speed.cc_values[1], 0.1, 1e-7);
  ASSERT_EQ(g.records.size(), 2u);
  // Ticks since the log's first time stamp, then the raw value bytes.
  EXPECT_EQ(mf4_read::u64_at(g.records[0], 0), 0u);
  EXPECT_EQ(mf4_read::u64_at(g.records[1], 0), 500u);
  EXPECT_EQ(g.records[1][8], 260 & 0xFF);
  EXPECT_EQ(g.records[1][9], 260 >> 8);
  // The time conversion gives seconds (10 us ticks).
  const auto& cc = master.cc_values;
  ASSERT_EQ(cc.size(), 2u);
  EXPECT_NEAR(cc[1], 1e-5, 1e-18);
}

TEST(WriteMf4, TwelveBitLinValuesCarryTwoPayloadBytes) {
  // Bits 4..15 of 30 12 hold 0x123.
  const std::uint8_t raw[] = {0x30, 0x12, 0xEE, 0xFF};
  auto reader = ef::open(ef::config(), {testkit::sample_record(ef::kLinSignal, 1000, raw)});
  Export e;
  auto file = e.run(reader, plain_options());
  ASSERT_TRUE(file.has_value()) << file.error().text();
  const auto& g = file->group("LinLevel");
  EXPECT_EQ(g.data_bytes, 10u);
  const auto& c = channel(g, "LinLevel");
  EXPECT_EQ(c.bit_count, 12u);
  EXPECT_EQ(c.data_type, 0);  // little endian from bit 0
  ASSERT_EQ(g.records.size(), 1u);
  EXPECT_EQ(g.records[0][8], 0x23);
  EXPECT_EQ(g.records[0][9], 0x01);
}

TEST(WriteMf4, UnusableLinSignalFailsBeforeAnythingIsWritten) {
  for (std::uint8_t bits : {std::uint8_t{0}, std::uint8_t{65}}) {
    ef::Options o;
    o.lin_bits = bits;
    auto reader = ef::open(ef::config(o), {testkit::sample_f32(ef::kAdc, 1, 1.0f)});
    Export e;
    auto file = e.run(reader, plain_options());
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().text(), "a block has no usable data descriptor (uid 30)") << int(bits);
  }
}

TEST(WriteMf4, VehicleImuGroups) {
  ef::Options o;
  o.imu = true;
  auto reader = ef::open(ef::config(o), {
                                            testkit::sample_f32(ef::kAccel[0], 1000, 1.0f),
                                            testkit::sample_f32(ef::kAccel[1], 1010, 0.0f),
                                            testkit::sample_f32(ef::kAccel[2], 1020, 0.5f),
                                            testkit::sample_f32(ef::kGyro[0], 1030, 0.0f),
                                            testkit::sample_f32(ef::kGyro[1], 1040, 2.0f),
                                            testkit::sample_f32(ef::kGyro[2], 1050, 3.0f),
                                        });
  Export e;
  auto file = e.run(reader, plain_options());
  ASSERT_TRUE(file.has_value()) << file.error().text();
  const char* names[6] = {"Vehicle Accel X", "Vehicle Accel Y", "Vehicle Accel Z",
                          "Vehicle Gyro X",  "Vehicle Gyro Y",  "Vehicle Gyro Z"};
  // Yaw 90: (1, 0, 0.5) -> (0, 1, 0.5); (0, 2, 3) -> (-2, 0, 3).
  const double want[6] = {0.0, 1.0, 0.5, -2.0, 0.0, 3.0};
  const std::uint64_t when[6] = {20, 20, 20, 50, 50, 50};
  for (int k = 0; k < 6; ++k) {
    const auto& g = file->group(names[k]);
    EXPECT_EQ(g.record_id, 0x7F00u + k);
    EXPECT_EQ(channel(g, names[k]).data_type, 4);  // IEEE little endian
    EXPECT_EQ(channel(g, names[k]).bit_count, 64u);
    ASSERT_EQ(g.records.size(), 1u) << names[k];
    EXPECT_EQ(mf4_read::u64_at(g.records[0], 0), when[k]);
    EXPECT_NEAR(mf4_read::f64_at(g.records[0], 8), want[k], 1e-12) << names[k];
  }
}

TEST(WriteMf4, NoImuChannelSelectedMeansNoVehicleGroups) {
  ef::Options o;
  o.imu = true;
  auto reader = ef::open(ef::config(o), {testkit::sample_f32(ef::kAccel[0], 1000, 1.0f)});
  auto options = plain_options();
  options.block_uids = std::vector<std::uint16_t>{ef::kAdc};
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value());
  for (const auto& [name, g] : file->groups) EXPECT_EQ(name.find("Vehicle"), std::string::npos) << name;
}

TEST(WriteMf4, HeaderGivesBackTheLocalStartTime) {
  // The log's name holds its local start; the header keeps the UTC instant
  // and the zone's offsets at it, which add up to the local time again.
  struct Case {
    const char* zone;
    const char* name;
    std::int64_t utc_s;
    std::int16_t tz;
    std::int16_t dst;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Trip_1234567_20240305_101530", 1'709'630'130, 60, 0},
      {"Europe/Berlin", "Trip_1234567_20240705_101530", 1'720'167'330, 60, 60},
      {"UTC", "Trip_1234567_20240705_101530", 1'720'174'530, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.name);
    testkit::ZoneGuard zone(c.zone);
    auto reader = ef::open(ef::config(), {ef::speed_sample(1000, 250)}, c.name);
    Export e;
    auto file = e.run(reader, plain_options());
    ASSERT_TRUE(file.has_value()) << file.error().text();
    EXPECT_EQ(file->header.start_ns, static_cast<std::uint64_t>(c.utc_s) * 1'000'000'000u);
    EXPECT_EQ(file->header.tz_offset_min, c.tz);
    EXPECT_EQ(file->header.dst_offset_min, c.dst);
    EXPECT_EQ(file->header.time_flags, 2);  // offsets valid
  }
}

TEST(WriteMf4, BusTrafficWithoutDatabases) {
  auto reader = ef::open(ef::config(), {
                                           testkit::can_record(ef::kCanMsg, 1000, 0x123, 0, {1, 2, 3}),
                                           testkit::can_record(ef::kCanMsg, 1100, 0x124, 0, {4}),
                                       });
  auto options = plain_options();
  options.block_uids = std::vector<std::uint16_t>{};
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value());
  const auto& can = file->group("CAN_DataFrame");
  ASSERT_EQ(can.records.size(), 2u);
  // Groups without records are not in the file; no logger signal groups.
  EXPECT_EQ(file->groups.size(), 1u);
}

// Two buses whose records reach the log in runs, each run's stamps lying
// between the other bus's: the frame group and each bus's message group
// come out in time order, frames with equal stamps in log order, over block
// cuts too (a small block limit), also when a run is far longer than what a
// group holds back for late records.
TEST(WriteMf4, FramesOfTwoBusesComeOutInTimeOrder) {
  constexpr std::uint16_t kSecondIf = 3;
  constexpr std::uint16_t kSecondMsg = 4;
  struct Case {
    const char* name;
    std::uint64_t block_limit;
    int run;     // frames of one bus in a row
    int frames;  // per bus
  };
  const Case cases[] = {
      {"one block", 1'048'576, 25, 200},
      {"blocks of 11 frames", 800, 3, 60},
      {"runs of 40 in blocks of 11", 800, 40, 200},
      {"runs of 90 in blocks of 41", 3'200, 90, 400},
      {"runs of 9000 in 1 MB blocks", 1'048'576, 9'000, 27'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = ef::config();
    testkit::zvd_config::can_interface(cfg, kSecondIf, 1);
    testkit::zvd_config::can_message(cfg, kSecondMsg, kSecondIf);
    // Bus 1 at 0, 10, 20, ... ticks; bus 2 at 5, 15, ... and on every
    // fourth frame at the very stamp of a bus 1 frame. The identifier is
    // the frame's place in the log; the first data byte tells the buses
    // apart in the message groups.
    struct Sent {
      std::uint32_t time;
      std::uint32_t id;
      int bus;
    };
    std::vector<Sent> sent;
    std::vector<testkit::LogBytes> records;
    for (int first = 0; first < c.frames; first += c.run) {
      for (int bus = 0; bus < 2; ++bus) {
        for (int k = first; k < first + c.run && k < c.frames; ++k) {
          const auto time = static_cast<std::uint32_t>(1000 + 10 * k + (bus == 1 && k % 4 != 0 ? 5 : 0));
          const auto id = static_cast<std::uint32_t>(sent.size());
          sent.push_back({time, id, bus});
          const std::uint8_t d[4] = {static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(id),
                                     static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id >> 16)};
          records.push_back(testkit::can_record(bus == 0 ? ef::kCanMsg : kSecondMsg, time, 0x300, 0, d));
        }
      }
    }
    // The frames' own identifier stays 0x300 so that one message of each
    // bus decodes them; the log place is in the data bytes.
    auto sel = std::make_shared<fx::ExportSelection>();
    for (std::uint8_t bus = 0; bus < 2; ++bus) {
      auto msg = ef::message(bus == 0 ? "First" : "Second", 0x300, ef::dm::DbcMsgType::Standard, 4);
      fx::add_message_channels(fx::message_entry(sel->messages, bus, msg), ef::signal("Place", 8, 24));
    }
    auto reader = ef::open(cfg, records);
    auto options = plain_options();
    options.block_uids = std::vector<std::uint16_t>{};
    options.mf4_block_limit = c.block_limit;
    options.selection = sel;
    Export e;
    auto file = e.run(reader, options);
    ASSERT_TRUE(file.has_value()) << file.error().text();
    std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.time < b.time; });
    const std::uint64_t origin = sent.front().time;

    // Every group: (time since the first frame, log place) as the log's
    // records sorted by time give them.
    struct Check {
      const char* group;
      int bus;  // -1: both
      std::size_t place_at;
      std::size_t record_size;
    };
    const std::size_t frame_data = channel(file->group("CAN_DataFrame"), "CAN_DataFrame.DataBytes").byte_offset;
    const Check checks[] = {
        {"CAN_DataFrame", -1, frame_data + 1, 80}, {"First", 0, 8 + 1, 12}, {"Second", 1, 8 + 1, 12}};
    std::vector<std::uint64_t> frame_times;
    for (const Check& k : checks) {
      SCOPED_TRACE(k.group);
      const mf4_read::Group* g = nullptr;
      for (const auto& [name, group] : file->groups) {
        if (name.find(k.group) != std::string::npos) g = &group;
      }
      ASSERT_NE(g, nullptr);
      std::vector<Sent> want;
      for (const Sent& x : sent) {
        if (k.bus < 0 || x.bus == k.bus) want.push_back(x);
      }
      ASSERT_EQ(g->records.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& r = g->records[i];
        ASSERT_EQ(r.size(), k.record_size);
        const std::uint32_t place = r[k.place_at] | (r[k.place_at + 1] << 8) | (r[k.place_at + 2] << 16);
        ASSERT_EQ(place, want[i].id) << "record " << i;
        ASSERT_EQ(mf4_read::u64_at(r, 0), want[i].time - origin) << "record " << i;
        if (k.bus < 0) frame_times.push_back(mf4_read::u64_at(r, 0));
      }
    }
    // A reader that looks up a stretch of time by bisection finds exactly
    // the frames of that stretch: the first 10 ms (1000 ticks of 10 us).
    const auto from = std::lower_bound(frame_times.begin(), frame_times.end(), 0u);
    const auto to = std::upper_bound(frame_times.begin(), frame_times.end(), 1000u);
    const auto in_stretch =
        std::count_if(sent.begin(), sent.end(), [&](const Sent& x) { return x.time - origin <= 1000; });
    EXPECT_EQ(to - from, in_stretch);
  }
}

// A remote frame keeps what it is: it goes to the remote-frame group (no
// data bytes), and neither group shows its remote bit as SRR.
TEST(WriteMf4, RemoteFramesHaveTheirOwnGroup) {
  auto reader = ef::open(ef::config(), {
                                           testkit::can_record(ef::kCanMsg, 1000, 0x123, 0, {1, 2, 3}),
                                           testkit::can_record(ef::kCanMsg, 1100, 0x7FF, 0x02, {}),
                                           testkit::can_record(ef::kCanMsg, 1200, 0x124, 0, {4}),
                                       });
  auto options = plain_options();
  options.block_uids = std::vector<std::uint16_t>{};
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value());
  auto u32_at = [](const std::vector<std::uint8_t>& r, std::size_t at) {
    return static_cast<std::uint32_t>(r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (r[at + 3] << 24));
  };
  struct Case {
    const char* group;
    std::vector<std::uint32_t> ids;
  } cases[] = {{"CAN_DataFrame", {0x123, 0x124}}, {"CAN_RemoteFrame", {0x7FF}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const auto& g = file->group(c.group);
    const auto& id = channel(g, std::string(c.group) + ".ID");
    const auto& srr = channel(g, std::string(c.group) + ".SRR");
    std::vector<std::uint32_t> ids;
    for (const auto& r : g.records) {
      ids.push_back(u32_at(r, id.byte_offset));
      EXPECT_EQ(r[srr.byte_offset] & 0x02, 0) << "remote bit shown as SRR";
    }
    EXPECT_EQ(ids, c.ids);
  }
  for (const auto& c : file->group("CAN_RemoteFrame").channels) {
    EXPECT_EQ(c.name.find("DataBytes"), std::string::npos);
  }
}

TEST(WriteMf4, MessageAndMultiplexorGroups) {
  auto mux = ef::signal("Mux", 0, 8);
  mux.Type = ef::dm::DbcSignalType::Mode;
  auto a = ef::signal("A", 8, 8);
  a.Type = ef::dm::DbcSignalType::ModeDependent;
  a.Mode = 1;
  auto b = ef::signal("B", 8, 8);
  b.Type = ef::dm::DbcSignalType::ModeDependent;
  b.Mode = 2;
  auto sel = std::make_shared<fx::ExportSelection>();
  auto& entry = fx::message_entry(sel->messages, 0, ef::message("Muxed", 0x200, ef::dm::DbcMsgType::Standard, 2));
  for (auto& s : {mux, a, b}) fx::add_message_channels(entry, s);
  fx::add_message_channels(fx::message_entry(sel->messages, 0, ef::message("Engine", 0x100)),
                           ef::signal("RPM", 0, 16, 0.25));
  auto reader = ef::open(ef::config(), {
                                           testkit::can_record(ef::kCanMsg, 1000, 0x200, 0, {1, 10}),
                                           testkit::can_record(ef::kCanMsg, 1010, 0x200, 0, {2, 20}),
                                           testkit::can_record(ef::kCanMsg, 1020, 0x200, 0, {3, 30}),
                                           testkit::can_record(ef::kCanMsg, 1030, 0x100, 0, {0x10, 0, 0, 0, 0, 0, 0, 0}),
                                       });
  auto options = plain_options();
  options.block_uids = std::vector<std::uint16_t>{};
  options.selection = sel;
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  std::size_t message_records = 0, mode_records = 0;
  for (const auto& [name, g] : file->groups) {
    if (name.rfind("CAN_", 0) == 0 || name.rfind("LIN_", 0) == 0) continue;
    bool has_rpm = false, has_a = false, has_b = false;
    for (const auto& c : g.channels) {
      has_rpm = has_rpm || c.name.find("RPM") != std::string::npos;
      has_a = has_a || c.name.find(".A") != std::string::npos || c.name == "A";
      has_b = has_b || c.name.find(".B") != std::string::npos || c.name == "B";
    }
    if (has_rpm) {
      ASSERT_EQ(g.records.size(), 1u) << name;
      EXPECT_EQ(g.records[0][8], 0x10);
      ++message_records;
    } else if (has_a != has_b) {
      // One mode group per multiplexor value: one record each, value 3 has none.
      ASSERT_EQ(g.records.size(), 1u) << name;
      EXPECT_EQ(g.records[0][8], has_a ? 1 : 2) << name;
      ++mode_records;
    }
  }
  EXPECT_EQ(message_records, 1u);
  EXPECT_EQ(mode_records, 2u);
}

TEST(WriteMf4, CancelBetweenBatches) {
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 400; ++i) records.push_back(testkit::sample_f32(ef::kAdc, 1000 + i, 1.0f));
  auto reader = ef::open(ef::config(), records);
  auto options = plain_options();
  options.cancel = fx::ExportCancel();
  int batches = 0;
  fx::ExportProgress progress([&](const fx::ProgressEvent& ev) {
    if (std::holds_alternative<fx::Percent>(ev) && ++batches == 3) options.cancel->set();
  });
  Export e;
  auto file = e.run(reader, options, progress);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(), "Export cancelled");
  EXPECT_FALSE(std::filesystem::exists(e.dir / "out.mf4"));
}

}  // namespace

namespace {

// An output that takes `room` bytes, then fails like a full disk, or
// (`cancel_when_full`) sets the export's cancel flag and takes the rest.
class FillingOutput final : public fx::OutputFile {
 public:
  FillingOutput(std::size_t room, std::optional<fx::ExportCancel> cancel_when_full)
      : room_(room), cancel_(std::move(cancel_when_full)) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    if (room_ >= bytes.size()) {
      room_ -= bytes.size();
      return bytes.size();
    }
    if (cancel_) {
      cancel_->set();
      return bytes.size();
    }
    return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, fx::SeekFrom) override {
    return static_cast<std::uint64_t>(offset);
  }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::size_t room_;
  std::optional<fx::ExportCancel> cancel_;
};

// A disk that fills, or a cancel that comes, while the writer's thread
// writes the blocks: the export ends with that error instead of hanging or
// reading the rest of the log, plain and compressed, on several threads.
TEST(WriteMf4, WriterFailureMidwayEndsTheExport) {
  std::vector<testkit::LogBytes> records;
  std::uint32_t noise = 12345;
  for (std::uint32_t i = 0; i < 60'000; ++i) {
    std::vector<std::uint8_t> data(8);
    for (auto& byte : data) {
      noise = noise * 1103515245u + 12345u;  // bytes that do not compress away
      byte = static_cast<std::uint8_t>(noise >> 24);
    }
    records.push_back(testkit::can_record(ef::kCanMsg, 1000 + 2 * i, 0x100 + i % 16, 0, data));
  }
  auto reader = ef::open(ef::config(), records);

  struct Case {
    const char* name;
    bool cancel;
    bool compress;
  };
  const Case cases[] = {
      {"disk full, plain", false, false},
      {"disk full, compressed", false, true},
      {"cancelled, plain", true, false},
      {"cancelled, compressed", true, true},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {2u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      auto options = plain_options();
      options.block_uids = std::vector<std::uint16_t>{};
      options.use_mf4_compression = c.compress;
      options.mf4_block_limit = 4096;
      options.threads = threads;
      options.cancel = fx::ExportCancel();
      std::int32_t percent = 0;
      fx::ExportProgress progress([&](const fx::ProgressEvent& ev) {
        if (const auto* p = std::get_if<fx::Percent>(&ev)) percent = p->value;
      });
      auto file = std::make_unique<FillingOutput>(64u << 10, c.cancel ? options.cancel : std::nullopt);
      fx::CancellableWriter out(std::move(file), options.cancel, 4096);
      auto done = write_mf4(reader, std::move(out), options, progress);
      ASSERT_FALSE(done.has_value());
      if (c.cancel) {
        EXPECT_EQ(done.error().text(), "Export cancelled");
      } else {
        const auto* io = std::get_if<fx::IoError>(&done.error().io);
        ASSERT_NE(io, nullptr) << done.error().text();
        EXPECT_EQ(io->code, std::errc::no_space_on_device) << done.error().text();
      }
      // The reading stopped soon after the writer did (64 KiB of some 5 MB).
      EXPECT_LT(percent, 50);
    }
  }
}

TEST(WriteMf4, UdsAnswerGoesToTheMessageOfItsService) {
  auto did = ef::signal("Did", 40, 8);
  did.UDS = 0x22;
  auto sel = std::make_shared<fx::ExportSelection>();
  fx::add_message_channels(fx::message_entry(sel->messages, 0, ef::message("Diag", 0x7E8)), did);
  auto reader = ef::open(ef::config(), {
      testkit::can_record(ef::kCanMsg, 1000, 0x7E0, 0x10, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}),
      testkit::can_record(ef::kCanMsg, 1010, 0x7E8, 0, {0x06, 0x62, 0xF1, 0x90, 0xAA, 0xBB, 0xCC, 0})});
  auto options = plain_options();
  options.block_uids = std::vector<std::uint16_t>{};
  options.selection = sel;
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  const mf4_read::Group* diag = nullptr;
  for (const auto& [name, g] : file->groups) {
    if (name.find("Diag") != std::string::npos) diag = &g;
  }
  ASSERT_NE(diag, nullptr);
  // Only the assembled 0x22 answer: the plain frames have no signal of mode 0.
  ASSERT_EQ(diag->records.size(), 1u);
  const std::vector<std::uint8_t> want = {0x62, 0xF1, 0x90, 0, 0, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(std::vector<std::uint8_t>(diag->records[0].begin() + 8, diag->records[0].end()), want);
  // Both raw frames are still bus traffic.
  EXPECT_EQ(file->group("CAN_DataFrame").records.size(), 2u);
}

TEST(WriteMf4, ChannelsCarryTheUnitsOfTheirSignals) {
  // Database signals keep the DBC/LDF unit, logger channels the unit their
  // block kind has (ADC: Volt, IMU: g); no unit, no unit text.
  auto sel = std::make_shared<fx::ExportSelection>();
  auto rpm = ef::signal("EngineSpeed", 0, 16, 0.25);
  rpm.Units = "rpm";
  auto gear = ef::signal("Gear", 16, 8);
  auto& entry = fx::message_entry(sel->messages, 0, ef::message("Engine", 0x100));
  fx::add_message_channels(entry, rpm);
  fx::add_message_channels(entry, gear);
  ef::window_position(sel->frames).Units = "%";
  ef::Options o;
  o.imu = true;
  auto reader = ef::open(ef::config(o), {
      testkit::can_record(ef::kCanMsg, 1000, 0x100, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
      ef::lin_record(ef::kLinMsg, 1010, 0x21, 0, {0x42, 0x43}),
      testkit::sample_f32(ef::kAdc, 1020, 1.5f),
      testkit::sample_f32(ef::kAccel[0], 1030, 0.5f),
      testkit::sample_f32(ef::kAccel[1], 1040, 0.5f),
      testkit::sample_f32(ef::kAccel[2], 1050, 0.5f),
      testkit::sample_f32(ef::kGyro[0], 1060, 0.0f),
      testkit::sample_f32(ef::kGyro[1], 1070, 2.0f),
      testkit::sample_f32(ef::kGyro[2], 1080, 3.0f),
  });
  auto options = plain_options();
  options.selection = sel;
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  struct Want {
    const char* group;
    const char* channel;
    const char* unit;
  };
  const Want wants[] = {
      {"CAN0.Engine", "EngineSpeed", "rpm"}, {"CAN0.Engine", "Gear", ""},
      {"LIN0.Window", "Position", "%"},      {"ADC 1", "ADC 1", "Volt"},
      {"CAN0.Engine", "Timestamp", "s"},     {"Vehicle Accel X", "Vehicle Accel X", "g"},
      {"Vehicle Gyro Z", "Vehicle Gyro Z", "dps"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.channel);
    EXPECT_EQ(channel(file->group(w.group), w.channel).unit, w.unit);
  }
}

// The threads only share out the work: bus frames of every kind (short
// ones included), decoded messages (a 64-byte one whose frames come short
// or empty among them), LIN frames and signals, logger and IMU values, in
// many small blocks, give the same file on any thread count, plain and
// compressed.
TEST(WriteMf4, EveryThreadCountWritesTheSameFile) {
  auto sel = std::make_shared<fx::ExportSelection>();
  auto& entry = fx::message_entry(sel->messages, 0, ef::message("Engine", 0x100));
  fx::add_message_channels(entry, ef::signal("EngineSpeed", 0, 16, 0.25));
  fx::add_message_channels(entry, ef::signal("Gear", 16, 8));
  auto& wide = fx::message_entry(sel->messages, 0, ef::message("Wide", 0x300, dbc::model::DbcMsgType::Standard, 64));
  fx::add_message_channels(wide, ef::signal("Head", 0, 8));
  ef::window_position(sel->frames);
  ef::Options o;
  o.imu = true;
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 2500; ++i) {
    const std::uint32_t t = 1000 + 40 * i;
    const auto b = static_cast<std::uint8_t>(i * 13);
    records.push_back(testkit::can_record(ef::kCanMsg, t, 0x100, i % 3 == 0 ? 0x10 : 0, {b, 2, 3, 4, 5, 6, 7, b}));
    records.push_back(testkit::can_record(ef::kCanMsg, t + 1, 0x200 + i % 5, 0, {b, 9, 9}));
    if (i % 2 == 0) {
      const std::vector<std::uint8_t> some(i % 4 == 0 ? 0 : 5, b);
      records.push_back(testkit::can_record(ef::kCanMsg, t + 1, 0x300, 0, some));
    }
    records.push_back(ef::lin_record(ef::kLinMsg, t + 2, 0x21, i % 7 == 0 ? 0x04 : 0, {b, 0x43}));
    const std::uint8_t raw[2] = {b, 0x0F};
    records.push_back(testkit::sample_record(ef::kLinSignal, t + 3, raw));
    records.push_back(ef::speed_sample(t + 4, static_cast<std::uint16_t>(i)));
    records.push_back(testkit::sample_f32(ef::kAdc, t + 5, static_cast<float>(i) / 8.0f));
    if (i % 4 == 0) {
      for (std::size_t axis = 0; axis < 3; ++axis) {
        records.push_back(testkit::sample_f32(ef::kAccel[axis], t + 6, 0.25f * static_cast<float>(axis + i % 3)));
        records.push_back(testkit::sample_f32(ef::kGyro[axis], t + 7, static_cast<float>(axis) - 1.0f));
      }
    }
  }
  auto reader = ef::open(ef::config(o), records);
  testkit::TempDir dir;
  for (const bool compress : {false, true}) {
    auto file = [&](unsigned threads) {
      auto options = plain_options();
      options.selection = sel;
      options.use_mf4_compression = compress;
      options.mf4_block_limit = 1024;
      options.threads = threads;
      const auto path = dir / "out.mf4";
      auto out = fx::create_cancellable_writer(path, std::nullopt);
      EXPECT_TRUE(out.has_value());
      auto done = write_mf4(reader, std::move(*out), options, {});
      EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().text());
      if (!done) return std::string();
      EXPECT_TRUE(done->commit().has_value());
      return testkit::TempDir::read(path);
    };
    const std::string reference = file(1);
    ASSERT_FALSE(reference.empty());
    if (!compress) {
      // Every kind of group is there, in many blocks.
      const mf4_read::File read(reference);
      for (const char* group : {"CAN_DataFrame", "CAN0.Engine", "CAN0.Wide", "LIN_Frame", "LIN_ChecksumError",
                                "LinLevel", "Speed", "ADC 1", "Vehicle Accel X", "Vehicle Gyro Z"}) {
        SCOPED_TRACE(group);
        EXPECT_FALSE(read.group(group).records.empty());
      }
      EXPECT_GT(read.group("CAN_DataFrame").records.size(), 4000u);
    }
    for (const unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << (compress ? "compressed, " : "plain, ") << threads << " threads");
      EXPECT_EQ(file(threads), reference);
    }
  }
}

// A long run of one message's frames fills the writer thread's batches
// with the frames' records and their message records, so that some frame
// ends a batch and its message record has to start the next one. Each
// message record must still carry its own frame's time and bytes, zero
// filled to the message length, on several threads as on one.
TEST(WriteMf4, MessageRecordsKeepTheirFramesAcrossTheWritersBatches) {
  struct Case {
    const char* name;
    std::size_t data_length;  // of every frame; the message has 8 bytes
  };
  for (const Case c : {Case{"full frames", 8}, Case{"short frames", 3}}) {
    SCOPED_TRACE(c.name);
    auto sel = std::make_shared<fx::ExportSelection>();
    fx::add_message_channels(fx::message_entry(sel->messages, 0, ef::message("Engine", 0x100)),
                             ef::signal("RPM", 0, 16, 0.25));
    constexpr std::uint32_t kFrames = 7000;
    std::vector<testkit::LogBytes> records;
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      std::vector<std::uint8_t> data(c.data_length);
      for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i * 7 + k * 31 + (i >> 8));
      records.push_back(testkit::can_record(ef::kCanMsg, 1000 + 3 * i, 0x100, 0, data));
      sent.push_back(std::move(data));
    }
    auto reader = ef::open(ef::config(), records);
    testkit::TempDir dir;
    auto file = [&](unsigned threads) {
      auto options = plain_options();
      options.block_uids = std::vector<std::uint16_t>{};
      options.selection = sel;
      options.threads = threads;
      const auto path = dir / "out.mf4";
      auto out = fx::create_cancellable_writer(path, std::nullopt);
      EXPECT_TRUE(out.has_value());
      auto done = write_mf4(reader, std::move(*out), options, {});
      EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().text());
      if (!done) return std::string();
      EXPECT_TRUE(done->commit().has_value());
      return testkit::TempDir::read(path);
    };
    const std::string reference = file(1);
    const std::string threaded = file(2);
    ASSERT_FALSE(threaded.empty());
    const mf4_read::File read(threaded);
    const auto& g = read.group("CAN0.Engine");
    ASSERT_EQ(g.records.size(), kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(g.records[i].size(), 16u);
      ASSERT_EQ(mf4_read::u64_at(g.records[i], 0), 3u * i);
      std::vector<std::uint8_t> want = sent[i];
      want.resize(8, 0);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), g.records[i].begin() + 8));
    }
    EXPECT_EQ(read.group("CAN_DataFrame").records.size(), kFrames);
    EXPECT_TRUE(threaded == reference);
  }
}

TEST(WriteMf4, LinFrameAndShortUploadGroups) {
  auto sel = std::make_shared<fx::ExportSelection>();
  ef::window_position(sel->frames);
  auto item = ef::signal("Item", 8, 16);
  item.UDS = 0xF4;
  item.Mode = 0x1000;
  fx::add_message_channels(fx::message_entry(sel->messages, 0, ef::message("XcpRx", 0x7E8)), item);
  auto reader = ef::open(ef::config(), {
      ef::lin_record(ef::kLinMsg, 1000, 0x21, 0, {0x42, 0x43}),
      ef::lin_record(ef::kLinMsg, 1010, 0x21, 0x04, {0x44, 0x45}),  // checksum error: not decoded
      testkit::can_record(ef::kCanMsg, 2000, 0x7E0, 0x10, {0xF4, 2, 0, 0, 0, 0, 0x10, 0}),
      testkit::can_record(ef::kCanMsg, 2100, 0x7E8, 0, {0xFF, 0x34, 0x12}),
      testkit::can_record(ef::kCanMsg, 2200, 0x7E8, 0, {0xFF, 0x56, 0x78}),  // no request pending
  });
  auto options = plain_options();
  options.block_uids = std::vector<std::uint16_t>{};
  options.selection = sel;
  Export e;
  auto file = e.run(reader, options);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  std::size_t lin_records = 0, upload_records = 0;
  for (const auto& [name, g] : file->groups) {
    bool has_pos = false, has_item = false;
    for (const auto& c : g.channels) {
      has_pos = has_pos || c.name.find("Position") != std::string::npos;
      has_item = has_item || c.name.find("Item") != std::string::npos;
    }
    if (has_pos) {
      ASSERT_EQ(g.records.size(), 1u) << name;
      EXPECT_EQ(g.records[0][8], 0x42);
      lin_records += g.records.size();
    }
    if (has_item) {
      ASSERT_EQ(g.records.size(), 1u) << name;
      EXPECT_EQ(g.records[0][8], 0xFF);
      EXPECT_EQ(g.records[0][9], 0x34);
      EXPECT_EQ(mf4_read::u64_at(g.records[0], 0), 1100u);
      upload_records += g.records.size();
    }
  }
  EXPECT_EQ(lin_records, 1u);
  EXPECT_EQ(upload_records, 1u);
  EXPECT_EQ(file->group("LIN_ChecksumError").records.size(), 1u);
}

}  // namespace

namespace {

TEST(WriteMf4, NumericTableKeysAreRawValues) {
  // A database signal's numeric table maps raw values to physical ones, as
  // the decoders read it; the file's table keeps its keys whatever the
  // signal's factor and offset.
  auto s = ef::signal("Level", 0, 8, 2.0, 1.0);
  s.Conversion.Type = ef::dm::ConversionType::FormulaAndTableNumeric;
  s.Conversion.TableNumeric = std::vector<ef::dm::NumericPoint>{{5, 6}, {10, 100}};
  auto sel = std::make_shared<fx::ExportSelection>();
  fx::add_message_channels(fx::message_entry(sel->messages, 0, ef::message("Tank", 0x100)), s);
  auto reader = ef::open(ef::config(), {testkit::can_record(ef::kCanMsg, 1000, 0x100, 0, {5, 0, 0, 0, 0, 0, 0, 0})});
  Export e;
  auto file = e.run_selection(reader, sel);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  bool found = false;
  for (const auto& [name, g] : file->groups) {
    for (const auto& c : g.channels) {
      if (c.name.find("Level") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(c.cc_type, 4) << c.name;  // value-to-value table with interpolation
      // Raw keys, reaching the ends of the 8-bit raw range along the end
      // segments: (0, -88) and (255, 4706) around (5, 6) and (10, 100).
      EXPECT_EQ(c.cc_values, (std::vector<double>{0, -88, 5, 6, 10, 100, 255, 4706})) << c.name;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
