#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "haldora_model/project.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/logger.hpp"
#include "live/worker.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace haldora::live {
namespace live_worker_test {

using namespace std::chrono_literals;
namespace cfg = testkit::zvd_config;
namespace blocks = zvd::blocks;
using Bytes = std::vector<std::uint8_t>;

// --- time unwrapping ------------------------------------------------------------

TEST(LiveWorker, UnwrapsTimes) {
  struct Case {
    double wrap;
    double largest;
    std::vector<double> raw;
    double last;
  };
  const std::vector<Case> cases = {
      {6.0, 0.0, {4.0, 4.5, 0.2}, 6.2},  // the drop of 4.3 exceeds half a period
      {6.0, 0.0, {4.0, 4.5, 2.0}, 2.0},  // a drop of 2.5 does not
      {10.0, 25.0, {3.0}, 23.0},         // placed at the period nearest the largest time
      {10.0, 25.0, {9.0}, 29.0},         // (25 - 9) / 10 rounds to 2
      {10.0, 5.0, {30.0}, 30.0},         // the largest time is below the period: no alignment
      {0.0, 100.0, {5.0, 1.0}, 1.0},     // no period, no unwrapping
  };
  for (const Case& c : cases) {
    TimeUnwrapper<std::uint16_t> unwrapper(c.wrap);
    unwrapper.raise_largest(c.largest);
    double corrected = 0.0;
    for (double t : c.raw) corrected = unwrapper.correct(7, t);
    EXPECT_DOUBLE_EQ(corrected, c.last) << c.wrap << " " << c.largest;
  }
}

TEST(LiveWorker, KeysUnwrapApartAndANanLeavesTheLargestTime) {
  TimeUnwrapper<std::uint16_t> unwrapper(6.0);
  EXPECT_EQ(unwrapper.correct(1, 5.0), 5.0);
  EXPECT_EQ(unwrapper.correct(2, 1.0), 1.0);  // another key: no wrap seen
  EXPECT_EQ(unwrapper.correct(1, 0.5), 6.5);
  EXPECT_TRUE(std::isnan(unwrapper.correct(3, std::nan(""))));
  EXPECT_EQ(unwrapper.largest(), 6.5);
  // Once the largest time reached the period, every correction is aligned.
  EXPECT_DOUBLE_EQ(unwrapper.correct(2, 1.2), 7.2);
}

// --- the fingerprint -------------------------------------------------------------

TEST(LiveWorker, FingerprintMatchesPythonsHash) {
  // Python's hash() of bytes under PYTHONHASHSEED=0 is SipHash-1-3 with zero keys.
  EXPECT_EQ(database_fingerprint(nullptr, 0), 13646096770106105413ull);
  EXPECT_EQ(database_fingerprint(nullptr, 1), 2206609067086327257ull);
  EXPECT_EQ(siphash13({}), siphash13(std::span<const std::uint8_t>{}));
}

haldora_model::project::Project project_with_refs() {
  haldora_model::project::Project project;
  project.signal_refs.push_back({0, 0, 0x123, "engine.dbc", "Speed"});
  project.signal_refs.push_back({1, 1, 0x21, "body.ldf", "Door"});
  project.dbc_databases.emplace_back();
  project.dbc_databases.back().record.FileNameSerialized = "engine.dbc";
  return project;
}

TEST(LiveWorker, FingerprintChanges) {
  const haldora_model::project::Project base = project_with_refs();
  const std::uint64_t before = database_fingerprint(&base, 3);
  EXPECT_EQ(database_fingerprint(&base, 3), before);
  EXPECT_NE(database_fingerprint(nullptr, 3), before);
  EXPECT_NE(database_fingerprint(&base, 4), before);
  using Change = void (*)(haldora_model::project::Project&);
  const std::vector<Change> changes = {
      [](auto& p) { p.signal_refs[0].signal_name = "Speed2"; },
      [](auto& p) { p.signal_refs[0].bus_index = 1; },
      [](auto& p) { p.signal_refs[0].message_id = 0x124; },
      [](auto& p) { p.signal_refs[1].message_id = 0x22; },
      [](auto& p) { p.signal_refs[1].file_name = "other.ldf"; },
      [](auto& p) { p.dbc_databases.back().record.FileNameSerialized = "engine2.dbc"; },
      [](auto& p) { p.dbc_databases.clear(); },
      [](auto& p) { p.ldf_files.emplace_back(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    haldora_model::project::Project changed = project_with_refs();
    changes[i](changed);
    EXPECT_NE(database_fingerprint(&changed, 3), before) << i;
  }
  // The databases' contents do not count.
  haldora_model::project::Project contents = project_with_refs();
  contents.dbc_databases.back().record.Messages.emplace_back();
  EXPECT_EQ(database_fingerprint(&contents, 3), before);
}

// A database imported from a file keeps the file's path beside the name it
// has in the project; the references use the project name.
TEST(LiveWorker, SelectionFindsImportedDatabasesByTheirProjectName) {
  haldora_model::project::Project project;
  haldora_model::project::LibraryDbc database;
  database.record.FileName = "/home/user/examples/sample.dbc";
  database.record.FileNameSerialized = "sample.dbc";
  dbc::model::DbcMessage message;
  message.Name = "EngineData";
  message.CANID = 0x100;
  message.DLC = 8;
  dbc::model::DbcSignal signal;
  signal.Name = "EngineSpeed";
  signal.BitCount = 16;
  message.Items.push_back(signal);
  database.record.Messages.push_back(message);
  project.dbc_databases.push_back(database);
  haldora_model::project::LibraryLdf lin;
  lin.record.FileName = "/home/user/body.ldf";
  lin.record.FileNameSerialized = "body.ldf";
  dbc::model::LdfMessage frame;
  frame.Name = "Door";
  frame.ID = 0x21;
  dbc::model::LdfSignal door;
  door.Name = "Open";
  frame.Items.push_back(door);
  lin.record.Messages.push_back(frame);
  project.ldf_files.push_back(lin);
  for (std::uint8_t bus : {0, 1}) project.signal_refs.push_back({0, bus, 0x100, "sample.dbc", "EngineSpeed"});
  project.signal_refs.push_back({1, 0, 0x21, "body.ldf", "Open"});

  const ExportSelection selection = decoder_selection(&project);
  ASSERT_EQ(selection.messages.size(), 2u);
  EXPECT_EQ(selection.messages[0].bus, 0);
  EXPECT_EQ(selection.messages[1].bus, 1);
  ASSERT_EQ(selection.messages[0].selected.size(), 1u);
  EXPECT_EQ(selection.messages[0].selected[0].Name, "EngineSpeed");
  ASSERT_EQ(selection.frames.size(), 1u);
  EXPECT_EQ(selection.frames[0].selected.size(), 1u);
  // The project itself is left as it was.
  EXPECT_EQ(project.dbc_databases[0].record.FileName, "/home/user/examples/sample.dbc");
}

TEST(LiveWorker, HandsANewSelectionOverOnce) {
  LiveView view;
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(4);
  view.run.emplace(std::move(rx));
  view.project_generation = 2;
  hand_over_selection(view, nullptr);
  EXPECT_EQ(view.run_fingerprint, database_fingerprint(nullptr, 2));
  ASSERT_TRUE(view.run->pending_selection->selection.has_value());
  view.run->pending_selection->selection.reset();
  hand_over_selection(view, nullptr);  // unchanged: nothing new
  EXPECT_FALSE(view.run->pending_selection->selection.has_value());
  view.project_generation = 3;
  view.decode_off = true;
  hand_over_selection(view, nullptr);  // decoding off: the worker ignores selections
  EXPECT_FALSE(view.run->pending_selection->selection.has_value());
  view.decode_off = false;
  hand_over_selection(view, nullptr);
  EXPECT_TRUE(view.run->pending_selection->selection.has_value());
  EXPECT_EQ(view.run_fingerprint, database_fingerprint(nullptr, 3));
}

TEST(LiveWorker, PropertyNumbers) {
  const double big = 1e30;
  const std::vector<std::pair<blocks::PropValue, std::uint64_t>> cases = {
      {blocks::PropValue::u8(7), 7},
      {blocks::PropValue::u16(300), 300},
      {blocks::PropValue::u32(70000), 70000},
      {blocks::PropValue::f32(2.9f), 2},
      {blocks::PropValue::f64(-1.0), 0},
      {blocks::PropValue::f64(std::nan("")), 0},
      {blocks::PropValue::f64(big), ~std::uint64_t{0}},
      {blocks::PropValue::text("12"), 0},
      {blocks::PropValue::list({blocks::PropValue::u8(1)}), 0},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(property_number(&value), expected);
  EXPECT_EQ(property_number(nullptr), 0u);
}

// --- the worker against the emulated logger --------------------------------------

enum class Face { Tcp, Usb };

// The emulated logger with the given active configuration, over localhost
// TCP or behind its fake USB device.
struct Rig {
  explicit Rig(Bytes config = {}, Face face = Face::Tcp) : emulator(make_emulator(std::move(config), clock)) {
    if (face == Face::Tcp) {
      tcp.emplace(emulator);
      kolven_link::socket::SocketSettings s;
      s.command_port = tcp->command_port();
      s.stream_port = tcp->stream_port();
      s.connect_timeout = 2s;
      s.reply_timeout = 2s;
      auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock,
                                                       [this](std::chrono::milliseconds d) { clock.advance(d); });
      if (made) link = *made;
    } else {
      usb.emplace(emulator);
      auto logger = std::make_shared<kvusb::UsbLogger>(usb->device()->make_pipe(), kvusb::UsbSettings{});
      link = std::make_shared<kolven_link::usb_ops::UsbLink>(logger, [](std::chrono::milliseconds) {});
    }
  }
  static std::shared_ptr<testkit::emu::LoggerEmulator> make_emulator(Bytes config, testkit::ManualClock& clock) {
    testkit::emu::EmuSetup setup;
    setup.config = std::move(config);
    return std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
  }

  // Frames as fast as the face delivers them.
  void no_frame_gap() {
    if (tcp) tcp->set_live_frame_gap(0ms);
  }
  // The logger stops streaming, and (over TCP) closes the stream connection
  // once more after the link's one silent reconnection.
  void lose_stream() {
    emulator->close_live();
    if (usb) {
      usb->unplug();
      return;
    }
    wait_stream_connections(1);
    tcp->close_live_streams();
    wait_stream_connections(2);
    tcp->close_live_streams();
  }
  void wait_stream_connections(int n) {
    for (int i = 0; i < 1000 && tcp->stream_connections() < n; ++i) std::this_thread::sleep_for(10ms);
  }

  // Starts the worker on its own thread; the test reads the channel.
  void start(bool decode, std::size_t capacity = kLiveChannelCapacity) {
    auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(capacity);
    receiver.emplace(std::move(rx));
    LiveWorkerStart run{std::move(tx), {}, link, stop, pending, decode};
    worker.emplace([run = std::move(run)]() mutable { return run_live_worker(std::move(run)); });
  }
  std::optional<LiveMessage> next(std::chrono::milliseconds wait = 3s) { return receiver->recv_for(wait); }
  // Seconds from setting the stop flag until the worker has finished, or
  // none when it is still running after `limit`. The worker sees the flag
  // within one 100 ms wait; stopping the logger's stream then drains it
  // (for at most 2 s), so the limit is generous: a worker that misses the
  // flag never ends at all.
  std::optional<double> stop_and_wait(std::chrono::milliseconds limit = 10s) {
    const auto from = std::chrono::steady_clock::now();
    stop->store(true);
    while (!worker->finished() && std::chrono::steady_clock::now() - from < limit) std::this_thread::sleep_for(1ms);
    if (!worker->finished()) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  }
  // The worker's outcome: none for "finished".
  std::optional<std::string> outcome() {
    auto result = worker->join();
    if (auto* text = std::get_if<std::string>(&result)) return *text;
    EXPECT_FALSE(std::holds_alternative<LiveWorker::Panicked>(result));
    return std::nullopt;
  }
  bool received(std::uint16_t code) const {
    const auto codes = emulator->received_codes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  bool started_stream() const { return received(kStartLiveCode); }
  bool stopped_stream() const { return received(kStopLiveCode); }

  static constexpr std::uint16_t kStartLiveCode = 0x19;
  static constexpr std::uint16_t kStopLiveCode = 0x1a;

  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  std::optional<testkit::emu::TcpFace> tcp;
  std::optional<testkit::emu::UsbFace> usb;
  std::shared_ptr<kolven_link::LoggerLink> link;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PendingSelection> pending = std::make_shared<PendingSelection>();
  std::optional<fenwyr_core::channel::Receiver<LiveMessage>> receiver;
  std::optional<LiveWorker> worker;
};

Bytes config_image(blocks::ZvdConfig config) {
  auto bytes = zvd::zvd::encode_config(config, true);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}

Bytes bus_config() {
  blocks::ZvdConfig config = cfg::log_config(10);
  cfg::can_interface(config, 1, 1);
  cfg::can_interface(config, 2, 0);
  cfg::can_interface(config, 3, 1);
  auto& lin = cfg::add(config, 32, 4);
  cfg::set(lin, "PhysicalNumber", blocks::PropValue::u8(0));
  auto& wide = cfg::add(config, 2, 5);
  cfg::set(wide, "PhysicalNumber", blocks::PropValue::u16(300));
  cfg::can_message(config, 6, 2);
  return config_image(std::move(config));
}

template <class M>
M take(Rig& rig) {
  auto message = rig.next();
  EXPECT_TRUE(message.has_value());
  if (!message || !std::holds_alternative<M>(*message)) {
    ADD_FAILURE() << "another message: " << (message ? message->index() : 99);
    return M{};
  }
  return std::move(std::get<M>(*message));
}

TEST(LiveWorker, DecodeOffForwardsRawFrames) {
  Rig rig(bus_config());
  ASSERT_TRUE(rig.link);
  const Bytes sector = testkit::zvd_sector({testkit::can_record(6, 100, 0x123, 0, {1, 2, 3})});
  rig.emulator->push_live_frames({sector, sector});
  rig.no_frame_gap();
  rig.pending->selection.emplace().messages.resize(1);  // never taken without decoding
  rig.start(false);
  EXPECT_TRUE(take<ChannelsMessage>(rig).channels.empty());  // no Buses before it
  for (int i = 0; i < 2; ++i) {
    BatchMessage batch = take<BatchMessage>(rig);
    ASSERT_TRUE(batch.batch);
    EXPECT_TRUE(batch.batch->records.empty());
    EXPECT_TRUE(batch.batch->values.empty());
    EXPECT_EQ(batch.batch->repairs, 0u);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), batch.batch->frame.begin()));
  }
  rig.stop->store(true);
  EXPECT_EQ(rig.outcome(), std::nullopt);
  while (auto message = rig.receiver->try_recv()) EXPECT_FALSE(std::holds_alternative<SelectionMessage>(*message));
  std::lock_guard lock(rig.pending->lock);
  EXPECT_TRUE(rig.pending->selection.has_value());
}

// A logger channel's samples become named values, which never enter a
// batch; their times still move the record times on, so a record met after
// the counter wrapped is placed after the wrap too.
TEST(LiveWorker, NamedValuesStayOutOfBatchesButAdvanceRecordTimes) {
  blocks::ZvdConfig config = cfg::log_config(10);  // ticks of 10 us: the counter wraps every 2^32 * 1e-5 s
  cfg::channel(config, 20);
  cfg::can_interface(config, 1, 0);
  cfg::can_message(config, 6, 1);
  Rig rig(config_image(std::move(config)));
  ASSERT_TRUE(rig.link);
  rig.emulator->push_live_frames({
      testkit::zvd_sector({testkit::sample_u32(20, 4'000'000'000u, 1)}),  // 40,000 s
      testkit::zvd_sector({testkit::sample_u32(20, 10'000'000u, 2)}),     // 100 s: the counter wrapped
      testkit::zvd_sector({testkit::can_record(6, 20'000'000u, 0x123, 0, {1, 2, 3})}),  // 200 s
  });
  rig.no_frame_gap();
  rig.start(true);
  take<BusesMessage>(rig);
  take<ChannelsMessage>(rig);
  std::vector<TraceRecord> records;
  for (int i = 0; i < 3; ++i) {
    BatchMessage batch = take<BatchMessage>(rig);
    ASSERT_TRUE(batch.batch);
    records.insert(records.end(), batch.batch->records.begin(), batch.batch->records.end());
  }
  rig.stop->store(true);
  EXPECT_EQ(rig.outcome(), std::nullopt);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<zvd::trace::CanFrameRow>(records[0].row));
  const double wrap = 4294967296.0 * 1e-5;
  EXPECT_NEAR(records[0].time, 200.0 + wrap, 1e-6);
}

TEST(LiveWorker, DecodesWithTheActiveConfiguration) {
  Rig rig(bus_config());
  ASSERT_TRUE(rig.link);
  const Bytes sector = testkit::zvd_sector({testkit::can_record(6, 100'000, 0x123, 0, {1, 2, 3})});
  rig.emulator->push_live_frames({sector});
  rig.no_frame_gap();
  rig.start(true);
  const std::vector<PhysicalBus> buses = take<BusesMessage>(rig).buses;
  EXPECT_EQ(buses, (std::vector<PhysicalBus>{{0, 0}, {0, 1}, {0, 44}, {1, 0}}));
  take<ChannelsMessage>(rig);
  BatchMessage batch = take<BatchMessage>(rig);
  ASSERT_TRUE(batch.batch);
  ASSERT_EQ(batch.batch->records.size(), 1u);
  EXPECT_DOUBLE_EQ(batch.batch->records[0].time, 1.0);  // 100,000 ticks of 10 µs
  // A new selection in the cell comes back as a Selection message.
  {
    std::lock_guard lock(rig.pending->lock);
    rig.pending->selection.emplace().messages.resize(1);
  }
  // Batches sent before the worker looked at the cell come first; how many
  // depends on how far ahead it ran, so the wait is by time, not by count.
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    auto message = rig.next();
    ASSERT_TRUE(message);
    if (auto* selection = std::get_if<SelectionMessage>(&*message)) {
      EXPECT_EQ(selection->selection.messages.size(), 1u);
      seen = true;
    }
  }
  EXPECT_TRUE(seen) << "no Selection message";
  rig.stop->store(true);
  EXPECT_EQ(rig.outcome(), std::nullopt);
}


// --- stopping and a lost stream, over both faces ------------------------------------

class LiveWorkerFaces : public ::testing::TestWithParam<Face> {};

INSTANTIATE_TEST_SUITE_P(Faces, LiveWorkerFaces, ::testing::Values(Face::Tcp, Face::Usb),
                         [](const auto& info) { return info.param == Face::Tcp ? "Tcp" : "Usb"; });

TEST_P(LiveWorkerFaces, StopBeforeStartSendsNoStart) {
  Rig rig(bus_config(), GetParam());
  ASSERT_TRUE(rig.link);
  rig.stop->store(true);
  rig.start(true);
  EXPECT_EQ(rig.outcome(), std::nullopt);
  EXPECT_FALSE(rig.started_stream());
  while (auto message = rig.receiver->try_recv()) EXPECT_FALSE(std::holds_alternative<ChannelsMessage>(*message));
}

TEST_P(LiveWorkerFaces, StopWhileNoFramesArriveEndsWithinAWait) {
  Rig rig(bus_config(), GetParam());
  ASSERT_TRUE(rig.link);
  rig.start(true);
  take<BusesMessage>(rig);
  take<ChannelsMessage>(rig);
  rig.emulator->close_live();
  while (rig.next(300ms)) {
  }
  const std::optional<double> waited = rig.stop_and_wait();
  ASSERT_TRUE(waited) << "the worker did not end";
  EXPECT_EQ(rig.outcome(), std::nullopt);
  EXPECT_TRUE(rig.stopped_stream());
}

// Nobody reads: the worker waits on the full channel, yet the stop flag still
// ends it and the stop command still reaches the logger.
TEST_P(LiveWorkerFaces, StopWithAFullChannelReachesTheLogger) {
  Rig rig({}, GetParam());
  ASSERT_TRUE(rig.link);
  rig.no_frame_gap();
  constexpr std::size_t kRoom = 4;
  rig.start(false, kRoom);
  for (int i = 0; i < 5000 && rig.receiver->size() < kRoom; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(rig.receiver->size(), kRoom);
  std::this_thread::sleep_for(50ms);  // the worker is now blocked on a send
  const std::optional<double> waited = rig.stop_and_wait();
  ASSERT_TRUE(waited) << "the worker did not end";
  EXPECT_EQ(rig.outcome(), std::nullopt);
  EXPECT_TRUE(rig.stopped_stream());
  EXPECT_EQ(rig.receiver->size(), kRoom);
}

TEST_P(LiveWorkerFaces, ALostStreamIsReportedThenStopped) {
  Rig rig({}, GetParam());
  ASSERT_TRUE(rig.link);
  rig.start(false);
  take<ChannelsMessage>(rig);
  take<BatchMessage>(rig);
  rig.lose_stream();
  std::optional<std::string> error;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!error && std::chrono::steady_clock::now() < deadline) {
    std::optional<LiveMessage> message = rig.next();
    ASSERT_TRUE(message) << "no StreamError message";
    if (auto* failure = std::get_if<StreamErrorMessage>(&*message)) error = failure->text;
  }
  ASSERT_TRUE(error);
  if (GetParam() == Face::Tcp) {
    EXPECT_EQ(*error, "Live stream closed by device.");
    EXPECT_EQ(rig.outcome(), std::nullopt);  // the command connection still stops the stream
    EXPECT_TRUE(rig.stopped_stream());
  } else {
    EXPECT_EQ(*error, "device disconnected");
    // An unplugged logger cannot take the stop command either.
    const std::optional<std::string> outcome = rig.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->empty());
  }
  EXPECT_FALSE(rig.next(200ms)) << "a message after the stream error";
}
}  // namespace live_worker_test
}  // namespace haldora::live
