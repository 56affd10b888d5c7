#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "haldora_model/project.hpp"
#include "kolven_link/wifi.hpp"
#include "live/worker.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace haldora::live {
namespace {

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

// The emulated logger over localhost TCP with the given active configuration.
struct Rig {
  explicit Rig(Bytes config = {}) : emulator(make_emulator(std::move(config), clock)), face(emulator) {
    kolven_link::socket::SocketSettings s;
    s.command_port = face.command_port();
    s.stream_port = face.stream_port();
    s.connect_timeout = 2s;
    s.reply_timeout = 2s;
    auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock,
                                                     [this](std::chrono::milliseconds d) { clock.advance(d); });
    if (made) link = *made;
  }
  static std::shared_ptr<testkit::emu::LoggerEmulator> make_emulator(Bytes config, testkit::ManualClock& clock) {
    testkit::emu::EmuSetup setup;
    setup.config = std::move(config);
    return std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
  }

  // Starts the worker on its own thread; the test reads the channel.
  void start(bool decode, std::size_t capacity = kLiveChannelCapacity) {
    auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(capacity);
    receiver.emplace(std::move(rx));
    LiveWorkerStart run{std::move(tx), {}, link, stop, pending, decode};
    worker.emplace([run = std::move(run)]() mutable { return run_live_worker(std::move(run)); });
  }
  std::optional<LiveMessage> next(std::chrono::milliseconds wait = 3s) { return receiver->recv_for(wait); }
  // The worker's outcome: none for "finished".
  std::optional<std::string> outcome() {
    auto result = worker->join();
    if (auto* text = std::get_if<std::string>(&result)) return *text;
    EXPECT_FALSE(std::holds_alternative<LiveWorker::Panicked>(result));
    return std::nullopt;
  }
  bool started_stream() const {
    const auto codes = emulator->received_codes();
    return std::find(codes.begin(), codes.end(), 0x19) != codes.end();
  }

  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace face;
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
  rig.face.set_live_frame_gap(0ms);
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
}

TEST(LiveWorker, DecodesWithTheActiveConfiguration) {
  Rig rig(bus_config());
  ASSERT_TRUE(rig.link);
  const Bytes sector = testkit::zvd_sector({testkit::can_record(6, 100'000, 0x123, 0, {1, 2, 3})});
  rig.emulator->push_live_frames({sector});
  rig.face.set_live_frame_gap(0ms);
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

}  // namespace
}  // namespace haldora::live
