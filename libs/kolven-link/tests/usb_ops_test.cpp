#include "kolven_link/usb_ops.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "emu_link.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::usb_ops {
namespace {

using testing::Bytes;
using testing::EmuLink;
using testkit::emu::EmuSetup;

Bytes le(std::uint64_t v, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(UsbSingleCommands, RequestsAndResults) {
  EmuSetup s;
  s.clock = 0x01020304;
  s.micro_type = 2;
  s.hardware_page[0] = 0x5a;
  s.hardware_page[127] = 0xa5;
  EmuLink emu(s);
  auto& link = *emu.link;
  EXPECT_FALSE(link.is_network());
  EXPECT_TRUE(link.is_connected());
  EXPECT_EQ(link.usb_serial_number(), "FAKE0001");
  EXPECT_FALSE(link.download_reconnected());

  EXPECT_EQ(link.read_clock().value(), 0x01020304u);
  ASSERT_TRUE(link.set_clock(0x0a0b0c0d));
  EXPECT_EQ(emu.emulator->state().clock, 0x0a0b0c0du);
  EXPECT_EQ(link.read_micro_type().value(), 2);
  const auto hw = link.read_hardware_page().value();
  EXPECT_EQ(hw[0], 0x5a);
  EXPECT_EQ(hw[127], 0xa5);
  EXPECT_EQ(link.get_diag_info().value(), s.diag_info);
  ASSERT_TRUE(link.diag_mode_stop());
  const std::array<std::uint8_t, 16> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(link.key_command(key));
  EXPECT_EQ(emu.emulator->key_commands(), (std::vector<Bytes>{Bytes(key.begin(), key.end())}));
  EXPECT_EQ(link.read_card_info().value().total_sectors, s.card.total_sectors);

  EXPECT_EQ(emu.requests(0x12).at(0).payload, (Bytes{0x0d, 0x0c, 0x0b, 0x0a}));
  EXPECT_EQ(emu.requests(0x43).at(0).payload, (Bytes{0, 0}));
  EXPECT_EQ(emu.requests(0x42).at(0).payload, (Bytes{0, 0}));

  // The network-only commands answer at once and send nothing.
  const auto before = emu.requests().size();
  EXPECT_TRUE(link.raw_command(Bytes{1, 2}).value());
  EXPECT_TRUE(link.file_command("a.txt", Bytes{1}).value());
  EXPECT_EQ(emu.requests().size(), before);
}

TEST(UsbSingleCommands, ReadPageMissingIsDeviceStatus) {
  EmuLink emu;
  auto r = emu.link->read_page(9);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().usb(), nullptr);
  EXPECT_EQ(*r.error().usb(), kvusb::UsbError(kvusb::UsbError::DeviceStatus{0x23, 3}));
}

TEST(UsbSingleCommands, LockStateOfAGoneLoggerSendsNothing) {
  EmuLink emu;
  emu.face.unplug();
  auto r = emu.link->read_lock_state();
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().usb(), kvusb::UsbError(kvusb::UsbError::NotConnected{}));
  EXPECT_TRUE(emu.requests().empty());
  EXPECT_FALSE(emu.link->is_connected());
}

// A link can outlive the emulated logger behind it (a job still holds it
// when a test ends): its requests then go unanswered instead of reaching a
// face that is gone.
TEST(UsbSingleCommands, ALinkThatOutlivesItsEmulatedLoggerGetsNoAnswer) {
  testkit::ManualClock clock;
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(EmuSetup{}, clock);
  auto face = std::make_unique<testkit::emu::UsbFace>(emulator, testkit::usb::FakeDeviceOptions{}, &clock);
  const auto device = face->device();
  auto logger = std::make_shared<kvusb::UsbLogger>(device->make_pipe(), kvusb::UsbSettings{});
  UsbLink link(logger, [](Millis) {});
  ASSERT_TRUE(link.read_log_count(0));
  face.reset();
  emulator.reset();
  const auto gone = link.read_log_count(0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(device->written(0x02).size(), 2U) << "the request still went out";
}

TEST(UsbStatus, LevelZeroSendsNothing) {
  EmuLink emu;
  auto r = emu.link->read_status();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(emu.requests().empty());
  emu.link->set_link_flags({1, 0});
  auto asked = emu.link->read_status();
  ASSERT_TRUE(asked && *asked);
  EXPECT_EQ((*asked)->serial_number, 1234567u);
}

EmuSetup partitioned_card() {
  EmuSetup s;
  s.partitioned = true;
  s.partitions.assign(2, {});
  for (int i = 0; i < 3; ++i) {
    testkit::emu::EmuLog log;
    log.name = "P1_" + std::to_string(i);
    log.generated_size = 1024;
    s.partitions[1].push_back(log);
  }
  testkit::emu::EmuLog other;
  other.name = "P0";
  other.generated_size = 512;
  s.partitions[0].push_back(other);
  return s;
}

TEST(UsbLogs, PartitionModeNeedsBothFlags) {
  struct Case {
    LinkFlags flags;
    std::uint16_t count_code;
    std::uint16_t info_code;
    std::uint16_t count;
  };
  const Case cases[] = {
      {{1, 2}, 0x25, 0x26, 3},
      {{2, 2}, 0x25, 0x26, 3},
      {{0, 2}, 0x0f, 0x10, 1},
      {{1, 0}, 0x0f, 0x10, 1},
  };
  for (const auto& c : cases) {
    EmuLink emu(partitioned_card());
    emu.link->set_link_flags(c.flags);
    EXPECT_EQ(emu.link->read_log_count(1).value(), c.count);
    auto info = emu.link->read_log_info(1, 0);
    ASSERT_TRUE(info);
    const auto reqs = emu.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].code, c.count_code);
    EXPECT_EQ(reqs[1].code, c.info_code);
    if (c.count_code == 0x25) {
      EXPECT_EQ(reqs[0].payload, (Bytes{1}));
      EXPECT_EQ(reqs[1].payload, (Bytes{1, 0, 0}));
      EXPECT_EQ(kvusb::types::log_name_text(*info), "P1_0");
    } else {
      EXPECT_TRUE(reqs[0].payload.empty());
      EXPECT_EQ(reqs[1].payload, (Bytes{0, 0}));
      EXPECT_EQ(kvusb::types::log_name_text(*info), "P0");
    }
  }
}

TEST(UsbLogs, ReadLastLog) {
  EmuLink emu(partitioned_card());
  emu.link->set_link_flags({1, 2});
  auto last = emu.link->read_last_log(1, Millis{10000});
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->first, 3);
  EXPECT_EQ(kvusb::types::log_name_text((*last)->second), "P1_2");
  EXPECT_EQ(emu.requests(0x26).at(0).payload, (Bytes{1, 2, 0}));

  auto empty = emu.link->read_last_log(0, Millis{10000});
  ASSERT_TRUE(empty);  // partition 0 has one log
  EmuLink blank;
  auto none = blank.link->read_last_log(0, Millis{10000});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(blank.requests(0x10).empty());

  // No budget: nothing is sent.
  EmuLink late;
  auto r = late.link->read_last_log(0, Millis{0});
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().usb(),
            kvusb::UsbError(kvusb::UsbError::Transfer{0x82, kvusb::TransferError::TimedOut{}}));
  EXPECT_TRUE(late.requests().empty());
}

TEST(UsbFormat, CommandByTableAndLevel) {
  struct Case {
    std::uint8_t level;
    Bytes table;
    std::uint16_t code;
    Bytes payload;
    LinkFlags after;
  };
  const Case cases[] = {
      {1, {10, 20, 30}, 0x28, {0x34, 0x12, 3, 10, 20, 30}, {1, 3}},
      {2, {}, 0x0e, {0x34, 0x12}, {2, 0}},
      // A table the logger cannot use: the plain format, the table length is still kept.
      {0, {10, 20}, 0x0e, {0x34, 0x12}, {0, 2}},
  };
  for (const auto& c : cases) {
    EmuLink emu;
    emu.link->set_link_flags({c.level, 9});
    auto status = emu.link->format_card(0x1234, c.table);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(*status, 0);
    const auto reqs = emu.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].code, c.code);
    EXPECT_EQ(reqs[0].payload, c.payload);
    EXPECT_EQ(emu.link->get_link_flags(), c.after);
  }
}

TEST(UsbFormat, TableTooLongSendsNothing) {
  EmuLink emu;
  emu.link->set_link_flags({1, 0});
  auto r = emu.link->format_card(0, Bytes(256, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().usb(), kvusb::UsbError(kvusb::UsbError::TooLong{"partition table", 256, 255}));
  EXPECT_TRUE(emu.requests().empty());
  EXPECT_TRUE(emu.link->format_card(0, Bytes(255, 1)));
}

TEST(UsbConfig, SendFourBytes) {
  EmuLink emu;
  const Bytes image{1, 2, 3, 250};
  std::vector<std::uint64_t> progress;
  auto status = emu.link->send_config(image, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, 4u);
    progress.push_back(done);
  });
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, 0);
  const auto reqs = emu.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].code, 0x0b);
  EXPECT_EQ(reqs[0].payload, cat({le(4, 4), Bytes(16, 0)}));
  EXPECT_EQ(reqs[1].code, 0x0c);
  EXPECT_EQ(reqs[1].payload, cat({le(0, 4), le(4, 2), image}));
  EXPECT_EQ(reqs[2].code, 0x0d);
  EXPECT_EQ(reqs[2].payload, le(256, 2));
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(emu.emulator->state().config, image);
}

// The start command announces the identifier after the first block header
// (offsets 8 to 23), the one the logger then reports for the configuration;
// an image too short for it announces what it holds and zeros.
TEST(UsbConfig, StartAnnouncesTheIdentifierTheLoggerWillReport) {
  struct Case {
    std::size_t size;
    Bytes announced;
  };
  Bytes image(40);
  std::iota(image.begin(), image.end(), std::uint8_t{0});
  const auto part = [&](std::size_t from, std::size_t to) { return Bytes(image.begin() + from, image.begin() + to); };
  for (const Case& c : {Case{40, part(8, 24)}, Case{20, cat({part(8, 20), Bytes(4, 0)})}, Case{8, Bytes(16, 0)}}) {
    SCOPED_TRACE(c.size);
    EmuLink emu;
    const Bytes sent(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.size));
    ASSERT_TRUE(emu.link->send_config(sent, {}));
    EXPECT_EQ(emu.requests(0x0b).at(0).payload, cat({le(c.size, 4), c.announced}));
    const auto id = emu.emulator->state().config_id;
    EXPECT_EQ(Bytes(id.begin(), id.end()), c.announced);
    const auto info = emu.link->read_config_info();
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(Bytes(info->identifier.begin(), info->identifier.end()), c.announced);
  }
}

TEST(UsbConfig, SizeChecksSendNothing) {
  EmuLink emu;
  auto empty = emu.link->send_config(Bytes{}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(*empty.error().usb(), kvusb::UsbError(kvusb::UsbError::InvalidArgument{"empty configuration file"}));
  auto big = emu.link->send_config(Bytes(524289, 0), {});
  ASSERT_FALSE(big);
  EXPECT_EQ(*big.error().usb(), kvusb::UsbError(kvusb::UsbError::TooLong{"configuration", 524289, 524288}));
  EXPECT_TRUE(emu.requests().empty());
}

TEST(UsbConfig, ReadActiveConfigInChunks) {
  EmuSetup s;
  s.config.resize(450);
  std::iota(s.config.begin(), s.config.end(), std::uint8_t{3});
  EmuLink emu(s);
  Bytes got;
  std::vector<std::size_t> pieces;
  auto info = emu.link->read_active_config([&](std::span<const std::uint8_t> b) -> std::expected<void, std::error_code> {
    got.insert(got.end(), b.begin(), b.end());
    pieces.push_back(b.size());
    return {};
  });
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->size, 450u);
  EXPECT_EQ(got, s.config);
  EXPECT_EQ(pieces, (std::vector<std::size_t>{200, 200, 50}));
  std::vector<Bytes> asked;
  for (const auto& r : emu.requests(0x1c)) asked.push_back(r.payload);
  EXPECT_EQ(asked, (std::vector<Bytes>{le(200, 2), le(200, 2), le(50, 2)}));
}

TEST(UsbConfig, FailingSinkIsAnIoError) {
  EmuSetup s;
  s.config.assign(450, 1);
  EmuLink emu(s);
  auto info = emu.link->read_active_config([](std::span<const std::uint8_t>) -> std::expected<void, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
  });
  ASSERT_FALSE(info);
  EXPECT_EQ(*info.error().usb(), kvusb::UsbError(kvusb::UsbError::Io{std::make_error_code(std::errc::no_space_on_device)}));
  EXPECT_EQ(emu.requests(0x1c).size(), 1u);
}

TEST(UsbFirmware, HundredBytesArePaddedToTheWholeImage) {
  EmuLink emu;
  Bytes image(100);
  std::iota(image.begin(), image.end(), std::uint8_t{100});
  std::uint64_t last_done = 0;
  auto status = emu.link->update_firmware(image, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, kImageLimit);
    last_done = done;
  });
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, std::optional<std::uint16_t>(0));
  EXPECT_EQ(last_done, kImageLimit);
  EXPECT_EQ(emu.requests(0x07).at(0).payload, cat({le(0, 4), le(524288, 4)}));
  std::uint64_t sent = 0;
  std::uint64_t expected_offset = 0;
  for (const auto& r : emu.requests(0x08)) {
    EXPECT_EQ(r.payload[0] | (r.payload[1] << 8) | (r.payload[2] << 16), static_cast<int>(expected_offset));
    const std::size_t n = r.payload[4] | (r.payload[5] << 8);
    EXPECT_EQ(r.payload.size(), 6 + n);
    sent += n;
    expected_offset += n;
  }
  EXPECT_EQ(sent, 524288u);
  const auto sum = std::accumulate(image.begin(), image.end(), 0u) & 0xffff;
  EXPECT_EQ(emu.requests(0x09).at(0).payload, le(sum, 2));
  // The logger took the image: it restarts with the new version.
  EXPECT_EQ(emu.emulator->state().version.minor, testkit::emu::EmuSetup{}.version_after_update.minor);
}

TEST(UsbFirmware, SizeChecks) {
  EmuLink emu;
  auto big = emu.link->update_firmware(Bytes(524289, 0), {});
  ASSERT_FALSE(big);
  EXPECT_EQ(*big.error().usb(), kvusb::UsbError(kvusb::UsbError::TooLong{"firmware image", 524289, 524288}));
  auto empty = emu.link->update_firmware(Bytes{}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(*empty.error().usb(), kvusb::UsbError(kvusb::UsbError::InvalidArgument{"empty firmware image"}));
  EXPECT_TRUE(emu.requests().empty());
}

// A card with one log of four sectors.
EmuSetup card_with_log() {
  EmuSetup s;
  testkit::emu::EmuLog log;
  log.generated_size = 4 * 512;
  s.partitions[0].push_back(log);
  return s;
}

Bytes sectors(const testkit::emu::LoggerEmulator& e, std::uint32_t first, std::uint32_t last) {
  Bytes out;
  for (auto n = first; n <= last; ++n) {
    const auto s = e.sector(n);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

Bytes file_bytes(const std::filesystem::path& p) {
  const auto text = testkit::TempDir::read(p);
  return Bytes(text.begin(), text.end());
}

TEST(UsbSdRead, WholeRangesAndOneSector) {
  struct Case {
    std::uint32_t from;  // relative to the log's first sector
    std::uint32_t to;
  };
  for (const Case c : {Case{0, 0}, Case{0, 3}, Case{2, 3}}) {
    testkit::TempDir dir;
    EmuLink emu(card_with_log());
    const auto [first, last] = emu.emulator->log_sectors(0, 0);
    ASSERT_EQ(last, first + 3);
    std::vector<std::uint64_t> progress;
    auto r = emu.link->read_sd_sectors(dir / "log.zvd", first + c.from, first + c.to,
                                       [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); });
    ASSERT_TRUE(r) << r.error().text();
    const std::uint64_t total = (c.to - c.from + 1) * 512ull;
    EXPECT_EQ(*r, (SdReadResult{total, false}));
    EXPECT_EQ(file_bytes(dir / "log.zvd"), sectors(*emu.emulator, first + c.from, first + c.to));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), total);
    EXPECT_EQ(emu.requests(0x13).at(0).payload, cat({le(first + c.from, 4), le(first + c.to, 4), le(0, 2)}));
  }
}

TEST(UsbSdRead, EndBeforeStartSendsNothing) {
  testkit::TempDir dir;
  EmuLink emu(card_with_log());
  auto r = emu.link->read_sd_sectors(dir / "x", 100, 99, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kvusb::UsbError(kvusb::UsbError::InvalidArgument{"end sector before start sector"}).text());
  EXPECT_TRUE(emu.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(UsbSdRead, TenEmptyReadsAreAStall) {
  testkit::TempDir dir;
  EmuLink emu(card_with_log());
  emu.face.stall_sd_after(0);
  // One empty read ends the drain before the stream starts, ten more follow.
  for (int i = 0; i < 11; ++i) emu.face.device()->push_in(0x83, {});
  const auto [first, last] = emu.emulator->log_sectors(0, 0);
  auto r = emu.link->read_sd_sectors(dir / "log.zvd", first, last, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().usb(), kvusb::UsbError(kvusb::UsbError::SdStalled{0, 2048}));
  EXPECT_EQ(emu.face.device()->queued(0x83), 0u);
}

TEST(UsbSdRead, FiveSecondsOfSilenceTimeOut) {
  testkit::TempDir dir;
  EmuLink emu(card_with_log());
  emu.face.stall_sd_after(1024);
  const auto [first, last] = emu.emulator->log_sectors(0, 0);
  const auto started = emu.clock.now();
  auto r = emu.link->read_sd_sectors(dir / "log.zvd", first, last, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().usb(), kvusb::UsbError(kvusb::UsbError::Transfer{0x83, kvusb::TransferError::TimedOut{}}));
  EXPECT_GE(emu.clock.now() - started, std::chrono::seconds(5));
  // What came stays in the file.
  EXPECT_EQ(file_bytes(dir / "log.zvd"), sectors(*emu.emulator, first, first + 1));
}

TEST(UsbSdRead, RefusesALinkAtTheDestination) {
  testkit::TempDir dir;
  const auto target = dir.write("victim", "keep");
  std::filesystem::create_symlink(target, dir / "log.zvd");
  EmuLink emu(card_with_log());
  const auto [first, last] = emu.emulator->log_sectors(0, 0);
  auto r = emu.link->read_sd_sectors(dir / "log.zvd", first, last, {});
  // The old link is removed (not followed) and a plain file written.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(testkit::TempDir::read(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "log.zvd"));
}

TEST(UsbSdRead, StopFromAnotherThread) {
  testkit::TempDir dir;
  EmuLink emu(card_with_log(), {}, /*real_time=*/true);
  emu.face.stall_sd_after(512);
  const auto [first, last] = emu.emulator->log_sectors(0, 0);
  std::atomic<bool> data_seen{false};
  std::chrono::steady_clock::time_point ended;
  Result<SdReadResult> r = std::unexpected(LinkError(LinkError::Locked{}));
  std::thread reader([&] {
    r = emu.link->read_sd_sectors(dir / "log.zvd", first, last,
                                  [&](std::uint64_t, std::uint64_t) { data_seen.store(true); });
    ended = std::chrono::steady_clock::now();
  });
  while (!data_seen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(emu.link->stop_operation());
  const auto stopped = std::chrono::steady_clock::now();
  reader.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (SdReadResult{512, true}));
  // Without the stop the reader would wait out the 5 s stall time-out.
  EXPECT_LT(ended - stopped, std::chrono::milliseconds(1000));
  EXPECT_FALSE(emu.logger->sd_stream_active.load());
  EXPECT_EQ(emu.requests(0x14).size(), 1u);
  EXPECT_EQ(file_bytes(dir / "log.zvd"), sectors(*emu.emulator, first, first));
}

}  // namespace
}  // namespace kolven_link::usb_ops
