// The LTE session against the emulator's bus 2, in simulated time: the event
// sequences of connecting, streaming, losing the link and stopping.

#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emu_link.hpp"
#include "kolven_link/lte/session.hpp"

namespace kolven_link::lte {
namespace {

using testkit::emu::EmuBusRead;
using testkit::emu::EmuSetup;
using Kind = EmuBusRead::Kind;
using namespace std::chrono_literals;

const std::string kClosed = "L:Kolven Logic bus 2 closed; the ZOD's 4G is off again.";
const std::string kReleased = "L:USB released.";
const std::string kConnected =
    "L:USB connected; Kolven Logic bus 2 open (passive). FW=3.7 branch=2 type=0 date=2024-05-17";
const std::string kTimedOut = "USB transfer on endpoint 0x82 failed: timed out";

EmuSetup zod() {
  EmuSetup s;
  s.version.build = 2024u | (5u << 16) | (17u << 24);
  return s;
}

// Runs one session on the test thread. Sleeps move the simulated clock;
// `on_sleep` may set the stop flag.
struct SessionRun {
  explicit SessionRun(EmuSetup s = zod()) : e(std::move(s)) {}

  std::vector<std::string> run() {
    auto [tx, rx] = fenwyr_core::channel::make_unbounded<LteSessionEvent>();
    LteSessionTiming timing;
    timing.clock = &e.clock;
    timing.sleep = [this](Millis d) {
      sleeps.push_back(d);
      e.clock.advance(d);
      if (on_sleep) on_sleep();
    };
    timing.now = [] { return LteTime{}; };
    start = e.clock.now();
    run_lte_session(std::move(tx), [this]() -> std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError> {
      connect_times.push_back(e.clock.now() - start);
      if (connector) return connector(static_cast<int>(connect_times.size()));
      return e.logger;
    }, stop, timing);
    std::vector<std::string> out;
    while (auto ev = rx.try_recv()) {
      if (const auto* d = std::get_if<LteSessionEvent::Data>(&ev->value)) {
        out.push_back("D:" + std::string(d->bytes.begin(), d->bytes.end()));
      } else if (const auto* l = std::get_if<LteSessionEvent::Log>(&ev->value)) {
        out.push_back("L:" + l->text);
      } else {
        const auto& s = std::get<LteSessionEvent::State>(ev->value);
        out.push_back(s.state == 2 ? "S2/" + std::to_string(s.attempt) : "S" + std::to_string(s.state));
      }
    }
    EXPECT_TRUE(rx.drained());
    return out;
  }
  // Stops once the simulated clock is this far from the start.
  void stop_after(platform::Clock::duration d) {
    on_sleep = [this, d] {
      if (e.clock.now() - start >= d) stop->store(true);
    };
  }
  int closes() const {
    return static_cast<int>(std::ranges::count(e.emulator->hwbus_calls(), std::pair<std::uint16_t, std::uint16_t>{0x3e, 2}));
  }

  testing::EmuLink e;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::function<std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError>(int)> connector;
  std::function<void()> on_sleep;
  std::vector<Millis> sleeps;
  std::vector<platform::Clock::duration> connect_times;
  platform::Clock::time_point start;
};

using Events = std::vector<std::string>;

TEST(LteSession, StopBeforeStart) {
  SessionRun r;
  r.stop->store(true);
  EXPECT_EQ(r.run(), (Events{"S0", kReleased, "S4"}));
  EXPECT_TRUE(r.connect_times.empty());
  EXPECT_TRUE(r.e.requests().empty());
}

TEST(LteSession, NotAttachedBacksOff) {
  SessionRun r;
  const std::string failed = "L:Connect failed: the logger is not attached (or another program is using it)";
  r.connector = [&](int call) -> std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError> {
    if (call == 6) r.stop->store(true);
    return nullptr;
  };
  const Events events = r.run();
  Events want{"S0"};
  for (int attempt = 1; attempt <= 6; ++attempt) {
    want.push_back(failed);
    want.push_back("S2/" + std::to_string(attempt));
    if (attempt < 6) want.push_back("S0");
  }
  want.push_back(kReleased);
  want.push_back("S4");
  EXPECT_EQ(events, want);
  ASSERT_EQ(r.connect_times.size(), 6u);
  const std::vector<std::chrono::seconds> waits = {1s, 2s, 5s, 10s, 10s};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(r.connect_times[i + 1] - r.connect_times[i], waits[i]) << i;
  }
  EXPECT_TRUE(std::ranges::all_of(r.sleeps, [](Millis d) { return d <= 20ms; }));
  EXPECT_TRUE(r.e.requests().empty());
}

TEST(LteSession, OneFailedPingThenStreamingUntilStopped) {
  EmuSetup s = zod();
  s.hwbus.ping_drops = 1;
  s.hwbus.bus2 = {{Kind::Data, {'A', 'T'}}, {Kind::Data, {'\r', '\n'}}, {Kind::Data, {}}, {Kind::Data, {'O', 'K'}}};
  SessionRun r(s);
  r.stop_after(3s);
  const Events events = r.run();
  EXPECT_EQ(events, (Events{"S0", "L:WARN: PING failed (" + kTimedOut + "); retrying.", kConnected, "S1",
                            // Reads go on within a cycle until one brings nothing.
                            "D:AT\r\n", "D:OK", "S3", kClosed, kReleased, "S4"}));
  EXPECT_EQ(r.sleeps.front(), 300ms);
  EXPECT_EQ(r.e.emulator->bus2_pending(), 0u);
  EXPECT_EQ(r.closes(), 1);
  EXPECT_FALSE(r.e.emulator->bus_open(2));
}

TEST(LteSession, RefusedOpenClosesAndBacksOffUntilStopped) {
  for (const std::int32_t status : {0, -2}) {
    EmuSetup s = zod();
    s.hwbus.open_result = status;
    SessionRun r(s);
    r.stop_after(500ms);
    const Events events = r.run();
    EXPECT_EQ(events, (Events{"S0", "S3", kClosed,
                              "L:Connect failed: Open HWBus: bus 2 refused (op=" + std::to_string(status) + ")", "S2/1",
                              kReleased, "S4"}));
    // The stop during the wait is seen within one 20 ms sleep, with no Close.
    EXPECT_LE(r.e.clock.now() - r.start, 520ms);
    EXPECT_EQ(r.closes(), 1);
  }
}

TEST(LteSession, ConnectFailureReasons) {
  struct Case {
    const char* name;
    EmuSetup setup;
    std::string reason;
  };
  std::vector<Case> cases;
  {
    EmuSetup s = zod();
    s.hwbus.ping_drops = 2;
    cases.push_back({"two PINGs", s, "PING: " + kTimedOut});
  }
  {
    EmuSetup s = zod();
    s.unanswered = {0x02};
    cases.push_back({"firmware version", s, "firmware version: " + kTimedOut});
  }
  {
    EmuSetup s = zod();
    s.unanswered = {0x3d};
    cases.push_back({"open unanswered", s, "Open HWBus: " + kTimedOut});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRun r(c.setup);
    r.stop_after(500ms);
    const Events events = r.run();
    const auto failed = std::ranges::find(events, "L:Connect failed: " + c.reason);
    ASSERT_NE(failed, events.end()) << ::testing::PrintToString(events);
    EXPECT_EQ(*(failed + 1), "S2/1");
    // An open that failed still gives the bus back.
    EXPECT_EQ(r.closes(), std::string(c.name) == "open unanswered" ? 1 : 0);
  }
}

TEST(LteSession, RefusalsGarbledAndTimeoutsCountInARow) {
  const auto many = [](Kind k, int n, std::int32_t status = -1) {
    return std::deque<EmuBusRead>(static_cast<std::size_t>(n), EmuBusRead{k, {}, status});
  };
  const auto concat = [](std::deque<EmuBusRead> a, const std::deque<EmuBusRead>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::deque<EmuBusRead> script;
    std::optional<std::string> lost;
  };
  const std::vector<Case> cases = {
      {"4 refusals", many(Kind::Refused, 4), std::nullopt},
      {"5 refusals", many(Kind::Refused, 5), "bus 2 answered op=-1 5 times"},
      {"a good read between", concat(concat(many(Kind::Refused, 4), {{Kind::Data, {'x'}, 0}}), many(Kind::Refused, 4)),
       std::nullopt},
      {"49 garbled", many(Kind::Garbled, 49), std::nullopt},
      {"50 garbled", many(Kind::Garbled, 50),
       "50 garbled replies in a row (last: command 0x40: reply checksum 0x00, computed 0xff)"},
      {"timeouts", many(Kind::Silent, 3), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmuSetup s = zod();
    s.hwbus.bus2 = c.script;
    SessionRun r(s);
    // Long enough for the whole script, one read a cycle.
    r.stop_after(5s);
    r.connector = [&](int call) -> std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError> {
      if (call > 1) r.stop->store(true);
      return r.e.logger;
    };
    const Events events = r.run();
    EXPECT_EQ(r.e.emulator->bus2_pending(), 0u);
    const auto lost = std::ranges::find_if(events, [](const std::string& ev) { return ev.starts_with("L:USB link lost"); });
    if (c.lost) {
      ASSERT_NE(lost, events.end());
      if (std::string(c.name) != "50 garbled") {
        EXPECT_EQ(*lost, "L:USB link lost (" + *c.lost + "); reconnecting.");
      } else {
        EXPECT_TRUE(lost->starts_with("L:USB link lost (50 garbled replies in a row (last: command 0x40: reply checksum"))
            << *lost;
      }
      // The bus is closed first, then the attempt count starts at 1.
      EXPECT_EQ(*(lost - 1), kClosed);
      EXPECT_EQ(*(lost + 1), "S2/1");
    } else {
      EXPECT_EQ(lost, events.end());
      EXPECT_EQ(std::ranges::count(events, "S1"), 1);
    }
  }
}

TEST(LteSession, UnpluggedWhileStreaming) {
  EmuSetup s = zod();
  s.hwbus.bus2 = {{Kind::Data, {'+', 'C'}}, {Kind::Data, {}}, {Kind::Unplug, {}}};
  SessionRun r(s);
  r.connector = [&](int call) -> std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError> {
    if (call == 1) return nullptr;
    if (call == 2) return r.e.logger;
    r.stop->store(true);
    return std::unexpected(kvusb::UsbError::NoDeviceInSlot{0});
  };
  const Events events = r.run();
  EXPECT_EQ(events,
            (Events{"S0", "L:Connect failed: the logger is not attached (or another program is using it)", "S2/1", "S0",
                    kConnected, "S1", "D:+C", "S3", "L:The ZOD was unplugged; its 4G is off again.",
                    "L:USB link lost (USB transfer on endpoint 0x82 failed: device disconnected); reconnecting.",
                    // A lost link starts counting again.
                    "S2/1", "S0", "L:Connect failed: no device in slot 0", "S2/2", kReleased, "S4"}));
  // The close did not wait for its time limit.
  EXPECT_LT(r.e.clock.now() - r.start, 10s);
}

TEST(LteSession, ClosingRefusedIsReported) {
  EmuSetup s = zod();
  s.hwbus.close_refusals = -1;
  SessionRun r(s);
  r.stop_after(100ms);
  const Events events = r.run();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[events.size() - 3],
            "L:WARN: the ZOD did not accept Close HWBus (command 0x3e: device status 7); its 4G may still be on. "
            "Unplug and replug its USB before using it in Haldora.");
  EXPECT_GE(r.e.clock.now() - r.start, 600s);
}

TEST(LteSession, RunsOnItsOwnNamedThread) {
  testing::EmuLink e(zod(), {}, true);
  auto [tx, rx] = fenwyr_core::channel::make_unbounded<LteSessionEvent>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::string name;
  std::atomic<bool> connected{false};
  auto started = start_lte_session(std::move(tx), [&]() -> std::expected<std::shared_ptr<kvusb::UsbLogger>, kvusb::UsbError> {
    char buf[32] = {};
    ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
    name = buf;
    connected.store(true);
    return e.logger;
  }, stop);
  ASSERT_TRUE(started);
  std::thread worker = std::move(*started);
  // Whatever fails below, the worker is stopped and joined.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& worker;
    ~Joiner() {
      stop.store(true);
      if (worker.joinable()) worker.join();
    }
  } joiner{*stop, worker};
  // Wait for streaming, then stop.
  bool streaming = false;
  std::vector<LteSessionEvent> seen;
  while (!streaming) {
    auto ev = rx.recv_for(5s);
    ASSERT_TRUE(ev);
    if (const auto* st = std::get_if<LteSessionEvent::State>(&ev->value)) streaming = st->state == 1;
  }
  stop->store(true);
  worker.join();
  EXPECT_EQ(name, "lte-check");
  std::vector<std::string> tail;
  while (auto ev = rx.try_recv()) {
    if (const auto* l = std::get_if<LteSessionEvent::Log>(&ev->value)) tail.push_back(l->text);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{kClosed.substr(2), kReleased.substr(2)}));
  EXPECT_TRUE(rx.drained());
}

TEST(LteSession, StateTextsAndBackoff) {
  EXPECT_EQ(session_state_text(LteSessionState::Connecting, 0), "connecting");
  EXPECT_EQ(session_state_text(LteSessionState::Streaming, 0), "streaming (bus 2)");
  EXPECT_EQ(session_state_text(LteSessionState::Reconnecting, 3), "reconnecting (attempt 3)");
  EXPECT_EQ(session_state_text(LteSessionState::Closing, 0), "closing HW bus (4G off)");
  EXPECT_EQ(session_state_text(LteSessionState::Idle, 0), "idle");
}

}  // namespace
}  // namespace kolven_link::lte
