#include "pro_health/session.hpp"
#include "haldora/i18n.hpp"
#include "pro_health/pane.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "pro_health/hosts.hpp"
#include "pro_health/poll.hpp"
#include "ssh_test_server.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace pro_health_pane_test {

namespace ph = haldora::pro_health;
namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using ph::ProSshEvent;
using namespace std::chrono_literals;

constexpr ImU32 kRed = wf::rgb(0xC00000);
constexpr ImU32 kGrey = wf::rgb(0x696969);
constexpr float kTopBarHeight = 31.0f;

class ProHealthPane : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  testkit::EnvGuard local{"LOCALAPPDATA", dir.path().string()};
  testkit::gui::FormHarness ui{{1000.0f, 600.0f}};
  // The harness owns the context; the jobs get a handle that never frees it.
  haldora::gui::GuiContextHandle handle{&ui.context(), [](haldora::gui::GuiContext*) {}};
  ph::ProHealthState state;
  ImRect pane;
  // A worker still saying goodbye to its server must be done with libssh
  // before the next test (or the process's exit) tears things down.
  void TearDown() override {
    if (state.worker) state.worker->stop->store(true);
    EXPECT_TRUE(ph::session::wait_for_workers(std::chrono::seconds(15)));
  }
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    pane = area.rect();
    ph::pane::show_pro_health(state, area, handle);
  };

  ImDrawData& frame() { return ui.frame(draw); }
  // Every text the frame drew, one run a line.
  std::string drawn(const ImDrawData& data) { return testkit::gui::describe(testkit::gui::drawn_runs(data)); }
  ImVec2 at(float x, float y) const { return {pane.Min.x + x, pane.Min.y + y}; }
  float caption_width(std::string_view text) {
    return wf::one_line_width(ui.context(), text, wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
  }
  ImVec2 export_button() { return at(3.0f + caption_width("Connect (SSH)") + 40.0f + 2.0f + 20.0f, 15.0f); }
  ImVec2 connect_button() { return at(12.0f, 15.0f); }
  // Vertices of `colour` inside the top bar.
  int top_bar_vertices(const ImDrawData& data, ImU32 colour) {
    int n = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const auto& v : data.CmdLists[i]->VtxBuffer) n += v.col == colour && v.pos.y < pane.Min.y + 31.0f;
    }
    return n;
  }
  // Clicks button `index` of the pane's open message box (its font warmed up).
  void answer(int index) {
    frame();
    frame();
    const auto at = haldora::common::stored_dialog_position(ui.context(), ph::pane::kMessageBoxId);
    ASSERT_TRUE(at);
    const auto layout = wf::message_box::measure(ui.context(), state.message_box->text, state.message_box->icon,
                                                 state.message_box->buttons);
    const float left = at->x + 1.0f + layout.content_width - 12.0f - layout.buttons_width + 98.0f * index;
    ui.click({left + 44.0f, at->y + 31.0f + layout.content_height - 37.0f + 13.0f}, draw);
  }
  void warm_message_font() {
    for (int i = 0; i < 3; ++i) {
      ui.frame([&](DrawArea&) { (void)wf::message_box::measure(ui.context(), "x", wf::MessageIcon::Question, {}); });
    }
  }
  // Frames with the poller until `done` holds or the time is up.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      ph::poll(state, ui.context());
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  ph::ProSshSender attach_worker() {
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ProSshEvent>();
    state.worker.emplace(ph::SshWorker{std::move(receiver), std::make_shared<std::atomic<bool>>(false)});
    return std::move(sender);
  }
};

TEST_F(ProHealthPane, IdleTextThenRedErrorOnAnEmptyConnect) {
  frame();
  auto& idle = frame();
  EXPECT_GT(top_bar_vertices(idle, kGrey), 0);
  EXPECT_EQ(top_bar_vertices(idle, kRed), 0);
  EXPECT_EQ(ph::pane::status_text(state, std::chrono::steady_clock::now()),
            "KOLVEN Zoz: log in over SSH to see what it is doing (read only).");
  ui.click(connect_button(), draw);
  EXPECT_EQ(state.error_text, "Enter the Zoz's address, username and password.");
  EXPECT_FALSE(state.worker);
  EXPECT_GT(top_bar_vertices(frame(), kRed), 0);
}

// Enter in a login field logs in as the Connect button does: with the
// fields empty it says what is missing. The key is read where the program's
// window puts it, not by the toolkit's name for it.
TEST_F(ProHealthPane, EnterInALoginFieldConnectsLikeTheButton) {
  frame();
  frame();
  // Into the Address box: the group box sits under the top bar, the field
  // 88 points in and 22 down.
  ui.click(at(6.0f + 88.0f + 20.0f, kTopBarHeight + 6.0f + 22.0f + 11.0f), draw);
  frame();
  ui.headless().press_key(ImGuiKey_Enter);
  frame();
  ui.headless().release_key(ImGuiKey_Enter);
  frame();
  ASSERT_TRUE(state.error_text);
  EXPECT_EQ(*state.error_text, "Enter the Zoz's address, username and password.");
  EXPECT_FALSE(state.worker);
}

TEST_F(ProHealthPane, DisconnectWhileConnectingKeepsRowsAndEmptiesThePassword) {
  state.address = "10.0.0.7";
  state.username = "root";
  state.password = "secret";
  state.connection_state = 1;
  state.rows = {{"none", "Stuck?", "Leftover files", ph::ProCheckLevel::Good}};
  auto sender = attach_worker();
  const auto stop = state.worker->stop;
  frame();
  ui.click(connect_button(), draw);
  EXPECT_EQ(state.connection_state, 0);
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(state.worker);
  EXPECT_TRUE(state.password.empty());
  EXPECT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.connection_counter, 1u);
  // The results stay on screen, with the idle text in grey, and the login
  // panel stays away while they do: its Forget button is not there.
  EXPECT_GT(top_bar_vertices(frame(), kGrey), 0);
  EXPECT_FALSE(ph::pane::shows_login_panel(state));
  EXPECT_FALSE(drawn(frame()).contains("Log in to the KOLVEN Zoz (SSH)"));
  EXPECT_TRUE(drawn(frame()).contains("Leftover files"));
  ph::remember_ssh_host("10.0.0.7", "SHA256:abc", "root");
  frame();
  const ImVec2 forget = at(6.0f + 80.0f, 31.0f + 6.0f + 120.0f + 8.0f + 60.0f + 4.0f + 11.0f);
  ui.click(forget, draw);
  EXPECT_EQ(ph::read_ssh_hosts().at("10.0.0.7").fingerprint, "SHA256:abc");
  // Connect with the password gone says what is missing and brings the
  // fields back in place of the checks, so a new login can be typed.
  ui.click(connect_button(), draw);
  EXPECT_EQ(state.error_text, "Enter the Zoz's address, username and password.");
  frame();
  const std::string shown = drawn(frame());
  EXPECT_TRUE(shown.contains("Log in to the KOLVEN Zoz (SSH)")) << shown;
  EXPECT_FALSE(shown.contains("Leftover files")) << shown;
  ui.click(forget, draw);
  EXPECT_EQ(ph::read_ssh_hosts().at("10.0.0.7").fingerprint, "");
}

// Group headings and check names are the Zoz's own English words in the
// Chinese program too.
TEST_F(ProHealthPane, GroupAndCheckNamesStayEnglishInChinese) {
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  state.connection_state = 2;
  state.rows = {{"Wi-Fi", "Network", "Internet via", ph::ProCheckLevel::Good},
                {"3 files", "Uploads", "Queue", ph::ProCheckLevel::Warn}};
  // The connect caption, the status line and the verdicts are English in
  // both languages too; the names checked below are allowed only by what
  // the test then asserts of them.
  ui.allow_english({"Disconnect", "Connected to", "3 files", "Network", "Internet via", "Uploads", "Queue"});
  frame();
  const std::string shown = drawn(frame());
  for (const char* word : {"Network", "Internet via", "Uploads", "Queue"}) {
    EXPECT_TRUE(shown.contains(word)) << word << "\n" << shown;
  }
}

TEST_F(ProHealthPane, ExportLogIsEnabledOnlyWithSomethingToSaveAndNoExportRunning) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  frame();
  ui.click(export_button(), draw);
  EXPECT_TRUE(state.export_job.empty());

  state.log = {{"Upload failed, keeping file: a.zvd", 1.0, 3}};
  frame();
  ui.click(export_button(), draw);
  EXPECT_FALSE(state.export_job.empty());
  ASSERT_TRUE(dialogs->wait_shown(1));
  ui.click(export_button(), draw);  // disabled while it runs
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(dialogs->shown().size(), 1u);
  dialogs->answer(std::nullopt);
  for (int i = 0; i < 200 && !state.export_job.empty(); ++i) {
    ph::poll(state, ui.context());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(state.export_job.empty());
  EXPECT_FALSE(state.message_box);
  haldora::file_picker::set_dialog_backend(nullptr);
}

TEST_F(ProHealthPane, FailureLinesAreWhiteOnRed) {
  EXPECT_TRUE(ph::pane::is_failure_line("Upload failed, keeping file: a.zvd"));
  EXPECT_TRUE(ph::pane::is_failure_line("No space available"));
  EXPECT_TRUE(ph::pane::is_failure_line("x LIBUSB_TRANSFER_TIMED_OUT"));
  EXPECT_TRUE(ph::pane::is_failure_line("Abort file transfer"));
  EXPECT_FALSE(ph::pane::is_failure_line("[cloud_sync] Uploading: a.zvd"));
  EXPECT_FALSE(ph::pane::is_failure_line("x No space available"));

  state.connection_state = 2;
  state.log = {{"[cloud_sync] Uploading: a.zvd", 1.0, 1}};
  frame();
  EXPECT_EQ(testkit::gui::vertices_of(frame(), kRed).count, 0);
  state.log.push_back({"Upload failed, keeping file: a.zvd", 2.0, 3});
  frame();
  const auto red = testkit::gui::vertices_of(frame(), kRed);
  ASSERT_GT(red.count, 0);
  // One row high, on the second row of the log column (right of the checks).
  EXPECT_GT(red.min.x, pane.Min.x + 6.0f + ph::pane::column_widths(pane.GetWidth()).checks);
  EXPECT_GT(red.max.y - red.min.y, 10.0f);
  EXPECT_LT(red.max.y - red.min.y, 30.0f);
}

TEST(ProHealthPaneLayout, ColumnWidths) {
  struct Case {
    float width, checks, log;
  };
  for (const auto& c : std::vector<Case>{{940, 470, 452}, {600, 300, 282}, {116, 58, 40}, {115, 57.5f, 39.5f},
                                         {1200, 470, 712}}) {
    const auto w = ph::pane::column_widths(c.width);
    EXPECT_FLOAT_EQ(w.checks, c.checks) << c.width;
    EXPECT_FLOAT_EQ(w.log, c.log) << c.width;
  }
}

TEST(ProHealthPaneLayout, StatusLineCountsUp) {
  ph::ProHealthState state;
  state.address = " 10.0.0.7 ";
  state.username = " root ";
  state.connection_state = 1;
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(ph::pane::status_text(state, now), "Connecting to 10.0.0.7…");
  state.connection_state = 2;
  EXPECT_EQ(ph::pane::status_text(state, now), "Connected to 10.0.0.7 as root");
  state.last_update = now;
  EXPECT_EQ(ph::pane::status_text(state, now), "Connected to 10.0.0.7 as root · updated 0 s ago");
  EXPECT_EQ(ph::pane::status_text(state, now + 3s), "Connected to 10.0.0.7 as root · updated 3 s ago");
  EXPECT_EQ(ph::pane::status_text(state, now - 1s), "Connected to 10.0.0.7 as root · updated 0 s ago");
  state.connection_state = 0;
  state.error_text = "boom";
  EXPECT_EQ(ph::pane::status_text(state, now), "boom");
}

// The status line reads the same in both languages, as the Zoz's own tools
// word it.
TEST(ProHealthPaneLayout, StatusLineStaysEnglishInChinese) {
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  ph::ProHealthState state;
  state.address = "10.0.0.7";
  state.username = "root";
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(ph::pane::status_text(state, now), "KOLVEN Zoz: log in over SSH to see what it is doing (read only).");
  state.connection_state = 1;
  EXPECT_EQ(ph::pane::status_text(state, now), "Connecting to 10.0.0.7…");
  state.connection_state = 2;
  state.last_update = now;
  EXPECT_EQ(ph::pane::status_text(state, now + 3s), "Connected to 10.0.0.7 as root · updated 3 s ago");
}

TEST_F(ProHealthPane, TrustQuestionCancelAndTrust) {
  state.address = " 127.0.0.1:1 ";
  state.username = " root ";
  state.password = "pw";
  warm_message_font();
  for (const bool trust : {false, true}) {
    auto sender = attach_worker();
    sender.send({ProSshEvent::UnknownHostKey{"SHA256:abc"}});
    ph::poll(state, ui.context());
    ASSERT_TRUE(state.message_box);
    answer(trust ? 1 : 0);
    EXPECT_FALSE(state.message_box);
    EXPECT_FALSE(state.pending_fingerprint);
    const auto hosts = ph::read_ssh_hosts();
    if (!trust) {
      EXPECT_TRUE(hosts.empty());
      EXPECT_EQ(state.connection_state, 0);
    } else {
      EXPECT_EQ(hosts.at("127.0.0.1:1"), (ph::RememberedSshHost{"SHA256:abc", "root"}));
      EXPECT_EQ(state.connection_state, 1);
      EXPECT_TRUE(state.worker);
      state.worker->stop->store(true);
    }
    frame();
  }
}

TEST_F(ProHealthPane, ForgetShowsOnlyForARememberedKey) {
  state.address = "10.0.0.7";
  ph::remember_ssh_host("10.0.0.7", "SHA256:abc", "root");
  frame();
  frame();
  // Below the note under the login box.
  const ImVec2 forget = at(6.0f + 80.0f, 31.0f + 6.0f + 120.0f + 8.0f + 60.0f + 4.0f + 11.0f);
  ui.click(forget, draw);
  EXPECT_EQ(ph::read_ssh_hosts().at("10.0.0.7"), (ph::RememberedSshHost{"", "root"}));
  // Gone next frame: another click there changes nothing.
  ph::remember_ssh_host("other", "SHA256:x", "");
  ui.click(forget, draw);
  EXPECT_EQ(ph::read_ssh_hosts().at("other").fingerprint, "SHA256:x");
}

TEST_F(ProHealthPane, EndToEndAgainstTheScriptedServer) {
  const auto key = ssh_test::make_host_key(dir.path(), SSH_KEYTYPE_ED25519, "host");
  ssh_test::SshTestServer::Options options;
  options.key = key;
  options.probes = {{0ms,
                     "@@date\n1700000000\n@@route\ndefault via 1.1.1.1 dev wlan0\n@@journal\n"
                     "1700000000.5 h kolvend[1]: Upload failed, keeping file: a.zvd\n@@end\n",
                     "", false}};
  ssh_test::SshTestServer server(options);
  warm_message_font();
  state.address = " " + server.address() + " ";
  state.username = "root";
  state.password = "zoz-pass";
  frame();
  ui.click(connect_button(), draw);
  EXPECT_EQ(state.connection_state, 1);
  ASSERT_TRUE(run_until([&] { return state.message_box.has_value(); }));
  ASSERT_TRUE(state.pending_fingerprint);
  answer(1);  // Trust
  EXPECT_EQ(ph::read_ssh_hosts().at(server.address()).fingerprint.size(), 50u);
  ASSERT_TRUE(run_until([&] { return state.connection_state == 2 && !state.rows.empty(); })) << state.error_text.value_or("");
  EXPECT_EQ(state.rows.front(), (ph::ProCheckRow{"Wi-Fi", "Network", "Internet via", ph::ProCheckLevel::Good}));
  ASSERT_FALSE(state.log.empty());
  EXPECT_EQ(state.log.front().text, "Upload failed, keeping file: a.zvd");
  EXPECT_TRUE(ph::pane::status_text(state, std::chrono::steady_clock::now()).ends_with(" · updated 0 s ago"));
  EXPECT_GT(testkit::gui::vertices_of(frame(), kRed).count, 0);
  ui.click(connect_button(), draw);  // Disconnect
  EXPECT_EQ(state.connection_state, 0);
  EXPECT_TRUE(state.password.empty());
  EXPECT_FALSE(state.rows.empty());
}

}  // namespace pro_health_pane_test
