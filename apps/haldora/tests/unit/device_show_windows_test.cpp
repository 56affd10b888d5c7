// The device windows as the frame shows them, in headless frames over the
// logger emulator: the connect window's states and what its clicks do (rows,
// Scan, Wi-Fi Direct, closing), the USB scan entry, the board warning, the
// three queued boxes and their answers, and the Set Time window with its
// clock texts, the strict parser and the PC's local time.

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/device_windows.hpp"
#include "device/jobs.hpp"
#include "device/poller.hpp"
#include "device_emu.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace device_show_windows_test {

using namespace std::chrono_literals;
using haldora::device::ConnectedLogger;
using haldora::device::DeviceNotice;
using haldora::device::DiscoveredLogger;
using haldora::device::TimeChoice;
using haldora::device::discovery::DiscoveryHit;
using haldora::device::discovery::FoundList;
using haldora::device::discovery::MdnsBrowser;
using haldora::device::discovery::SweepProgress;
using haldora::i18n::Text;
namespace device = haldora::device;
namespace windows = haldora::device::windows;
namespace wf = haldora::editors::winforms;

// The usual record of a connected logger; with true it is the same logger locked, which lets a
// table differ in that one field.
ConnectedLogger unlocked_logger(bool locked = false) {
  ConnectedLogger logger;
  logger.serial = "ZOV02_A1_B005_SN0000001";
  logger.firmware = "3.9.1 R";
  logger.locked = locked;
  return logger;
}

// The App over the emulated bus with the device step and the device windows
// of each frame, as the program runs them, in a headless toolkit.
struct Frames {
  // Declared first because the GUI context below is made from it. Members go in reverse order, so
  // the toolkit outlives both that context and the device.
  testkit::gui::HeadlessContext headless;
  device_test::Device f;
  std::shared_ptr<haldora::gui::GuiContext> context = std::make_shared<haldora::gui::GuiContext>(
      headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  // Handed to the device step and to the windows alike, so both see the same state within a frame.
  bool live = false;
  // The draw data of the latest frame, null before the first one. It is not owned here and the
  // next frame replaces it, so look at it before running another.
  const ImDrawData* last = nullptr;

  Frames() {
    f.app.context = context;
    // The texture manager is set before the icon loader is registered with the same context.
    context->set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(*context);
    // Without the pause a listing of the empty emulated bus could interfere with the links that
    // tests put into the fields by hand.
    f.app.device.usb_watch_paused = true;
    // Nothing here reaches a real network: a failed connect ends quickly.
    f.app.device.transports.socket.connect_timeout = 300ms;
    // No name resolves, so a host such as "typed.host" fails without a lookup.
    f.app.device.transports.resolve = [](const std::string&) { return std::optional<std::string>(); };
  }
  // The jobs a test started end before the toolkit context goes.
  ~Frames() {
    // Dropping the job sets its stop flag, which ends a sweep that is still waiting.
    f.app.device.discovery_job.reset();
    // A connection's configuration read has nothing more to tell here.
    f.app.device.logger_op_job.cancel->store(true);
    // A job still running here would outlive the test and its state.
    EXPECT_TRUE(device_test::run_until([&] { frame(); }, [&] { return !device::is_busy(f.app.device); }))
        << "a device job still runs";
  }
  device::DeviceFields& d() { return f.app.device; }
  // The device step runs before the windows, so a job's result taken in this frame is already what
  // the windows show.
  void frame() {
    last = &headless.frame([&] {
      device::poll_device(f.app, live);
      device::show_device_windows(f.app, *context, live);
    });
  }
  // A window needs a frame or two before it has a stored position and takes input, so tests run a
  // few before they click or press keys.
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  template <class Done>
  bool frames_until(Done done) {
    // Passes on run_until's result, which the caller has to assert; a condition that is never met
    // must not go unnoticed.
    return device_test::run_until([&] { frame(); }, done);
  }
  // The top-left corner of a teal window's body: inside the 1-px frame and
  // the margin of 5, under the 29-px title bar.
  std::optional<ImVec2> body(std::uint64_t id) {
    // Empty while the window is not shown. Example: a dialog stored at (100, 50) has its body at
    // (106, 80), and the click helpers below count from there.
    const auto at = haldora::common::stored_dialog_position(*context, id);
    if (!at) return std::nullopt;
    return ImVec2(at->x + 6.0f, at->y + 30.0f);
  }
  void click(ImVec2 at, bool twice = false) {
    // The move gets a frame of its own, so the control under the mouse is hovered before the
    // button goes down.
    headless.move_mouse(at);
    frame();
    // Press and release are in separate frames because the toolkit reads the mouse once per frame;
    // both in one could be missed. A double click is the same pair twice in quick succession.
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      headless.press_mouse();
      frame();
      headless.release_mouse();
      frame();
    }
  }
  // As with the mouse, the press and the release each get a frame, and an answer given by key
  // takes effect within these two.
  void key(ImGuiKey k) {
    headless.press_key(k);
    frame();
    headless.release_key(k);
    frame();
  }
  // Goes by the stored position, which is forgotten when the window closes. It does not tell
  // whether anything was drawn; drawn() below does.
  bool shown(std::uint64_t id) { return haldora::common::stored_dialog_position(*context, id).has_value(); }
};

// ---- the connect window's states ----------------------------------------------

TEST(ConnectWindowState, EnablingAndStatusLineFollowTheConnection) {
  device_test::UsbLogger usb;
  device_test::TcpLogger tcp;
  struct Case {
    const char* name;
    std::function<void(device::DeviceFields&)> set;
    bool live;
    bool connect, disconnect;
    std::string status;
  };
  // Holds the sending ends for the length of the test. Dropping one would close its channel, and
  // the slot would no longer stand for a running job.
  std::vector<fenwyr_core::channel::Sender<device::ConnectResult>> held;
  // The window is about network connections: with a USB link the status still reads "Not
  // connected" and Disconnect stays off, though Connect is allowed while the logger is free. Live
  // data, a modem job left behind, a running connect and a firmware update each turn both buttons
  // off.
  const std::vector<Case> cases = {
      {"nothing", [](auto&) {}, false, true, false, "Status: Not connected"},
      {"usb idle", [&](auto& d) { d.link = usb.link; }, false, true, false, "Status: Not connected"},
      {"usb live", [&](auto& d) { d.link = usb.link; }, true, false, false, "Status: Not connected"},
      {"usb modem job", [&](auto& d) {
         d.link = usb.link;
         // A check that was given up still counts as holding the logger. No frame runs in this
         // test, so nothing polls the entry and removes it.
         d.abandoned_jobs.emplace_back(fenwyr_core::channel::make_unbounded<device::ModemResult>().second,
                                       &device::poll_abandoned_modem_job);
       }, false, false, false, "Status: Not connected"},
      {"tcp without ip", [&](auto& d) {
         d.link = tcp.link;
         d.logger_host = "zoz-7.local";
       }, false, true, true, "Status: Connected to zoz-7.local (IP: -)"},
      {"tcp with ip", [&](auto& d) {
         d.link = tcp.link;
         d.logger_host = "zoz-7.local";
         d.logger_ip = "10.0.0.7";
       }, false, true, true, "Status: Connected to zoz-7.local (IP: 10.0.0.7)"},
      {"tcp live", [&](auto& d) {
         d.link = tcp.link;
         d.logger_host = "zoz-7.local";
       }, true, false, false, "Status: Connected to zoz-7.local (IP: -)"},
      {"connecting", [&](auto& d) {
         // A connect in progress outranks the link for the status line, which names the host being
         // tried.
         held.push_back(device_test::occupy(d.connect_job));
         d.connecting_to = "10.0.0.9";
       }, false, false, false, "Status: Connecting to 10.0.0.9…"},
      {"firmware update", [&](auto& d) { d.reflash.phase = device::ReflashState::Running; }, false, false, false,
       "Status: Not connected"},
  };
  for (const Case& c : cases) {
    // A fresh App per row, so nothing a row sets reaches the next one.
    haldora::app::App app;
    auto& d = app.device;
    c.set(d);
    EXPECT_EQ(device::can_connect(d, c.live), c.connect) << c.name;
    EXPECT_EQ(device::can_disconnect(d, c.live), c.disconnect) << c.name;
    EXPECT_EQ(device::connect_status_line(d), c.status) << c.name;
  }
}

TEST(ConnectWindowState, TheStatusLineIsInTheLanguageShown) {
  device_test::TcpLogger tcp;
  haldora::app::App app;
  auto& d = app.device;
  d.link = tcp.link;
  d.logger_host = "zoz-7.local";
  d.logger_ip = "10.0.0.7";
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(device::connect_status_line(d), "状态：已连接到 zoz-7.local（IP：10.0.0.7）");
  // The host and the address are still set, yet the line changes: the link alone decides whether
  // the window says connected.
  d.link.reset();
  EXPECT_EQ(device::connect_status_line(d), "状态：未连接");
}

TEST(ConnectWindowState, SweepFractionWhileTheSweepRuns) {
  struct Case {
    std::uint64_t total, done;
    bool finished;
    std::optional<float> fraction;
  };
  // A total of 0 gives 0.0 without a division, also when 5 are done. 50 of 200 gives 0.25, 12 of
  // 10 is held at 1.0, and a finished sweep has no fraction, which takes the bar away.
  for (const Case c : {Case{0, 0, false, 0.0f}, Case{0, 5, false, 0.0f}, Case{200, 50, false, 0.25f},
                       Case{10, 12, false, 1.0f}, Case{10, 10, true, std::nullopt}}) {
    haldora::app::App app;
    auto& d = app.device;
    // Without a discovery job there is nothing to measure, which is different from a sweep at
    // zero.
    EXPECT_EQ(device::sweep_fraction(d), std::nullopt);
    auto progress = std::make_shared<SweepProgress>();
    progress->total = c.total;
    progress->done = c.done;
    progress->finished = c.finished;
    // The job is made by hand from its parts: a channel, the list of hits, the stop flag and the
    // progress. No thread works on it, so the numbers stay as set.
    d.discovery_job.emplace(fenwyr_core::channel::make_unbounded<std::string>().second, std::make_shared<FoundList>(),
                            std::make_shared<std::atomic<bool>>(false), progress);
    EXPECT_EQ(device::sweep_fraction(d), c.fraction) << c.total << " " << c.done;
  }
}

// A sweep that knows no total yet draws its pale track and no teal in it.
TEST(ConnectWindowFrames, ASweepWithoutATotalDrawsAnEmptyBar) {
  Frames t;
  auto& d = t.d();
  d.connect_window_open = true;
  // The progress is left at its defaults, so the total is still 0 while the job counts as running.
  d.discovery_job.emplace(fenwyr_core::channel::make_unbounded<std::string>().second, std::make_shared<FoundList>(),
                          std::make_shared<std::atomic<bool>>(false), std::make_shared<SweepProgress>());
  t.frames(3);
  const auto body = t.body(device::kConnectWindowId);
  ASSERT_TRUE(body);
  // The bar lies 4 px above the end of the window's top area and is up to 3 px high.
  const float line = body->y + windows::kConnectTopArea - 4.0f;
  // The track is found by its colour: the helper gives the number of vertices drawn in it and the
  // rectangle they span.
  const auto track = testkit::gui::vertices_of(*t.last, wf::rgb(0xB4DEDB));
  ASSERT_GT(track.count, 0);
  EXPECT_FLOAT_EQ(track.min.y, line);
  EXPECT_FLOAT_EQ(track.max.x - track.min.x, windows::kConnectWidth - 16.0f);
  // Teal may appear elsewhere in the window, so only vertices inside the bar's 3 px band count.
  int teal_on_line = 0;
  for (int i = 0; i < t.last->CmdListsCount; ++i) {
    for (const auto& v : t.last->CmdLists[i]->VtxBuffer) {
      if (v.col == wf::rgb(0x1DA099) && v.pos.y >= line && v.pos.y <= line + 3.0f) ++teal_on_line;
    }
  }
  EXPECT_EQ(teal_on_line, 0);
}

// ---- what the window's clicks do ---------------------------------------------------

std::vector<DiscoveredLogger> three_rows() {
  // One row of each kind the actions tell apart: with an address, with a host name only, and one
  // reached through the loopback address.
  return {{"ip:10.0.0.7", "zoz-7.local", "DezudiVav A", "10.0.0.7", "", ""},
          {"Zoz 9", "zoz-9.local", "", "", "", ""},
          {"ts:zoz-8", "zoz-8", "DezudiVav", "127.0.0.1", "", ""}};
}

TEST(ConnectWindowActions, RowEventsSelectCopyTheAddressAndDoubleClicksConnectOnlyWhenAllowed) {
  struct Case {
    const char* name;
    std::size_t row;
    bool double_click;
    bool connecting;  // a connect already runs
    std::string host;
    bool new_connect;
  };
  // A click copies the row's address into the host field and leaves the typed host when the row
  // has none. Row 7 of three stands for a row that vanished between drawing and acting: nothing is
  // copied for it.
  const Case cases[] = {
      {"click with address", 0, false, false, "10.0.0.7", false},
      {"click without address", 1, false, false, "typed.host", false},
      {"row gone", 7, false, false, "typed.host", false},
      {"double click without address", 1, true, false, "typed.host", true},
      {"double click while connecting", 0, true, true, "10.0.0.7", false},
  };
  for (const Case& c : cases) {
    Frames t;
    auto& d = t.d();
    d.discovered_loggers = three_rows();
    d.host_text = "typed.host";
    std::optional<fenwyr_core::channel::Sender<device::ConnectResult>> held;
    if (c.connecting) {
      // With the slot taken, a double click may still fill in the address but must not start a
      // second connect over the first.
      held = device_test::occupy(d.connect_job);
      d.connecting_to = "earlier.host";
    }
    windows::ConnectWindowOutput out;
    // The window reports a row event as the index and whether it was a double click. The action is
    // called directly here, with no window drawn.
    out.row = std::pair{c.row, c.double_click};
    device::act_on_connect_window(t.f.app, *t.context, out, false);
    EXPECT_EQ(d.selected_discovered, std::optional<std::size_t>(c.row)) << c.name;
    EXPECT_EQ(d.host_text, c.host) << c.name;
    // A new connect goes to the host in the field after the copy; otherwise the earlier target, or
    // none, stays.
    EXPECT_EQ(d.connecting_to, c.new_connect ? c.host : (c.connecting ? "earlier.host" : "")) << c.name;
    EXPECT_EQ(!d.connect_job.empty(), c.new_connect || c.connecting) << c.name;
  }
}

TEST(ConnectWindowActions, WifiDirectConnectsToTheAccessPointUnlessAnLteCheckHoldsTheLogger) {
  EXPECT_EQ(device::Transports{}.access_point, "192.168.51.1");
  for (const bool lte : {true, false}) {
    // Declared before Frames, so it is still there while the Frames destructor waits for the jobs
    // that talk to it.
    device_test::TcpLogger logger;
    Frames t;
    auto& d = t.d();
    // The emulated logger stands in for the access point.
    d.transports.access_point = "127.0.0.1";
    d.transports.socket.command_port = logger.face.command_port();
    d.transports.socket.stream_port = logger.face.stream_port();
    d.host_text = "typed.host";
    d.status_text = haldora::i18n::Text::verbatim("before");
    // A serial noted for the handover is all that marks an LTE check as holding the logger.
    if (lte) d.lte_handover_serial = "ZOV02_A1_B005_SN0000001";
    windows::ConnectWindowOutput out;
    out.wifi_direct = true;
    device::act_on_connect_window(t.f.app, *t.context, out, false);
    if (lte) {
      // Refused before anything else changes: only the status line says why, and the typed host
      // stays.
      EXPECT_EQ(d.status_text, "Stop LTE Check first.");
      EXPECT_EQ(d.host_text, "typed.host");
      EXPECT_TRUE(d.connect_job.empty());
    } else {
      EXPECT_EQ(d.host_text, "127.0.0.1");
      EXPECT_EQ(d.connecting_to, "127.0.0.1");
      EXPECT_FALSE(d.connect_job.empty());
      // Waits for the connect to succeed, which also shows that the emulator's ports were the ones
      // used.
      EXPECT_TRUE(t.frames_until([&] { return d.link != nullptr; }));
    }
  }
}

// Found loggers come from fake sources. Each sweep waits until the test
// releases it or its scan is dropped: a dropped scan's sweep still answers
// then (a late hit), the running one answers with the emulated logger.
struct ScanSources {
  // Both flags are shared with the sweep function, which copies the pointers. A sweep thread that
  // ends late then still has valid memory.
  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
  // Counts the sweeps that ended because their scan was dropped.
  std::shared_ptr<std::atomic<int>> dropped_ended = std::make_shared<std::atomic<int>>(0);

  void install(device::DeviceFields& d) {
    d.discovery_sources.poll_step = 1ms;
    // The browser fails to open and no peers are found, so a hit in these tests can come from the
    // sweep alone, and a failed browser must not stop it.
    d.discovery_sources.open_browser = [] {
      return std::expected<std::shared_ptr<MdnsBrowser>, std::string>(std::unexpected("no multicast here"));
    };
    d.discovery_sources.find_peers = [] { return std::vector<DiscoveryHit>{}; };
    d.discovery_sources.sweep = [release = release, ended = dropped_ended](
                                    const std::atomic<bool>& stop, SweepProgress& progress, FoundList& found) {
      progress.total = 10;
      while (!stop.load() && !release->load()) std::this_thread::sleep_for(1ms);
      // The wait ends on either flag, so the stop is tested again, and it wins when both are set.
      if (stop.load()) {
        found.append(DiscoveryHit{"ip:10.0.0.1", "10.0.0.1", "10.0.0.1", "source=sweep", 5053});
        // Counted after the hit was added, so a test that sees the count knows the late hit is
        // already in the dropped scan's list.
        ++*ended;
        return;
      }
      found.append(DiscoveryHit{"ip:127.0.0.1", "127.0.0.1", "127.0.0.1", "source=sweep", 5053});
      progress.done = 10;
      // Set after the hit was added, so whoever sees the sweep finished finds the complete list.
      progress.finished = true;
    };
  }
};

// The middle of the button, from its corner plus half its size. With the body at (106, 80) the
// click lands on (594, 172).
ImVec2 scan_button(ImVec2 body) { return {body.x + 441.0f + 47.0f, body.y + 81.0f + 11.0f}; }
// The middle of row i: below the top area come a 21 px header and rows of 24 px, of which 12 is
// half. Row 0 is hit 33 px under the top area, row 1 at 57 px.
ImVec2 grid_row(ImVec2 body, int i) {
  return {body.x + 60.0f, body.y + windows::kConnectTopArea + 21.0f + 24.0f * static_cast<float>(i) + 12.0f};
}

// Scan twice: the first job's workers stop and its late hit never shows;
// a double click on the second job's row connects to the emulated logger,
// and OK on the success notice closes the window.
TEST(ConnectWindowFrames, ScanTwiceThenConnectToAFoundLoggerAndConfirm) {
  device_test::TcpLogger logger;
  Frames t;
  auto& d = t.d();
  d.transports.socket.command_port = logger.face.command_port();
  d.transports.socket.stream_port = logger.face.stream_port();
  // Longer than the fixture's 300 ms, because this connect has to succeed even on a slow machine.
  d.transports.socket.connect_timeout = 2s;
  ScanSources sources;
  sources.install(d);
  // Old rows and a selection, to show that Scan clears both and does not leave an index into a
  // list that is gone.
  d.discovered_loggers = three_rows();
  d.selected_discovered = 2;
  d.connect_window_open = true;
  t.frames(2);
  const auto body = t.body(device::kConnectWindowId);
  ASSERT_TRUE(body);
  t.click(scan_button(*body));
  ASSERT_TRUE(d.discovery_job);
  EXPECT_TRUE(d.discovered_loggers.empty());
  EXPECT_FALSE(d.selected_discovered);
  // Copied before the second click, which replaces the job and with it the only other way to reach
  // this flag.
  const auto first_stop = d.discovery_job->stop;
  t.click(scan_button(*body));
  EXPECT_TRUE(first_stop->load());
  // Waits until the dropped sweep has really delivered its late hit; without that the check for a
  // single row could pass too early.
  ASSERT_TRUE(t.frames_until([&] { return *sources.dropped_ended == 1; }));
  // Released only now, so the late hit comes before the hit of the running sweep.
  sources.release->store(true);
  ASSERT_TRUE(t.frames_until([&] { return d.discovered_loggers.size() == 1; }));
  // Some more frames give the late hit every chance to turn up; the list must still hold one row
  // after them.
  t.frames(5);
  ASSERT_EQ(d.discovered_loggers.size(), 1u);
  EXPECT_EQ(d.discovered_loggers[0].address, "127.0.0.1");
  // Kept for the same reason as the first: the successful connect destroys the job, and its flag
  // is checked afterwards.
  const auto second_stop = d.discovery_job->stop;

  // The first click of the pair puts the address into the host field, the double click then
  // connects to it.
  t.click(grid_row(*body, 0), true);
  EXPECT_EQ(d.host_text, "127.0.0.1");
  // The link alone is not enough: the flow goes on with the notice, and the window's closing hangs
  // on its answer.
  ASSERT_TRUE(t.frames_until([&] { return d.link != nullptr && d.notice_message.has_value(); }));
  EXPECT_TRUE(d.close_connect_window_on_ok);
  EXPECT_EQ(device::connect_status_line(d), "Status: Connected to 127.0.0.1 (IP: 127.0.0.1)");
  // The connection made ends the scan.
  EXPECT_FALSE(d.discovery_job);
  EXPECT_TRUE(second_stop->load());
  t.frames(2);
  ASSERT_TRUE(t.shown(device::kNoticeMessageId));
  // The notice is in front, so Enter goes to it and not to the connect window below.
  t.key(ImGuiKey_Enter);  // OK
  EXPECT_FALSE(d.notice_message);
  EXPECT_FALSE(d.close_connect_window_on_ok);
  EXPECT_FALSE(d.connect_window_open);
  t.frame();
  EXPECT_FALSE(t.shown(device::kConnectWindowId));
}

// The success notice closes the window only when answered with OK; any
// answer clears the flag.
TEST(ConnectWindowFrames, TheSuccessNoticeClosesTheWindowOnlyOnOk) {
  for (const bool ok : {true, false}) {
    Frames t;
    auto& d = t.d();
    d.connect_window_open = true;
    // The test keeps its own hold on the flag, so it can be read after the job has gone.
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    d.discovery_job.emplace(fenwyr_core::channel::make_unbounded<std::string>().second, std::make_shared<FoundList>(),
                            stop, std::make_shared<SweepProgress>());
    d.notice_message =
        DeviceNotice{Text::verbatim("Success"), Text::verbatim("You have connected to KOLVEN successfuly"),
                     wf::MessageIcon::Information, 1, wf::MessageButtons::Ok};
    d.close_connect_window_on_ok = true;
    t.frames(3);
    // Enter gives the notice's OK (0); its close cross and Escape give 1.
    t.key(ok ? ImGuiKey_Enter : ImGuiKey_Escape);
    EXPECT_FALSE(d.notice_message) << ok;
    EXPECT_FALSE(d.close_connect_window_on_ok) << ok;
    // After OK the window closes and takes its scan with it: the job is gone and its flag is set.
    // After Escape the window, the job and the flag stay as they were.
    EXPECT_EQ(d.connect_window_open, !ok) << ok;
    EXPECT_EQ(d.discovery_job.has_value(), !ok) << ok;
    EXPECT_EQ(stop->load(), ok) << ok;
  }
}

// Whether the frame drew anything of the form window with this id.
bool drawn(const ImDrawData& data, std::uint64_t id) {
  // The form windows carry their id in their toolkit name, and each draw list knows the name of
  // the window it belongs to.
  const std::string name = "##form_window_" + std::to_string(id);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    // A list may have no owner or be empty, so both are checked before the window counts as drawn.
    if (list._OwnerName != nullptr && name == list._OwnerName && list.VtxBuffer.Size > 0) return true;
  }
  return false;
}

// Windows over windows: every device window stays drawn under the front
// one, while the queued boxes come one at a time, the last in the order
// first; only the front one takes Escape.
TEST(ConnectWindowFrames, WindowsStayDrawnUnderTheFrontOneAndBoxesComeInTurn) {
  Frames t;
  auto& d = t.d();
  d.connect_window_open = true;
  d.board_warning = device::BoardWarning{"ZOD-0042", false};
  // Queued together with the message below, so the order of showing comes from the windows and not
  // from which was set first.
  d.notice_message = DeviceNotice{Text::verbatim("Error"), Text::verbatim("Clock: timed out"), wf::MessageIcon::Error,
                                  0xff, wf::MessageButtons::Ok};
  d.pending_message = DeviceNotice{Text::verbatim("Connection lost"),
                                   Text::verbatim("The Wi-Fi connection to the logger at zoz.local was lost."),
                                   wf::MessageIcon::Warning, 0xff, wf::MessageButtons::RetryCancel};
  d.reconnect_host = "zoz.local";
  t.frames(4);
  for (const std::uint64_t id : {device::kConnectWindowId, device::kBoardWarningId, device::kPendingMessageId}) {
    EXPECT_TRUE(drawn(*t.last, id)) << id;
  }
  // The notice waits its turn: while the "Connection lost" box is up, it is not drawn at all.
  EXPECT_FALSE(drawn(*t.last, device::kNoticeMessageId));
  // Escape cancels "Connection lost" only (and the board warning, which
  // takes Escape whatever is in front); the notice comes next.
  t.key(ImGuiKey_Escape);
  EXPECT_FALSE(d.pending_message);
  EXPECT_FALSE(d.board_warning);
  EXPECT_TRUE(d.connect_window_open);
  ASSERT_TRUE(d.notice_message);
  // The notice needs frames of its own before it is drawn and takes keys.
  t.frames(3);
  EXPECT_TRUE(drawn(*t.last, device::kNoticeMessageId));
  EXPECT_TRUE(drawn(*t.last, device::kConnectWindowId));
  t.key(ImGuiKey_Enter);
  EXPECT_FALSE(d.notice_message);
  EXPECT_TRUE(d.connect_window_open) << "the notice asked nothing of the window";
  // Lets the connect window become the front one again; before that, Escape might not reach it.
  t.frames(2);
  t.key(ImGuiKey_Escape);
  EXPECT_FALSE(d.connect_window_open);
}

TEST(ConnectWindowFrames, TheCloseCrossStopsTheScanAndForgetsThePlace) {
  Frames t;
  auto& d = t.d();
  d.connect_window_open = true;
  d.host_text = "kept.host";
  d.discovered_loggers = three_rows();
  // Kept by the test so that the stop can be checked after the job itself has been dropped.
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  d.discovery_job.emplace(fenwyr_core::channel::make_unbounded<std::string>().second, std::make_shared<FoundList>(),
                          stop, std::make_shared<SweepProgress>());
  t.frames(2);
  ASSERT_TRUE(t.shown(device::kConnectWindowId));
  // Closing has to set the stop flag before the job is let go; otherwise its workers would search
  // on for a window that is no longer there.
  t.key(ImGuiKey_Escape);
  EXPECT_FALSE(d.connect_window_open);
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(d.discovery_job);
  EXPECT_FALSE(t.shown(device::kConnectWindowId));
  // What the user typed and found stays for the next opening.
  EXPECT_EQ(d.host_text, "kept.host");
  EXPECT_EQ(d.discovered_loggers.size(), 3u);
}

// ---- the USB scan entry --------------------------------------------------------------

TEST(StartUsbScan, RefusedWhileSomethingHoldsTheLogger) {
  device_test::UsbLogger usb;
  struct Case {
    const char* name;
    std::function<void(device::DeviceFields&)> set;
    bool starts;
  };
  // Keeps the clock job of its row occupied; with the sender gone the slot would no longer be a
  // running job.
  std::vector<fenwyr_core::channel::Sender<device::TextOr<std::uint32_t>>> held;
  // Each refusing row holds the logger in its own way, and the scan entry has to see all four. The
  // idle row shows that the same call works when nothing is in the way.
  const std::vector<Case> cases = {
      {"connected", [&](auto& d) { d.link = usb.link; }, false},
      {"firmware update", [](auto& d) { d.reflash.phase = device::ReflashState::Running; }, false},
      {"lte check", [](auto& d) { d.lte_handover_serial = "ZOV02_A1_B005_SN0000001"; }, false},
      {"clock job", [&](auto& d) { held.push_back(device_test::occupy(d.set_time_job)); }, false},
      {"idle", [](auto&) {}, true},
  };
  for (const Case& c : cases) {
    device_test::Device f;
    auto& d = f.app.device;
    c.set(d);
    // A marker text, so a refusal that writes a message of its own would show.
    d.status_text = haldora::i18n::Text::verbatim("before");
    device::start_usb_scan(f.app);
    // The request, the status text and the job go together: a refused scan leaves no trace of
    // itself in any of them.
    EXPECT_EQ(d.usb_scan_requested, c.starts) << c.name;
    EXPECT_EQ(d.status_text, c.starts ? "Scanning for USB loggers…" : "before") << c.name;
    EXPECT_EQ(!d.usb_scan_job.empty(), c.starts) << c.name;
    // Lets a scan that was started end before this row's device goes.
    f.settle();
  }
}

// ---- the board warning ----------------------------------------------------------------

TEST(BoardWarning, TheTickedBoxMutesTheSerialAndEscapeDismissesItUnderAnotherBox) {
  struct Case {
    const char* name;
    bool tick;
    bool escape_under_box;
  };
  // The middle row dismisses the warning without the tick, which must leave the serial unmuted.
  for (const Case c : {Case{"ticked", true, false}, Case{"left clear", false, false},
                       Case{"escape with a box in front", true, true}}) {
    Frames t;
    auto& d = t.d();
    d.board_warning = device::BoardWarning{"ZOD-0042", false};
    t.frames(2);
    const auto body = t.body(device::kBoardWarningId);
    ASSERT_TRUE(body) << c.name;
    // Hits the tick box near the lower left of the body, 58 px above the notice's bottom edge.
    if (c.tick) t.click({body->x + 24.0f, body->y + windows::kNoticeHeight - 66.0f + 8.0f});
    EXPECT_TRUE(d.board_warning) << c.name;
    EXPECT_EQ(d.board_warning->dont_show_again, c.tick) << c.name;
    if (c.escape_under_box) {
      // Another box now lies over the warning. Escape has to answer that box and dismiss the
      // warning with the same key press.
      d.notice_message = DeviceNotice{Text::verbatim("Error"), Text::verbatim("Something else"), wf::MessageIcon::Error,
                                      0xff, wf::MessageButtons::Ok};
      t.frames(2);
      t.key(ImGuiKey_Escape);
      EXPECT_FALSE(d.notice_message) << c.name;
    } else {
      // Clicks the button at the lower right, 56 px from the right edge and 27 px from the bottom.
      t.click({body->x + windows::kNoticeWidth - 56.0f, body->y + windows::kNoticeHeight - 27.0f});
    }
    EXPECT_FALSE(d.board_warning) << c.name;
    // The tick counts on both ways out, by button and by Escape. From then on the geofence check
    // raises no warning for this serial.
    EXPECT_EQ(d.board_warning_muted.contains("ZOD-0042"), c.tick) << c.name;
    EXPECT_FALSE(t.shown(device::kBoardWarningId)) << c.name;
  }
}

TEST(BoardWarning, BothLanguagesNameTheZod) {
  {
    // In a block of its own, so this guard has ended before the Chinese one begins.
    const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
    EXPECT_EQ(device::board_warning_text("42"),
              "There was no response from the modem / GNSS board of this KOLVEN ZOD (SN 42).\n\nThe ZOD could be "
              "damaged. Unplug it and plug it back in; if it still does not respond, please contact Fenwyr "
              "Technology.");
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const std::string text = device::board_warning_text("42");
  EXPECT_EQ(text,
            "此 KOLVEN ZOD（序列号 42）的调制解调器 / GNSS 板没有响应。\n\nZOD 可能已损坏。请拔下后重新插入；"
            "如果仍无响应，请联系 Fenwyr Technology。");
}

// ---- the queued boxes ----------------------------------------------------------------

TEST(DeviceBoxes, YesToTheDisconnectQuestionDisconnectsNoKeepsTheLink) {
  for (const bool yes : {true, false}) {
    device_test::TcpLogger logger;
    Frames t;
    auto& d = t.d();
    d.link = logger.link;
    d.logger_host = "127.0.0.1";
    d.connected_logger = unlocked_logger();
    // Only raises the question; the link stays until the answer is in.
    device::request_disconnect(t.f.app);
    ASSERT_TRUE(d.disconnect_question);
    t.frames(3);
    // Yes is the first button (Enter); No answers Escape's turn of the set.
    const auto at = haldora::common::stored_dialog_position(*t.context, device::kDisconnectQuestionId);
    ASSERT_TRUE(at);
    if (yes) {
      t.key(ImGuiKey_Enter);
    } else {
      // The size of the box depends on its text, so the place of No is worked out with the same
      // measuring function instead of fixed numbers.
      wf::message_box::Layout layout = wf::message_box::measure(
          *t.context, d.disconnect_question->text.str(), wf::MessageIcon::Question, wf::MessageButtons::YesNo);
      // The middle of the last button, counted from the lower right of the content. For a box
      // stored at (0, 0) with content of 300 by 120 that is (245, 127).
      t.click({at->x + 1.0f + layout.content_width - 12.0f - 44.0f, at->y + 31.0f + layout.content_height - 24.0f});
    }
    EXPECT_FALSE(d.disconnect_question) << yes;
    EXPECT_EQ(d.link == nullptr, yes) << yes;
  }
}

TEST(DeviceBoxes, RetryReconnectsOnlyToTheNamedHostAndOnlyWhenNothingIsConnected) {
  device_test::TcpLogger logger;
  device_test::UsbLogger usb;
  struct Case {
    const char* name;
    ImGuiKey answer;
    std::function<void(device::DeviceFields&)> set;
    bool reconnects;
  };
  // Keeps the connect slot of its row occupied until the end of the row, where it is cleared.
  std::vector<fenwyr_core::channel::Sender<device::ConnectResult>> held;
  // Retry counts only if the way is still free when the answer comes: a USB logger plugged in
  // meanwhile, a running connect or a firmware update turns it into a plain dismissal.
  const std::vector<Case> cases = {
      {"retry", ImGuiKey_Enter, [](auto&) {}, true},
      {"cancel", ImGuiKey_Escape, [](auto&) {}, false},
      {"usb logger connected meanwhile", ImGuiKey_Enter, [&](auto& d) { d.link = usb.link; }, false},
      {"connecting", ImGuiKey_Enter, [&](auto& d) { held.push_back(device_test::occupy(d.connect_job)); }, false},
      {"firmware update", ImGuiKey_Enter, [](auto& d) { d.reflash.phase = device::ReflashState::Running; }, false},
  };
  for (const Case& c : cases) {
    Frames t;
    auto& d = t.d();
    // The emulator takes the place of the lost logger, so the Retry row can really connect.
    d.transports.socket.command_port = logger.face.command_port();
    d.transports.socket.stream_port = logger.face.stream_port();
    d.transports.socket.connect_timeout = 1s;
    d.host_text = "typed.host";
    d.pending_message = DeviceNotice{Text::verbatim("Connection lost"),
                                     Text::verbatim("The Wi-Fi connection to the logger at 127.0.0.1 was lost."),
                                     wf::MessageIcon::Warning, 0xff, wf::MessageButtons::RetryCancel};
    d.reconnect_host = "127.0.0.1";
    // Applied after the question is queued, as the state may change while the box waits for its
    // answer.
    c.set(d);
    t.frames(3);
    t.key(c.answer);
    EXPECT_FALSE(d.pending_message) << c.name;
    EXPECT_FALSE(d.reconnect_host) << c.name << ": the host is taken whatever the answer";
    // Only a real retry overwrites the host field; in the other rows the user's text survives.
    EXPECT_EQ(d.host_text, c.reconnects ? "127.0.0.1" : "typed.host") << c.name;
    EXPECT_EQ(d.connecting_to, c.reconnects ? "127.0.0.1" : "") << c.name;
    if (c.reconnects) {
      ASSERT_TRUE(t.frames_until([&] { return d.link != nullptr; })) << c.name;
      EXPECT_EQ(d.logger_host, std::optional<std::string>("127.0.0.1")) << c.name;
    }
    // Dropping the sender ends the staged connect. Otherwise the Frames destructor, which waits
    // until nothing is busy, would report a job that still runs.
    held.clear();
    // For the same reason the staged update goes back to idle before the destructor's wait.
    d.reflash.phase = device::ReflashState::Idle;
  }
}

// ---- Set Time ---------------------------------------------------------------------

TEST(DateTimeText, EdgesOfTheClock) {
  // The epoch itself, the last second of its first day, and the largest value of an unsigned
  // 32-bit clock. The day comes before the month, so the last one is 7 February 2106.
  EXPECT_EQ(device::date_time_text(0), "01/01/1970 00:00:00");
  EXPECT_EQ(device::date_time_text(86399), "01/01/1970 23:59:59");
  EXPECT_EQ(device::date_time_text(4294967295U), "07/02/2106 06:28:15");
}

// The same values through GNU date and Python's calendar: every text agrees
// with date(1), and every text (and its unpadded form) parses back to the
// value Python's timegm gives.
TEST(DateTimeText, AgreesWithDateAndPythonOverThousandsOfValues) {
  // The edges of a minute and a day, both ends of the clock's range, and the first and last second
  // of 29 February 2000: 951782400 / 86400 is day 11016, which is 59 days after 1 January 2000.
  std::vector<std::uint32_t> values = {0, 1, 59, 60, 86399, 86400, 951782400, 951868799, 4294967295U, 4294967294U};
  // A fixed start value gives the same sequence on each run, so a failure can be repeated.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  while (values.size() < 3000) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the upper half of the state, because the low bits of such a generator repeat after
    // short periods.
    values.push_back(static_cast<std::uint32_t>(x >> 32));
  }
  testkit::TempDir dir;
  // One line "@seconds" per value, the form in which date reads epoch seconds. The stream is a
  // temporary, so the file is closed before the command runs.
  std::ofstream(dir.path() / "at") << [&] {
    std::ostringstream lines;
    for (const std::uint32_t v : values) lines << '@' << v << '\n';
    return lines.str();
  }();
  // One process converts the whole list, in UTC, and prints its lines in the order of the input.
  const auto dated = testkit::run_command({"/usr/bin/date", "-u", "-f", (dir.path() / "at").string(), "+%d/%m/%Y %H:%M:%S"});
  ASSERT_EQ(dated.status, 0) << dated.output;
  std::istringstream by_date(dated.output);
  std::vector<std::string> texts;
  std::string unpadded_lines;
  for (const std::uint32_t v : values) {
    std::string line;
    ASSERT_TRUE(std::getline(by_date, line));
    const std::string ours = device::date_time_text(v);
    ASSERT_EQ(ours, line) << v;
    texts.push_back(ours);
    // Every field's leading zero dropped: "1/2/2024 3:4:5".
    std::string unpadded;
    bool field_start = true;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const char c = ours[i];
      const bool digit = c >= '0' && c <= '9';
      const bool next_digit = i + 1 < ours.size() && ours[i + 1] >= '0' && ours[i + 1] <= '9';
      // A zero goes only when it opens a field and another digit follows, so "00" becomes "0" and
      // never an empty field. Positions 6 to 9 are the year, which must keep its four digits.
      // "01/02/2024 03:04:05" becomes "1/2/2024 3:4:5".
      if (field_start && c == '0' && next_digit && (i < 6 || i > 9)) continue;
      unpadded += c;
      // After a separator the next character opens a field. A dropped zero skips this line, so the
      // digit behind it still counts as the field's first.
      field_start = !digit;
    }
    texts.push_back(unpadded);
  }
  std::string all;
  for (const std::string& t : texts) all += t + '\n';
  std::ofstream(dir.path() / "texts") << all;
  // The script answers with one number per line of the file, in the same order.
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "device_clock_check.py",
                                       {"timegm", (dir.path() / "texts").string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream by_python(run.output);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(by_python, line));
    // The strict parser has to take the padded and the unpadded form alike.
    const auto ours = device::parse_custom_time(texts[i]);
    ASSERT_TRUE(ours) << texts[i];
    EXPECT_EQ(std::to_string(*ours), line) << texts[i];
    // Each value has put two texts into the list, so texts 6 and 7 both belong to values[3], which
    // is 60.
    EXPECT_EQ(*ours, values[i / 2]) << texts[i];
  }
}

TEST(SetTimeValue, CustomTextsAndTheirErrors) {
  struct Case {
    std::string text;
    device::TextOr<std::uint32_t> value;
  };
  // One message for whatever cannot be read as a date; a date that reads well but does not fit the
  // clock gets the other one.
  const std::string hint = "Enter the time as dd/MM/yyyy HH:mm:ss";
  const auto error = [](std::string e) { return device::TextOr<std::uint32_t>(std::unexpected(std::move(e))); };
  // Blanks around the text are ignored, the wide U+3000 too, and one-digit fields are allowed. A
  // year needs exactly four digits, the others at most two, with one space between date and time.
  // Days that the month does not have and a 60th second are refused. 06:28:15 on 07/02/2106 is the
  // last value that fits; a second later would be 4294967296.
  const std::vector<Case> cases = {
      {" 31/12/2024 23:59:59 ", 1735689599U},
      {"\t1/2/2024 3:04:05\u3000", 1706756645U},
      {"31/12/2023 23:59:59", 1704067199U},
      {"01/01/1970 00:00:00", 0U},
      {"07/02/2106 06:28:15", 4294967295U},
      {"31/12/1969 23:59:59", error("1969-12-31 23:59:59 is outside the logger's clock range")},
      {"07/02/2106 06:28:16", error("2106-02-07 06:28:16 is outside the logger's clock range")},
      {"01/01/0001 00:00:00", error("0001-01-01 00:00:00 is outside the logger's clock range")},
      {"2024-12-31 23:59:59", error(hint)},
      {"31/02/2024 00:00:00", error(hint)},
      {"29/02/2023 00:00:00", error(hint)},
      {"31/12/24 23:59:59", error(hint)},
      {"031/12/2024 23:59:59", error(hint)},
      {"31/12/02024 23:59:59", error(hint)},
      {"31/12/2024  23:59:59", error(hint)},
      {"31/12/2024T23:59:59", error(hint)},
      {"31/12/2024 24:00:00", error(hint)},
      {"31/12/2024 23:60:00", error(hint)},
      {"31/12/2024 23:59:60", error(hint)},
      {"31/12/2024 23:59:59 x", error(hint)},
      {"31/12/2024 23:59", error(hint)},
      {"+1/12/2024 23:59:59", error(hint)},
      {"", error(hint)},
  };
  for (const Case& c : cases) {
    haldora::app::App app;
    app.device.time_choice = TimeChoice::Custom;
    app.device.custom_time_text = c.text;
    // In Custom mode the PC time passed in plays no part, so the epoch will do.
    EXPECT_EQ(device::set_time_value(app.device, std::chrono::system_clock::time_point{}), c.value) << c.text;
  }
}

// The PC's local wall time goes to the logger as it reads, not as UTC.
TEST(SetTimeValue, PcModeTakesTheLocalWallTime) {
  // 2024-06-01 10:00:00 UTC.
  const auto utc = std::chrono::system_clock::time_point(std::chrono::seconds(1717236000));
  // In these zone texts the number counts hours west of UTC, so "XYZ-2" lies two hours ahead:
  // 1717236000 + 7200 = 1717243200. "ABC+5" lies five behind: 1717236000 - 18000 = 1717218000.
  for (const auto& [zone, expected] : {std::pair{"XYZ-2", 1717243200U}, std::pair{"UTC0", 1717236000U},
                                       std::pair{"ABC+5", 1717218000U}}) {
    const testkit::ZoneGuard guard(zone);
    haldora::app::App app;
    app.device.time_choice = TimeChoice::SyncWithPc;
    // Text that would be an error in Custom mode, to show that this mode does not look at it.
    app.device.custom_time_text = "not a time";
    EXPECT_EQ(device::set_time_value(app.device, utc), device::TextOr<std::uint32_t>(expected)) << zone;
  }
}

TEST(OpenSetTime, OnlyForAKnownUnlockedLogger) {
  device_test::UsbLogger usb;
  struct Case {
    const char* name;
    bool link;
    std::optional<ConnectedLogger> logger;
    bool opens;
  };
  const Case cases[] = {
      {"no link", false, unlocked_logger(), false},
      {"no identity", true, std::nullopt, false},
      {"locked", true, unlocked_logger(true), false},
      {"unlocked", true, unlocked_logger(), true},
  };
  for (const Case& c : cases) {
    haldora::app::App app;
    auto& d = app.device;
    if (c.link) d.link = usb.link;
    d.connected_logger = c.logger;
    // A marker: opening clears what was typed last time, a refused opening leaves it.
    d.custom_time_text = "typed";
    device::open_set_time(app);
    EXPECT_EQ(d.set_time_open, c.opens) << c.name;
    // Opening only asks for the clock; the read itself is started by a later frame, once the
    // logger is free.
    EXPECT_EQ(d.clock_read_requested, c.opens) << c.name;
    EXPECT_EQ(d.custom_time_text, c.opens ? "" : "typed") << c.name;
  }
}

// The middle of the button again; with the body at (106, 80) the click lands on (367, 246).
ImVec2 set_time_button(ImVec2 body) { return {body.x + 218.0f + 43.0f, body.y + 155.0f + 11.0f}; }

// Opened while live data streams the clock is not read and Set Time stays
// disabled; once live data stops the clock is read, and Set Time in PC mode
// at UTC+2 puts the local wall time into the emulated logger.
TEST(SetTimeFrames, ReadsTheClockOnceFreeAndSetsTheLocalTime) {
  // Comes first, so the zone holds for each frame of the test and is put back last.
  const testkit::ZoneGuard zone("XYZ-2");
  device_test::UsbLogger usb;
  Frames t;
  auto& d = t.d();
  d.link = usb.link;
  d.connected_logger = unlocked_logger();
  // A fixed PC time makes the value written to the logger exact; with the real clock it would
  // change from run to run.
  d.transports.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1717236000)); };
  device::open_set_time(t.f.app);
  t.live = true;
  t.frames(3);
  const auto body = t.body(device::kSetTimeWindowId);
  ASSERT_TRUE(body);
  EXPECT_TRUE(d.set_time_job.empty());
  // The request is not dropped while live data runs; it waits for the first free frame.
  EXPECT_TRUE(d.clock_read_requested);
  t.click(set_time_button(*body));
  EXPECT_TRUE(d.set_time_job.empty()) << "Set Time is disabled while live data runs";
  // The emulator's clock still has its starting value, so the click on the disabled button wrote
  // nothing.
  EXPECT_EQ(usb.emulator->state().clock, 0x5f000000U);

  t.live = false;
  t.frame();
  EXPECT_FALSE(d.clock_read_requested);
  // An empty slot alone could also mean that nothing was started, so the time read must be there
  // as well.
  ASSERT_TRUE(t.frames_until([&] { return d.set_time_job.empty() && d.logger_time; }));
  EXPECT_EQ(d.logger_time, std::optional<std::uint32_t>(0x5f000000U));
  // The text field is filled with the logger's own time, ready to be edited for Custom mode.
  EXPECT_EQ(d.custom_time_text, device::date_time_text(0x5f000000U));
  t.click(set_time_button(*body));
  // Waits for a time other than the one read first, which tells the finished setting from the
  // finished read.
  ASSERT_TRUE(t.frames_until([&] { return d.set_time_job.empty() && d.logger_time != 0x5f000000U; }));
  // 2024-06-01 12:00:00 on the calendar: 10:00 UTC at UTC+2.
  EXPECT_EQ(usb.emulator->state().clock, 1717243200U);
  EXPECT_EQ(d.logger_time, std::optional<std::uint32_t>(1717243200U));
  EXPECT_TRUE(d.set_time_open);
}

TEST(SetTimeFrames, AnUnreadableCustomTimeShowsTheErrorAndStartsNothing) {
  device_test::UsbLogger usb;
  Frames t;
  auto& d = t.d();
  d.link = usb.link;
  d.connected_logger = unlocked_logger();
  d.set_time_open = true;
  d.time_choice = TimeChoice::Custom;
  // A readable date in the wrong order of fields, so the parser refuses it with the hint.
  d.custom_time_text = "2024-12-31 23:59:59";
  t.frames(2);
  const auto body = t.body(device::kSetTimeWindowId);
  ASSERT_TRUE(body);
  t.click(set_time_button(*body));
  ASSERT_TRUE(d.notice_message);
  EXPECT_EQ(d.notice_message->title.str(), "Error");
  EXPECT_EQ(d.notice_message->text.str(), "Enter the time as dd/MM/yyyy HH:mm:ss");
  EXPECT_EQ(d.notice_message->icon, wf::MessageIcon::Error);
  EXPECT_EQ(d.notice_message->buttons, wf::MessageButtons::Ok);
  // The text is checked before any job starts, so the logger is not touched, and the window stays
  // open for a correction.
  EXPECT_TRUE(d.set_time_job.empty());
  EXPECT_TRUE(d.set_time_open);
}

TEST(SetTimeFrames, LockingOrLosingTheLoggerClosesTheWindowInTheNextFrame) {
  for (const bool lose_link : {false, true}) {
    device_test::UsbLogger usb;
    Frames t;
    auto& d = t.d();
    d.link = usb.link;
    d.connected_logger = unlocked_logger();
    d.set_time_open = true;
    t.frames(2);
    ASSERT_TRUE(t.shown(device::kSetTimeWindowId));
    if (lose_link) {
      // Without a link there is no clock to set, although the logger's record is still there.
      d.link.reset();
    } else {
      // The link stays up here; the lock alone has to be enough to close the window.
      d.connected_logger->locked = true;
    }
    // One frame must do: a window left open longer could still take a click for a logger that
    // cannot be set.
    t.frame();
    EXPECT_FALSE(d.set_time_open) << lose_link;
    EXPECT_FALSE(t.shown(device::kSetTimeWindowId)) << lose_link;
  }
}

}  // namespace device_show_windows_test
