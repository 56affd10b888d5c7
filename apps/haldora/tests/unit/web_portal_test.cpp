#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device/frame.hpp"
#include "device_emu.hpp"
#include "web_portal/portal_job.hpp"

namespace {

using haldora::web_portal::PortalOutcome;
using haldora::web_portal::PortalWindow;

// Installs a portal window for the test's time.
struct FakeWindow {
  explicit FakeWindow(haldora::web_portal::PortalRunner runner) {
    haldora::web_portal::set_portal_window_runner(std::move(runner));
  }
  ~FakeWindow() { haldora::web_portal::set_portal_window_runner({}); }
};

TEST(PortalJob, SendsTheWindowsOutcomeUnchanged) {
  const std::vector<PortalOutcome> outcomes = {std::nullopt,
                                               "Could not open the portal window: no display"};
  for (const auto& outcome : outcomes) {
    std::vector<std::string> shown;
    FakeWindow window([&](const PortalWindow& w) {
      shown.push_back(w.url + " | " + w.title);
      return outcome;
    });
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalOutcome>();
    haldora::web_portal::portal_job(std::move(sender), PortalWindow{"http://10.0.0.5/", "KOLVEN 10.0.0.5"});
    EXPECT_EQ(shown, std::vector<std::string>{"http://10.0.0.5/ | KOLVEN 10.0.0.5"});
    EXPECT_EQ(receiver.try_recv(), std::make_optional(outcome));
    EXPECT_TRUE(receiver.drained()) << "the job has let go of its sending end";
  }
}

TEST(PortalJob, AFrameThatStoppedWaitingGetsNothing) {
  std::promise<void> closed;
  auto close_now = closed.get_future().share();
  std::promise<void> entered;
  FakeWindow window([&](const PortalWindow&) {
    entered.set_value();
    close_now.wait();
    return PortalOutcome("Could not start the Web Portal: gone");
  });
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalOutcome>();
  auto probe = sender;  // sees whether the job's end was closed
  std::thread job([sender = std::move(sender)]() mutable {
    haldora::web_portal::portal_job(std::move(sender), PortalWindow{"u", "t"});
  });
  entered.get_future().wait();
  { auto dropped = std::move(receiver); }
  EXPECT_TRUE(probe.is_closed());
  closed.set_value();
  job.join();  // ends without blocking on a channel nobody reads
}

TEST(OpenWebPortal, NeedsTheConnectedLoggersIpv4Address) {
  device_test::TcpLogger tcp;
  ASSERT_TRUE(tcp.link);
  struct Case {
    const char* name;
    bool connected;
    std::optional<std::string> ip;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"no logger at all", false, std::nullopt, false},
      {"no IP", true, std::nullopt, false},
      {"a host name only", true, "zoz.local", false},
      {"an IPv6 address", true, "fe80::1", false},
      {"an IPv4 address", true, "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::string> asked;
    FakeWindow window([&](const PortalWindow& w) {
      asked.set_value(w.url);
      return PortalOutcome("Could not open the portal window: test");
    });
    haldora::app::App app;
    haldora::device::ConnectedLogger logger;
    if (c.connected) haldora::device::take_over_identity(app.device, {logger, tcp.link, std::nullopt});
    app.device.logger_ip = c.ip;
    app.parts.web_portal.open_request = true;
    haldora::app::open_web_portal(app);
    EXPECT_FALSE(app.parts.web_portal.open_request);
    EXPECT_EQ(app.parts.web_portal.address, c.opens ? c.ip : std::nullopt);
    if (!c.connected) {
      EXPECT_FALSE(app.message);
      EXPECT_FALSE(app.device.portal_job.receiver);
      continue;
    }
    if (!c.opens) {
      ASSERT_TRUE(app.message);
      EXPECT_EQ(app.message->message,
                "The connected logger has no valid IPv4 address. Reconnect it using TCP/IP and try again.");
      EXPECT_FALSE(app.device.portal_job.receiver);
      continue;
    }
    EXPECT_FALSE(app.message);
    EXPECT_TRUE(app.parts.web_portal.open);
    EXPECT_EQ(asked.get_future().get(), "http://127.0.0.1/");
    // The frame takes the window's error once it arrives.
    for (int i = 0; i < 500 && app.device.portal_job.receiver; ++i) {
      haldora::app::open_web_portal(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(app.device.portal_job.receiver);
    EXPECT_FALSE(app.parts.web_portal.open);
    ASSERT_TRUE(app.message);
    EXPECT_EQ(app.message->message, "Could not open the portal window: test");
  }
}

}  // namespace
