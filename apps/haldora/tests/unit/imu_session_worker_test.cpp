// The IMU mapping worker against the logger emulator, over localhost TCP and
// behind its fake USB device: the configuration read and its note, the live
// stream turned into channel values, samples and orientation, the lost
// stream, and the write that is read back and verified.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "dbc/model.hpp"
#include "device_emu.hpp"
#include "imu_fixture.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora_services/imu/record.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/session.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvc_fixture.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace imu_session_worker_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
using namespace haldora::imu_mapping::session;
namespace zvc = haldora_services::imu::zvc;
namespace zc = testkit::zvd_config;
namespace blocks = zvd::blocks;
using Bytes = std::vector<std::uint8_t>;
using namespace imu_test;

// One live frame of 32-bit float channel samples.
Bytes frame(std::initializer_list<std::pair<std::uint16_t, float>> values) {
  std::vector<testkit::LogBytes> records;
  // Each sample takes the next time value, so a frame of three samples carries 100, 101 and 102 in
  // the order given.
  std::uint32_t t = 100;
  for (const auto& [uid, value] : values) records.push_back(testkit::sample_f32(uid, t++, value));
  return testkit::zvd_sector(std::span<const testkit::LogBytes>(records));
}

// An event as one line, for comparing whole sequences.
std::string describe(const ImuSessionEvent& e) {
  // An angle not yet known prints as "-", so a roll of -20 without a pitch reads "Orientation -
  // -20". The g format drops trailing zeros: 1.0 becomes "1".
  const auto number = [](std::optional<double> v) { return v ? fmt::format("{:g}", *v) : std::string("-"); };
  // Each payload type is matched at compile time. The last branch takes whatever is left and needs
  // a text member, so a new payload type without one does not compile until it gets a branch here.
  return std::visit(
      [&](const auto& p) -> std::string {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, event::ConfigRead>) {
          return fmt::format("ConfigRead {} imu {}", hex_identifier(p.snapshot->identifier),
                             p.snapshot->imu ? "present" : "missing");
        } else if constexpr (std::is_same_v<T, event::Streaming>) {
          return fmt::format("Streaming {}", p.on);
        } else if constexpr (std::is_same_v<T, event::Sample>) {
          const auto& s = p.sample;
          // A sample can come without gyro values; "incomplete" stands in for them, so the
          // expected lines show whether all three axes had arrived.
          return fmt::format("Sample {:g} {:g} {:g} gyro {}", s.accel[0], s.accel[1], s.accel[2],
                             s.gyro ? fmt::format("{:g} {:g} {:g}", (*s.gyro)[0], (*s.gyro)[1], (*s.gyro)[2])
                                    : std::string("incomplete"));
        } else if constexpr (std::is_same_v<T, event::Orientation>) {
          return fmt::format("Orientation {} {}", number(p.angle0), number(p.angle1));
        } else if constexpr (std::is_same_v<T, event::ChannelValue>) {
          return fmt::format("ChannelValue {} {:g} {} [{}]", p.channel, p.value, p.name, p.unit);
        } else if constexpr (std::is_same_v<T, event::WriteResult>) {
          // Success and failure both begin with "WriteResult", so waiting for that prefix ends on
          // either one.
          return p.result ? fmt::format("WriteResult {}", hex_identifier((*p.result)->identifier))
                          : "WriteResult failed: " + p.result.error().str();
        } else if constexpr (std::is_same_v<T, event::Error>) {
          return "Error " + p.text.str();
        } else {
          return "Log " + p.text.str();
        }
      },
      e.payload);
}

// The worker on a thread of the test's, with a manual clock that its pauses
// move.
class Worker {
 public:
  // Makes both channels, keeps the sending end of the commands and the receiving end of the
  // events, and moves the other two into the thread. The null argument means no GUI context is
  // there to be asked for repaints.
  explicit Worker(std::shared_ptr<kolven_link::LoggerLink> link) {
    auto [command_sender, command_receiver] = fenwyr_core::channel::make_unbounded<ImuSessionCommand>();
    auto [event_sender, event_receiver] = fenwyr_core::channel::make_unbounded<ImuSessionEvent>();
    commands_.emplace(std::move(command_sender));
    events_.emplace(std::move(event_receiver));
    // A pause returns at once: it adds its length to slept_ and moves the manual clock on by as
    // much. The function runs on the worker's thread and uses this object, so the object must stay
    // in place until the thread has been joined.
    WorkerTime time{&clock_, [this](std::chrono::milliseconds d) {
                      slept_ += d.count();
                      clock_.advance(d);
                    }};
    thread_ = std::thread([link = std::move(link), commands = std::move(command_receiver),
                           events = std::move(event_sender), time = std::move(time)]() mutable {
      run_worker(std::move(link), nullptr, std::move(commands), std::move(events), std::move(time));
    });
  }
  // The join has to come before the members go, since the thread uses clock_ and slept_. A
  // std::thread destroyed while still joinable would also end the program.
  ~Worker() { finish(); }

  // Valid until finish(), which empties commands_.
  void send(ImuSessionCommand c) { commands_->send(std::move(c)); }
  // Closes the command channel and waits for the worker to end.
  void finish() {
    // The sender must go before the join: the closed channel is what tells the worker to end, and
    // joining first would wait for a thread that is itself waiting for commands. A second call, as
    // from the destructor after a test's own, does nothing.
    commands_.reset();
    if (thread_.joinable()) thread_.join();
  }

  // Events up to and including the first that `until` accepts (every event
  // left when the channel ends first); the raw events stay in `raw`.
  std::vector<std::string> take_until(const std::function<bool(const std::string&)>& until,
                                      std::chrono::seconds limit = 20s) {
    std::vector<std::string> out;
    // The limit runs on the real clock, not on the worker's manual one, so a worker that hangs
    // still lets the test go on.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto e = events_->recv_for(100ms);
      // No event within 100 ms has two meanings. A drained channel has ended and will give nothing
      // more, so the loop leaves; otherwise the worker is just slow and the wait goes on until the
      // deadline.
      if (!e) {
        if (events_->drained()) break;
        continue;
      }
      // The line is made before the event is moved into raw. raw grows over several calls, while
      // the returned list holds the events of this call.
      out.push_back(describe(*e));
      raw.push_back(std::move(*e));
      if (until(out.back())) break;
    }
    return out;
  }
  std::vector<std::string> take_until_prefix(std::string prefix) {
    // A prefix match, so "Streaming" stops at true as well as false, while "Streaming true" lets a
    // stop pass and waits for the start.
    return take_until([prefix](const std::string& s) { return s.starts_with(prefix); });
  }

  // Milliseconds the worker paused for (read once its write has reported).
  std::int64_t slept() const { return slept_.load(); }
  std::vector<ImuSessionEvent> raw;

 private:
  testkit::ManualClock clock_;
  // Atomic because the worker's thread adds to it while the test's thread reads it.
  std::atomic<std::int64_t> slept_{0};
  std::optional<CommandSender> commands_;
  std::optional<EventReceiver> events_;
  std::thread thread_;
};

// The events that are not channel values.
std::vector<std::string> without_values(const std::vector<std::string>& events) {
  // Drops the channel values and keeps the order of the rest, so that a sequence can be compared
  // whatever the running stream delivers in between.
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (!e.starts_with("ChannelValue")) out.push_back(e);
  }
  return out;
}

// A logger with the emulator's logic behind either face. USB runs on real
// time: a live read on a manual clock would spin the clock on.
struct Logger {
  virtual ~Logger() = default;
  virtual std::shared_ptr<kolven_link::LoggerLink> link() = 0;
  virtual testkit::emu::LoggerEmulator& emulator() = 0;
  // The logger goes away while it streams.
  virtual void lose_stream() = 0;
  // The reason expected after "The live stream stopped: "; it differs between the two connections.
  virtual std::string lost_text() const = 0;
  // The next command is not answered: the link gives up on it.
  virtual void fail_next_command(std::uint16_t code) = 0;
};

// The emulator reached over localhost TCP. Losing the stream takes two rounds of closing here,
// where the USB logger needs one unplug.
struct TcpLogger final : Logger {
  explicit TcpLogger(testkit::emu::EmuSetup setup) : logger(std::move(setup)) {
    // Live frames follow each other after 1 ms, which keeps the stream tests short.
    logger.face.set_live_frame_gap(1ms);
  }
  std::shared_ptr<kolven_link::LoggerLink> link() override { return logger.link; }
  testkit::emu::LoggerEmulator& emulator() override { return *logger.emulator; }
  void lose_stream() override {
    // A stream connection is closed only once its serving thread runs. The
    // link reconnects a closed stream once; closing the new one ends it.
    wait_connections(1);
    logger.emulator->close_live();
    logger.face.close_live_streams();
    wait_connections(2);
    logger.face.close_live_streams();
  }
  void wait_connections(int n) {
    // Waits up to about ten seconds, 1000 rounds of 10 ms, for the n-th stream connection since
    // the start. The count includes connections already closed, which is why the reconnected
    // stream is number 2.
    for (int i = 0; i < 1000 && logger.face.stream_connections() < n; ++i) std::this_thread::sleep_for(10ms);
  }
  std::string lost_text() const override { return "Live stream closed by device."; }
  void fail_next_command(std::uint16_t code) override { logger.face.hang_up_on_next(code); }
  device_test::TcpLogger logger;
};

struct UsbLogger final : Logger {
  // Builds the chain from the emulator through the fake device and the driver to the link. The
  // link's own pause function is empty, so its waits take no time.
  explicit UsbLogger(testkit::emu::EmuSetup setup)
      : emu(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup))),
        face(emu),
        usb(std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{})),
        usb_link(std::make_shared<kolven_link::usb_ops::UsbLink>(usb, [](std::chrono::milliseconds) {})) {}
  std::shared_ptr<kolven_link::LoggerLink> link() override { return usb_link; }
  testkit::emu::LoggerEmulator& emulator() override { return *emu; }
  void lose_stream() override { face.unplug(); }
  std::string lost_text() const override { return "device disconnected"; }
  // The command code is not used: the stall is armed for whatever comes next. A test has to arm it
  // with nothing else sent ahead of the command it means.
  void fail_next_command(std::uint16_t) override { face.stall_next(); }
  // The order of these four members matters. They are initialised as declared, and each one after
  // the first is built from the one before it.
  std::shared_ptr<testkit::emu::LoggerEmulator> emu;
  testkit::emu::UsbFace face;
  std::shared_ptr<kvusb::UsbLogger> usb;
  std::shared_ptr<kolven_link::LoggerLink> usb_link;
};

// Status 0 lets a write through; any other value is what the logger answers to it, so 3 leads to
// "The logger refused the configuration (status 3)."
testkit::emu::EmuSetup setup_with(Bytes config, std::uint16_t config_status = 0) {
  testkit::emu::EmuSetup s;
  s.config = std::move(config);
  s.config_status = config_status;
  return s;
}

enum class Face { Tcp, Usb };

std::unique_ptr<Logger> make_logger(Face face, testkit::emu::EmuSetup setup) {
  if (face == Face::Tcp) return std::make_unique<TcpLogger>(std::move(setup));
  return std::make_unique<UsbLogger>(std::move(setup));
}

// Each TEST_P of this suite runs twice, once per connection, and takes the one in use from
// GetParam().
class ImuWorkerFaces : public ::testing::TestWithParam<Face> {};

// The lambda names the two runs, so a failing test is listed with the ending /Tcp or /Usb in place
// of an index.
INSTANTIATE_TEST_SUITE_P(Faces, ImuWorkerFaces, ::testing::Values(Face::Tcp, Face::Usb),
                         [](const auto& info) { return info.param == Face::Tcp ? "Tcp" : "Usb"; });

// ---------------------------------------------------------------------------
// The configuration

Bytes raw_config_block() {
  // The chains in the slot cases below all begin with this block, whether or not other blocks
  // follow.
  testkit::ZvcBlockBuilder b(1, 8, 0);
  for (std::uint8_t i = 0; i < 16; ++i) b.u8(i);
  return b.u32(0).build();
}

// Kind 24 is an accelerometer axis and kind 25 a gyroscope axis, with 0, 1 and 2 for X, Y and Z. A
// block of kind 24 with uid 11 and axis 1 therefore puts 11 into the accelerometer's Y slot.
Bytes axis_block(std::uint16_t kind, std::uint16_t uid, std::uint8_t axis) {
  return testkit::ZvcBlockBuilder(kind, 1, uid).u8(0).u8(axis).u16(100).build();
}

// Here the choosing byte is the third of the payload, not the second as in axis_block: 0 fills the
// first angle slot and 1 the second.
Bytes angle_block(std::uint16_t uid, std::uint8_t angle) {
  return testkit::ZvcBlockBuilder(43, 1, uid).u8(0).u8(1).u8(angle).u16(10).build();
}

TEST(ImuChannelIds, FirstBlockOfASlotCountsAndOddBlocksAreLeftOut) {
  using Ids = ImuChannelIds;
  struct Case {
    const char* name;
    Bytes bytes;
    Ids want;
  };
  const Bytes short_axis = testkit::ZvcBlockBuilder(24, 1, 9).build();  // nine bytes: no axis byte
  // The wanted ids are listed as three accelerometer slots, three gyroscope slots and two angles.
  // An empty slot means that no usable block was found for it; none of these inputs is reported as
  // an error.
  const std::vector<Case> cases{
      {"every slot",
       testkit::zvc_file({raw_config_block(), axis_block(24, 10, 0), axis_block(24, 11, 1), axis_block(24, 12, 2),
                          axis_block(25, 20, 0), axis_block(25, 21, 1), axis_block(25, 22, 2), angle_block(30, 0),
                          angle_block(31, 1)}),
       Ids{10, 11, 12, 20, 21, 22, 30, 31}},
      {"two accelerometer blocks for X keep the first",
       testkit::zvc_file({raw_config_block(), axis_block(24, 10, 0), axis_block(24, 13, 0)}),
       Ids{10, {}, {}, {}, {}, {}, {}, {}}},
      {"unknown axes and angles, short blocks",
       testkit::zvc_file({raw_config_block(), axis_block(24, 10, 3), axis_block(25, 20, 255), angle_block(30, 2),
                          short_axis}),
       Ids{}},
      {"no configuration", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Ids{}},
      {"a damaged chain", [] {
         // The cut takes the last byte of the axis block. Its uid 10 must not show up in the X
         // slot, although the bytes that name the axis are still there.
         Bytes b = testkit::zvc_file({raw_config_block(), axis_block(24, 10, 0)});
         b.pop_back();
         return b;
       }(),
       Ids{}},
  };
  for (const Case& c : cases) EXPECT_EQ(imu_channel_ids(c.bytes), c.want) << c.name;
}

TEST(ImuConfigSnapshot, ReadsNameIdentifierMountingChannelsAndFormulaCount) {
  // The third value picks the identifier: the stream test below expects guid_of(1) for a
  // configuration made with 1.
  Bytes bytes = imu_config({"Bench IMU", mounting(), 1});
  // Two rational formula blocks.
  Bytes formula = testkit::ZvcBlockBuilder(8, 1, 60).u8(0).build();
  Bytes formula2 = testkit::ZvcBlockBuilder(8, 1, 61).u8(0).build();
  // Both blocks are put straight after the last block of the chain, which is all it takes for them
  // to be counted with it.
  bytes.insert(bytes.end(), formula.begin(), formula.end());
  bytes.insert(bytes.end(), formula2.begin(), formula2.end());

  const auto snapshot = active_config_name(bytes);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->name, "Bench IMU");
  EXPECT_EQ(snapshot->identifier, *zvc::config_identifier(bytes));
  EXPECT_EQ(snapshot->imu, mounting());
  EXPECT_EQ(snapshot->channels, (ImuChannelIds{kAccelX, kAccelY, kAccelZ, kGyroX, kGyroY, kGyroZ, kAngle0, kAngle1}));
  EXPECT_EQ(snapshot->formula_blocks, 2u);
  EXPECT_EQ(snapshot->bytes, bytes);

  // The same configuration behind a length prefix keeps its name.
  Bytes prefixed(4);
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // The prefix is the size with its lowest byte first. A size of 300, or 0x12C, would give the
  // bytes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) prefixed[i] = static_cast<std::uint8_t>(n >> (8 * i));
  prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
  const auto with_prefix = active_config_name(prefixed);
  ASSERT_TRUE(with_prefix) << with_prefix.error();
  EXPECT_EQ(with_prefix->name, "Bench IMU");
  EXPECT_EQ(with_prefix->channels, snapshot->channels);
}

TEST(ImuConfigSnapshot, HexIdentifierIsTwoLowerCaseDigitsPerByte) {
  ConfigIdentifier id{};
  // Counting from 0 to 15 shows the leading zero of small values: 10 has to come out as "0a", not
  // "a". Changing the first and last byte then shows that the digits follow the byte order.
  for (std::uint8_t i = 0; i < 16; ++i) id[i] = i;
  EXPECT_EQ(hex_identifier(id), "000102030405060708090a0b0c0d0e0f");
  id[0] = 0xAB;
  id[15] = 0xF0;
  EXPECT_EQ(config_id_text(id), "ab0102030405060708090a0b0c0d0ef0");
}

TEST(ImuConfigSnapshot, ImuBlocksMatchOnlyWhenEveryFieldIsTheSameBitForBit) {
  const ImuConfiguration m = mounting();
  // Gives a copy of the mounting with one change made, so that each entry below differs from m in
  // a single field.
  const auto changed = [&](auto change) {
    ImuConfiguration c = m;
    change(c);
    return c;
  };
  EXPECT_TRUE(same_imu_block(std::nullopt, std::nullopt));
  EXPECT_TRUE(same_imu_block(m, m));
  EXPECT_FALSE(same_imu_block(m, std::nullopt));
  EXPECT_FALSE(same_imu_block(std::nullopt, m));
  // nextafter moves the offset by the smallest step a float can take, which a comparison with a
  // tolerance would let pass. The negative zero would get past a plain comparison with ==.
  const std::vector<ImuConfiguration> differing{
      changed([](ImuConfiguration& c) { c.roll_manual_offset = std::nextafter(c.roll_manual_offset, 2.0f); }),
      changed([](ImuConfiguration& c) { c.gyro_z_bias = -0.0f; }),  // equal as numbers, not as bits
      changed([](ImuConfiguration& c) { c.coordination_frame = 0; }),
      changed([](ImuConfiguration& c) { c.up_axis = MountingFace::Bottom; }),
      changed([](ImuConfiguration& c) { c.use_manual_gyro_bias_compensation = true; }),
  };
  for (const auto& d : differing) EXPECT_FALSE(same_imu_block(m, d)) << d;
}

TEST_P(ImuWorkerFaces, ReadConfigNotesNameSizeAndWhetherTheImuBlockIsThere) {
  const auto check = [](const ConfigSpec& spec, const char* note) {
    const Bytes config = imu_config(spec);
    auto logger = make_logger(GetParam(), setup_with(config));
    Worker worker(logger->link());
    worker.send(ImuSessionCommand::read_config());
    const auto events = worker.take_until_prefix("ConfigRead");
    // The note is a parameter, so its format is not known at compile time; fmt::runtime has it
    // parsed when the test runs.
    EXPECT_EQ(events, (std::vector<std::string>{
                          fmt::format(fmt::runtime(note), config.size()),
                          fmt::format("ConfigRead {} imu {}", hex_identifier(*zvc::config_identifier(config)),
                                      spec.imu ? "present" : "missing")}));
    ASSERT_EQ(worker.raw.size(), 2u);
    // kind() numbers the payload types: a configuration is 0, and the thread test further down
    // finds 7 for a log line.
    EXPECT_EQ(worker.raw[1].kind(), 0);
    const auto& snapshot = *std::get<event::ConfigRead>(worker.raw[1].payload).snapshot;
    EXPECT_EQ(snapshot.bytes, config);
    EXPECT_EQ(snapshot.imu, spec.imu);
  };
  // A default ConfigSpec has an empty name and no mounting. The reading takes "0 ms" because the
  // worker's clock is the manual one, which moves on in pauses and at no other time.
  check(ConfigSpec{}, "Log Read the active configuration \"\" ({} bytes, 0 ms), IMU block missing.");
  check(ConfigSpec{"Bench IMU", mounting(), 2},
        "Log Read the active configuration \"Bench IMU\" ({} bytes, 0 ms), IMU block present.");
}

TEST_P(ImuWorkerFaces, ReadConfigFailuresAreErrors) {
  // An IMU block whose forward face code is 7.
  Bytes unknown_face = imu_config({"x", mounting(), 1});
  const auto chain = *zvc::parse_blocks(unknown_face);
  const auto imu = std::ranges::find_if(chain, [](const zvc::ConfigBlockRef& b) { return b.kind == 44; });
  // Byte 9 of the block holds the forward face. The block's last byte is raised by 6 along with
  // it, which fits a code going from 1 to 7, so that the block still passes as intact and the
  // reading gets as far as the unknown face.
  unknown_face[imu->offset + 9] = 7;
  unknown_face[imu->offset + imu->length - 1] += 6;

  {
    auto logger = make_logger(GetParam(), setup_with(unknown_face));
    Worker worker(logger->link());
    worker.send(ImuSessionCommand::read_config());
    // The list holds everything up to the error, so a single entry also shows that no note about a
    // successful read went out before it.
    EXPECT_EQ(worker.take_until_prefix("Error"),
              std::vector<std::string>{"Error The logger's configuration could not be read: "
                                       "The IMU block has an unknown face code 7."});
  }
  {
    auto logger = make_logger(GetParam(), setup_with(imu_config({})));
    // One refusal is enough: a plain read is not tried again, unlike the read-back after a write.
    logger->emulator().refuse_config_reads(1);
    Worker worker(logger->link());
    worker.send(ImuSessionCommand::read_config());
    const auto events = worker.take_until_prefix("Error");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("Error Reading the logger's configuration failed: ")) << events[0];
    // The reason depends on the connection, so the test asks just that some text follows the fixed
    // beginning.
    EXPECT_GT(events[0].size(), std::string("Error Reading the logger's configuration failed: ").size());
  }
}

// ---------------------------------------------------------------------------
// The live stream

TEST_P(ImuWorkerFaces, StreamGivesChannelValuesSamplesOnZAndOrientation) {
  auto logger = make_logger(GetParam(), setup_with(imu_config({"Bench IMU", mounting(), 1})));
  // The frames are queued before the worker exists, so the stream delivers them from its start. A
  // sample is made when accelerometer Z arrives and X and Y are known; values from earlier frames
  // count. The first Z, 1, thus gives none, and the second, 0.75, gives one without gyro because Y
  // is missing. After gyro Y, the third Z gives a full one.
  logger->emulator().push_live_frames({
      frame({{kAccelZ, 1.0f}, {kAccelX, 0.25f}}),  // Z before X and Y: no sample
      frame({{kAccelY, -0.5f}, {kGyroX, 2.0f}, {kGyroZ, 4.0f}, {kAccelZ, 0.75f}}),  // gyro incomplete
      // A CAN frame of the same stream is no channel of the logger's.
      testkit::zvd_sector({testkit::can_record(kOtherAdc + 1, 5, 0x123, 0, {1, 2}), testkit::sample_f32(kGyroY, 6, 3.0f),
                           testkit::sample_f32(kAccelZ, 7, 1.5f), testkit::sample_f32(kAngle1, 8, -20.0f)}),
      frame({{kAngle0, 12.5f}, {kAngle1, 45.0f}}),
  });
  Worker worker(logger->link());
  worker.send(ImuSessionCommand::set_streaming(true));
  // The earlier orientation has no pitch and prints "-", so this prefix waits for the one made
  // from the last frame.
  const auto events = worker.take_until_prefix("Orientation 12.5");
  // Nobody asked for the configuration, yet its note and snapshot come first: starting the stream
  // reads it when the worker has none. The two values of the last frame are followed by one
  // orientation that holds both.
  const std::vector<std::string> want{
      "Log Read the active configuration \"Bench IMU\" (" + std::to_string(logger->emulator().state().config.size()) +
          " bytes, 0 ms), IMU block present.",
      "ConfigRead " + hex_identifier(zc::guid_of(1)) + " imu present",
      "Log Live stream started.",
      "Streaming true",
      "ChannelValue 12 1 Accelerometer Z [g]",
      "ChannelValue 10 0.25 Accelerometer X [g]",
      "ChannelValue 11 -0.5 Accelerometer Y [g]",
      "ChannelValue 20 2 Gyroscope X [dps]",
      "ChannelValue 22 4 Gyroscope Z [dps]",
      "ChannelValue 12 0.75 Accelerometer Z [g]",
      "Sample 0.25 -0.5 0.75 gyro incomplete",
      "ChannelValue 21 3 Gyroscope Y [dps]",
      "ChannelValue 12 1.5 Accelerometer Z [g]",
      "Sample 0.25 -0.5 1.5 gyro 2 3 4",
      "ChannelValue 31 -20 Orientation ROLL []",
      "Orientation - -20",
      "ChannelValue 30 12.5 Orientation PITCH []",
      "ChannelValue 31 45 Orientation ROLL []",
      "Orientation 12.5 45",
  };
  EXPECT_EQ(events, want);
  worker.finish();
  // The condition accepts nothing, so the call collects what is left until the channel ends. A
  // worker that ends while streaming still reports the stop.
  EXPECT_EQ(worker.take_until([](const std::string&) { return false; }, 5s),
            std::vector<std::string>{"Streaming false"});
}

TEST_P(ImuWorkerFaces, ReadConfigWhileStreamingStopsReadsAndRestarts) {
  auto logger = make_logger(GetParam(), setup_with(imu_config({"Bench IMU", mounting(), 1})));
  Worker worker(logger->link());
  worker.send(ImuSessionCommand::set_streaming(true));
  // The stream has to be running before the next command goes out, or the read would not interrupt
  // anything.
  ASSERT_EQ(worker.take_until_prefix("Streaming").back(), "Streaming true");
  worker.send(ImuSessionCommand::read_config());
  const auto events = without_values(worker.take_until_prefix("Streaming true"));
  // The fifth event is "Streaming true" itself, on which the wait ended: after the read the worker
  // starts the stream again without being told.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], "Streaming false");
  EXPECT_TRUE(events[1].starts_with("Log Read the active configuration \"Bench IMU\"")) << events[1];
  EXPECT_TRUE(events[2].starts_with("ConfigRead")) << events[2];
  EXPECT_EQ(events[3], "Log Live stream started.");
  // SetStreaming(false) stops it; a second stop sends nothing.
  worker.send(ImuSessionCommand::set_streaming(false));
  worker.send(ImuSessionCommand::set_streaming(false));
  worker.send(ImuSessionCommand::read_config());
  const auto after = without_values(worker.take_until_prefix("ConfigRead"));
  // One stop, the note and the configuration. A second "Streaming false" for the repeated command
  // would make it four.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], "Streaming false");
  EXPECT_TRUE(after[1].starts_with("Log Read the active configuration")) << after[1];
}

TEST_P(ImuWorkerFaces, ALostStreamIsReportedOnce) {
  auto logger = make_logger(GetParam(), setup_with(imu_config({})));
  Worker worker(logger->link());
  worker.send(ImuSessionCommand::set_streaming(true));
  ASSERT_EQ(worker.take_until_prefix("Streaming").back(), "Streaming true");
  logger->lose_stream();
  const auto events = without_values(worker.take_until_prefix("Error"));
  // The stop is reported before its reason, so a receiver has already seen the stream as off when
  // the error text arrives.
  EXPECT_EQ(events, (std::vector<std::string>{"Streaming false", "Error The live stream stopped: " + logger->lost_text()}));
  // Nothing more: the stream is gone and the worker waits for commands.
  worker.finish();
  // A worker that ends while streaming sends "Streaming false". Here that was sent with the loss,
  // so the channel has to end without another event.
  EXPECT_TRUE(worker.take_until([](const std::string&) { return false; }, 5s).empty());
}

TEST(ImuWorker, BusSignalsOfTheStreamAreNoChannelValues) {
  ConfigSpec spec;
  spec.can_bus = true;
  const auto snapshot = active_config_name(imu_config(spec));
  ASSERT_TRUE(snapshot) << snapshot.error();
  // A lambda, because a decoder is needed twice: one to look at directly and one to move into the
  // worker's state. Each has message 0x100 with an 8-bit signal selected, on top of the channels
  // of the configuration.
  const auto decoder = [&] {
    fenwyr_files::export_::ExportSelection selection;
    dbc::model::DbcMessage m;
    m.Name = "M";
    m.CANID = 0x100;
    dbc::model::DbcSignal plain;
    plain.Name = "Plain";
    plain.BitCount = 8;
    fenwyr_files::export_::add_message_channels(fenwyr_files::export_::message_entry(selection.messages, 0, m), plain);
    auto reader = open_configuration(snapshot->bytes, "imu-mapping.zvc");
    EXPECT_TRUE(reader);
    return zvd::live_decode::build_live_decoder(std::make_shared<const zvd::reader::ZvdReader>(std::move(*reader)),
                                                std::move(selection));
  };
  // One CAN record with id 0x100 and the data byte 7, then one accelerometer sample of 0.5.
  const Bytes sector = testkit::zvd_sector({testkit::can_record(2, 1, 0x100, 0, {7}), testkit::sample_f32(kAccelX, 2, 0.5f)});
  // The decoder gives the bus signal as a value of its own.
  auto plain = decoder();
  const auto values = zvd::live_decode::decode_live_values(plain, sector);
  // Proves that the bus signal really gets through decoding. Without this, the single event at the
  // end could as well come from a decoder that did not know the message.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].source, zvd::live::kSourceCan);

  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ImuSessionEvent>();
  // The state is made by hand, with null for the link and the GUI context, and no thread is
  // started. take_frame then runs on the test's own thread, and its events are ready when it
  // returns.
  WorkerState state = new_worker_state(nullptr, nullptr, std::move(sender));
  state.config = *snapshot;
  state.live = LiveState{nullptr, decoder()};
  take_frame(state, sector);
  std::vector<std::string> events;
  while (auto e = receiver.try_recv()) events.push_back(describe(*e));
  EXPECT_EQ(events, std::vector<std::string>{"ChannelValue 10 0.5 Accelerometer X [g]"});
}

// ---------------------------------------------------------------------------
// Writing

struct WriteCase {
  const char* name;
  // Called after the logger is made and before the worker starts, so the fault is in place for the
  // first command.
  std::function<void(Logger&)> arrange;
  std::string result;  // the WriteResult text; empty: the read-back snapshot
  int not_ready = 0;   // "Read back not ready yet" lines
  std::uint16_t config_status = 0;
  bool not_configuration = false;  // write bytes that are no configuration
};

// The stored configuration with a new mounting and a new identifier, as
// the write step makes it.
Bytes new_configuration(const Bytes& stored) {
  // Three fields differ from the stored mounting, so a logger that kept its old block could not
  // pass for one that took the new one.
  ImuConfiguration m = mounting();
  m.forward_axis = MountingFace::Front;
  m.up_axis = MountingFace::Left;
  m.gyro_x_bias = -0.125f;
  ConfigIdentifier id{};
  // The identifier runs from A0 to AF, so its hex form begins "a0a1"; write_while knows a
  // successful result by that "a0".
  for (std::uint8_t i = 0; i < 16; ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
  return *zvc::patch_imu_block(stored, m, id);
}

void run_write_cases(Face face, const std::vector<WriteCase>& cases) {
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stored = imu_config({"Bench IMU", mounting(), 1});
    // Forty bytes of 0x11 do not form a chain of blocks. The worker has to notice this at byte 0.
    const Bytes written = c.not_configuration ? Bytes(40, 0x11) : new_configuration(stored);
    auto logger = make_logger(face, setup_with(stored, c.config_status));
    c.arrange(*logger);
    Worker worker(logger->link());
    worker.send(ImuSessionCommand::write(written));
    const auto events = worker.take_until_prefix("WriteResult");
    ASSERT_FALSE(events.empty());
    if (c.not_configuration) {
      // Refused before anything goes to the logger.
      EXPECT_EQ(events.size(), 1u);
      EXPECT_EQ(logger->emulator().state().config, stored);
    } else {
      EXPECT_EQ(events.front(), fmt::format("Log Writing the configuration ({} bytes).", written.size()));
    }
    int not_ready = 0;
    // Counts the lines by adding 1 for each match. Their endings hold the reason, which the two
    // connections word differently, so the beginning is what is compared.
    for (const auto& e : events) not_ready += e.starts_with("Log Read back not ready yet: ") ? 1 : 0;
    EXPECT_EQ(not_ready, c.not_ready);
    // An empty result stands for success, where the identifier of the written bytes is expected
    // back. For a failure the text may be just the beginning, as in "The write did not go through:
    // ", with the reason left open.
    const std::string want = c.result.empty() ? "WriteResult " + hex_identifier(*zvc::config_identifier(written))
                                              : "WriteResult failed: " + c.result;
    EXPECT_TRUE(events.back().starts_with(want)) << events.back();
    if (c.result.empty()) {
      // On success the note about the bytes read back comes right before the result, and so second
      // to last.
      EXPECT_EQ(events[events.size() - 2], fmt::format("Log Read back after the write: {} bytes.", written.size()));
      EXPECT_EQ(logger->emulator().state().config, written);
      // The pause before the first read-back and one after each refusal.
      EXPECT_EQ(worker.slept(), 600 + 500 * c.not_ready);
    }
  }
}

TEST_P(ImuWorkerFaces, WriteVerifiesWhatTheLoggerReadsBack) {
  using testkit::emu::StoredUpload;
  // The row with 1000 refusals outlasts the worker's patience: it gives up after 40 tries, and 40
  // * 500 ms is the 20 seconds of its name. The manual clock makes that pass at once. In the last
  // three rows the logger accepts the upload but stores something else, which shows in the
  // read-back and not in its answer.
  const std::vector<WriteCase> cases{
      {"accepted and read back", [](Logger&) {}, "", 0},
      {"read back refused three times", [](Logger& l) { l.emulator().refuse_config_reads(3); }, "", 3},
      {"status 3", [](Logger&) {}, "The logger refused the configuration (status 3).", 0, 3},
      {"send failed", [](Logger& l) { l.fail_next_command(0x0b); }, "The write did not go through: "},
      {"read back refused for 20 s", [](Logger& l) { l.emulator().refuse_config_reads(1000); },
       "The configuration was sent but could not be read back: ", 40},
      {"not a configuration", [](Logger&) {}, "The configuration has a damaged block at byte 0.", 0, 0, true},
      {"identifier unchanged", [](Logger& l) { l.emulator().store_uploads(StoredUpload::KeepOld); },
       "The logger still has its old configuration after the write."},
      {"IMU block dropped", [](Logger& l) { l.emulator().store_uploads(StoredUpload::DropImuBlock); },
       "The logger's IMU block does not match what was written."},
      {"a float off in its last bit", [](Logger& l) { l.emulator().store_uploads(StoredUpload::FloatLastBit); },
       "The logger's IMU block does not match what was written."},
  };
  run_write_cases(GetParam(), cases);
}


// The worker runs in English; its notes and errors are written out in the
// language shown: the worker's own sentences in Chinese under zh-CN, the
// configuration's name and the reasons of the readers as given.
TEST_P(ImuWorkerFaces, TheWorkersTextsFollowTheLanguage) {
  const Bytes stored = imu_config({"Bench IMU", mounting(), 1});
  // Collects the texts as Text objects, not as strings, so that the same object can be written out
  // in one language and then in the other. Write results count when they failed; a successful one
  // has no text.
  const auto texts_of = [](const std::vector<ImuSessionEvent>& raw) {
    std::vector<haldora::i18n::Text> out;
    for (const ImuSessionEvent& e : raw) {
      if (const auto* log = std::get_if<event::Log>(&e.payload)) out.push_back(log->text);
      if (const auto* error = std::get_if<event::Error>(&e.payload)) out.push_back(error->text);
      if (const auto* result = std::get_if<event::WriteResult>(&e.payload); result && !result->result) {
        out.push_back(result->result.error());
      }
    }
    return out;
  };
  std::vector<haldora::i18n::Text> texts;
  {
    // Status 3 applies to the write; the read before it still goes through and gives the first of
    // the texts.
    auto logger = make_logger(GetParam(), setup_with(stored, 3));
    Worker worker(logger->link());
    worker.send(ImuSessionCommand::read_config());
    worker.take_until_prefix("ConfigRead");
    worker.send(ImuSessionCommand::write(new_configuration(stored)));
    worker.take_until_prefix("WriteResult");
    // Taken while the worker is still there, since raw belongs to it and ends with this block.
    texts = texts_of(worker.raw);
  }
  {
    Bytes unknown_face = stored;
    const auto chain = *zvc::parse_blocks(unknown_face);
    const auto imu = std::ranges::find_if(chain, [](const zvc::ConfigBlockRef& b) { return b.kind == 44; });
    // The same change as in the test of read failures: face code 7, with the block's last byte
    // raised to match.
    unknown_face[imu->offset + 9] = 7;
    unknown_face[imu->offset + imu->length - 1] += 6;
    auto logger = make_logger(GetParam(), setup_with(unknown_face));
    Worker worker(logger->link());
    worker.send(ImuSessionCommand::read_config());
    worker.take_until_prefix("Error");
    for (auto& text : texts_of(worker.raw)) texts.push_back(std::move(text));
  }
  const std::size_t size = stored.size();
  const std::size_t written = new_configuration(stored).size();
  const std::vector<std::pair<std::string, std::string>> want = {
      {fmt::format("Read the active configuration \"Bench IMU\" ({} bytes, 0 ms), IMU block present.", size),
       fmt::format("已读取当前配置“Bench IMU”（{} 字节，0 毫秒），有 IMU 块。", size)},
      {fmt::format("Writing the configuration ({} bytes).", written), fmt::format("正在写入配置（{} 字节）。", written)},
      {"The logger refused the configuration (status 3).", "记录仪拒绝了该配置（状态 3）。"},
      {"The logger's configuration could not be read: The IMU block has an unknown face code 7.",
       "无法读取记录仪的配置：The IMU block has an unknown face code 7."},
  };
  // Two notes, the refusal and the read error make four. The check must stop the test on a
  // mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(texts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(texts[i].str(), want[i].first);
    {
      // The guard holds for this inner block. The check after it finds English again, so the text
      // is worked out at each call of str() and not kept from the first.
      const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(texts[i].str(), want[i].second);
    }
    EXPECT_EQ(texts[i].str(), want[i].first) << "back in English";
  }
}

namespace after_write {

// The events of one write made while the stream runs or not, up to a
// restarted stream or, when none is looked for, two seconds after the result.
std::vector<std::string> write_while(Face face, bool streaming, testkit::emu::StoredUpload stored_as) {
  // A restart is expected when the stream was running and the write was verified, that is, when
  // the logger stored what was sent.
  const bool restart = streaming && stored_as == testkit::emu::StoredUpload::AsSent;
  const Bytes stored = imu_config({"Bench IMU", mounting(), 1});
  auto logger = make_logger(face, setup_with(stored));
  logger->emulator().store_uploads(stored_as);
  Worker worker(logger->link());
  // Reads the configuration first and takes its events away, so they do not mix with those of the
  // write that are compared.
  worker.send(ImuSessionCommand::read_config());
  worker.take_until_prefix("ConfigRead");
  if (streaming) {
    worker.send(ImuSessionCommand::set_streaming(true));
    worker.take_until_prefix("Streaming true");
  }
  worker.send(ImuSessionCommand::write(new_configuration(stored)));
  auto events = without_values(worker.take_until_prefix("WriteResult"));
  // A stream that comes back does so at once; give it the chance, then end.
  const auto more = without_values(
      worker.take_until([](const std::string& e) { return e == "Streaming true"; }, restart ? 20s : 2s));
  events.insert(events.end(), more.begin(), more.end());
  // Ending the worker brings out its last events. For a stream that came back this is one more
  // "Streaming false", which the first expected list includes.
  worker.finish();
  const auto last = without_values(worker.take_until([](const std::string&) { return false; }, 5s));
  events.insert(events.end(), last.begin(), last.end());
  // Byte counts, identifiers and reasons are cut away, so that the lists compare just which events
  // came and in what order.
  for (auto& e : events) {
    if (e.starts_with("Log Read back") || e.starts_with("Log Writing")) e = "Log ...";
    if (e.starts_with("WriteResult failed")) e = "WriteResult failed";
    if (e.starts_with("WriteResult a0")) e = "WriteResult";
  }
  return events;
}

}  // namespace after_write

TEST_P(ImuWorkerFaces, AVerifiedWriteRestartsTheStreamOnlyWhenItWasWished) {
  using testkit::emu::StoredUpload;
  using V = std::vector<std::string>;
  // The first "Streaming false" is the stop made for the write; the last one comes from ending the
  // worker.
  EXPECT_EQ(after_write::write_while(GetParam(), true, StoredUpload::AsSent),
            (V{"Streaming false", "Log ...", "Log ...", "WriteResult", "Log Live stream started.", "Streaming true",
               "Streaming false"}));
  EXPECT_EQ(after_write::write_while(GetParam(), false, StoredUpload::AsSent), (V{"Log ...", "Log ...", "WriteResult"}));
  // A failed write leaves the stream stopped although it was wished.
  EXPECT_EQ(after_write::write_while(GetParam(), true, StoredUpload::KeepOld),
            (V{"Streaming false", "Log ...", "Log ...", "WriteResult failed"}));
}

// ---------------------------------------------------------------------------
// The thread

struct CountingRepainter final : haldora::gui::Repainter {
  void request_repaint() override {
    // Thrown in the middle of the worker's own call, on its thread, which is how the last test
    // gets an exception in there.
    if (throw_on_repaint) throw std::runtime_error("repaint failed");
    requests.fetch_add(1);
  }
  void request_repaint_after(std::chrono::milliseconds) override {}
  std::atomic<int> requests{0};
  // Not atomic, so it has to be set before the worker starts: after that the worker's thread reads
  // it.
  bool throw_on_repaint = false;
};

// Linux lists a process's threads under /proc/self/task, each with its name in comm. A thread that
// ends during the walk fails to open or read and is passed over.
bool thread_named(std::string_view name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is looked at before the deadline, so one that already holds succeeds without a
  // sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ImuWorkerThread, RunsNamedAsksForARepaintPerEventAndEndsWhenDropped) {
  auto logger = make_logger(Face::Usb, setup_with(imu_config({})));
  auto repainter = std::make_shared<CountingRepainter>();
  auto gui = std::make_shared<haldora::gui::GuiContext>(nullptr, repainter);
  auto worker = start_worker(logger->link(), gui);
  ASSERT_TRUE(worker) << worker.error();
  // Waited for rather than checked once, since the new thread may not have its name yet when
  // start_worker returns.
  EXPECT_TRUE(wait_until([] { return thread_named("imu-mapping"); }));
  worker->send(ImuSessionCommand::read_config());
  auto note = worker->events().recv_for(10s);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind(), 7);
  ASSERT_TRUE(worker->events().recv_for(10s));
  // The note and the configuration make two events and so two requests. The second may come a
  // moment after its event was received, hence the wait.
  EXPECT_TRUE(wait_until([&] { return repainter->requests.load() == 2; }));
  EXPECT_FALSE(worker->finished());

  // Dropping the handle closes the command channel: the worker ends by
  // itself, nobody waits for it.
  std::optional<ImuSessionWorker> handle(std::move(*worker));
  // The receiver is taken out before the handle is dropped; otherwise nothing would be left to see
  // the event channel end.
  auto events = std::move(handle->events());
  handle.reset();
  EXPECT_TRUE(wait_until([&] { return events.drained(); }));
  EXPECT_TRUE(wait_until([] { return !thread_named("imu-mapping"); }));
}

TEST(ImuWorkerThread, AnExceptionEndsTheThreadAndSetsItsFlag) {
  auto logger = make_logger(Face::Usb, setup_with(imu_config({})));
  auto repainter = std::make_shared<CountingRepainter>();
  // Set before the start, so the first event the worker reports already runs into the exception.
  repainter->throw_on_repaint = true;
  auto worker = start_worker(logger->link(), std::make_shared<haldora::gui::GuiContext>(nullptr, repainter));
  ASSERT_TRUE(worker) << worker.error();
  worker->send(ImuSessionCommand::read_config());
  EXPECT_TRUE(wait_until([&] { return worker->finished(); }));
  // Its event channel ended with it.
  EXPECT_TRUE(wait_until([&] {
    // Takes out whatever was sent before the exception: a channel counts as drained when it has
    // ended and holds nothing more.
    while (worker->events().try_recv()) {
    }
    return worker->events().drained();
  }));
}

}  // namespace imu_session_worker_test
