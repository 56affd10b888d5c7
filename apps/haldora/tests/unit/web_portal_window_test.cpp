// The portal thread against a scripted browser window, and the placement of
// the portal over its pane.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "haldora/i18n.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"
#include "web_portal/placement.hpp"
#include "web_portal/portal.hpp"
#include "web_portal/portal_job.hpp"

namespace web_portal_window_test {

namespace fs = std::filesystem;
namespace bw = platform::browser_window;
using haldora::app::PortalCommand;
using haldora::app::PortalPlacement;
using haldora::web_portal::PortalEnvironment;
using haldora::web_portal::PortalOutcome;
using haldora::web_portal::PortalWindow;

// What the scripted window was told, in order.
struct Script {
  // Window creation and the window's methods share this one list, so a test can compare their
  // order as a whole. Queries such as has_focus, take_page_problem and serve_events leave no
  // entry.
  std::vector<std::string> calls;
  // An empty optional here or in the next two fields means that the step succeeds.
  std::optional<std::string> browser_failure;
  std::optional<bw::PlaceStep> place_failure;
  std::optional<std::string> show_failure;
  // Answers of has_focus, one per pass (the last one repeats).
  std::vector<bool> focus;
  // Counts the calls of has_focus rather than the passes, and may run beyond the end of focus,
  // where the last answer is used.
  std::size_t focus_at = 0;
  // serve_events answers false from this pass on (the window was closed).
  int closed_after = -1;
  // Raised by serve_events and read by take_page_problem, so the two must run in turn for a
  // problem to arrive in its own pass.
  int passes = 0;
  fs::path profile;
  bool destroyed = false;
  // Page problems the browser reports, one per pass from the first.
  std::vector<std::optional<bw::PageProblem>> problems;
};

// Holds only a reference to the Script. The portal owns and destroys its window before the test
// looks at the results, so everything a test reads must live outside the window.
class ScriptedWindow final : public bw::BrowserWindow {
 public:
  explicit ScriptedWindow(Script& s) : s_(s) {}
  // Lets a test see that the portal let go of its window, also on the paths that end in a failure.
  ~ScriptedWindow() override { s_.destroyed = true; }
  std::optional<std::string> start_browser(const fs::path& profile, const std::string& address,
                                           const std::string& language) override {
    s_.profile = profile;
    // The suffix is added only if the profile directory exists at this very moment, which shows
    // that it was made before the browser started.
    s_.calls.push_back("browser " + address + " " + language + (fs::is_directory(profile) ? " in a folder" : ""));
    return s_.browser_failure;
  }
  std::optional<bw::PlaceStep> place(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                     std::span<const bw::PixelRect> cutouts) override {
    // Only the number of cutouts is recorded. Their coordinates are checked in the Placement
    // tests, without a window.
    s_.calls.push_back("place " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                       std::to_string(h) + " cuts " + std::to_string(cutouts.size()));
    return s_.place_failure;
  }
  std::optional<std::string> show() override {
    s_.calls.push_back("show");
    return s_.show_failure;
  }
  std::optional<std::string> hide() override {
    s_.calls.push_back("hide");
    return std::nullopt;
  }
  void focus() override { s_.calls.push_back("focus"); }
  bool has_focus() override {
    if (s_.focus.empty()) return false;
    // With three answers the fourth call reads index min(3, 2) = 2, the last one again. The empty
    // list has to be handled before this line, since size() - 1 would wrap around.
    const bool answer = s_.focus[std::min(s_.focus_at, s_.focus.size() - 1)];
    ++s_.focus_at;
    return answer;
  }
  std::optional<bw::PageProblem> take_page_problem() override {
    const auto pass = static_cast<std::size_t>(s_.passes);
    // Before the first serve_events the pass is 0, and pass - 1 would wrap to a huge index. Beyond
    // the list there is nothing left to report.
    if (pass == 0 || pass > s_.problems.size()) return std::nullopt;
    // Emptying the slot hands a problem out once, even if the portal asks again within the same
    // pass.
    return std::exchange(s_.problems[pass - 1], std::nullopt);
  }
  void show_notice(const std::string& heading, const std::string& text) override {
    s_.calls.push_back("notice " + heading + " | " + text);
  }
  bool serve_events(std::chrono::milliseconds) override {
    ++s_.passes;
    // With closed_after at 2, passes 1 and 2 answer true and pass 3 answers false, so a run ends
    // with passes at 3. The wait time is ignored, so a pass takes no time; a negative value keeps
    // the window open for good.
    return s_.closed_after < 0 || s_.passes <= s_.closed_after;
  }

 private:
  Script& s_;
};

// Runs the portal by a direct call with its surroundings replaced. Tests start over by assigning
// to script, which keeps the same object, so the window factory and its reference stay valid
// between runs.
struct PortalThread : ::testing::Test {
  testkit::TempDir temp;
  Script script;
  std::vector<std::string> user_browser;
  PortalEnvironment environment;

  PortalThread() {
    // Profiles land inside the fixture's own folder, where no_profile_left can look for leftovers.
    environment.temp_folder = temp.path();
    environment.language = "zh-CN";
    environment.open_in_user_browser = [this](const std::string& url) -> std::optional<std::string> {
      user_browser.push_back(url);
      return std::nullopt;
    };
    // Reads script when it is called, so it writes to whatever the test has set up last. The
    // request is turned into a text because the title, class name, size and parent are all checked
    // together.
    environment.windows = [this](const bw::WindowRequest& request)
        -> std::expected<std::unique_ptr<bw::BrowserWindow>, bw::OpenFailure> {
      script.calls.push_back("window " + request.title + " " + request.class_name + " " +
                             std::to_string(request.width) + "x" + std::to_string(request.height) + " in " +
                             std::to_string(request.parent));
      return std::make_unique<ScriptedWindow>(script);
    };
  }

  // Runs the portal with these commands already sent; the sending end is
  // dropped first unless kept.
  PortalOutcome run(std::vector<PortalCommand> commands, bool keep_sender = false) {
    // The commands are queued before the loop starts, so their order and the pass that meets them
    // do not depend on timing.
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalCommand>();
    for (auto& command : commands) sender.send(command);
    // Keeps the sending end alive until run returns. Such a run needs a Close, a failure or
    // closed_after to end, as the channel itself will not end it.
    std::optional<fenwyr_core::channel::Sender<PortalCommand>> held;
    if (keep_sender) held = std::move(sender);
    // The 42 is the parent that turns up again in the recorded window line. The inner block below
    // moves the sender into a local that dies at once; otherwise the binding would keep it alive
    // until run returns. If held has already taken it, only the moved-from sender is dropped
    // there.
    PortalWindow window{"http://10.0.0.5/wifi-settings", "KOLVEN Zoz Web Portal", std::move(receiver), flag, 42};
    { auto dropped = std::move(sender); }
    return haldora::web_portal::run_portal_window(window, environment);
  }

  // Looks only at the top level of the temporary folder and goes by the name prefix, so other
  // entries do not disturb it.
  bool no_profile_left() const {
    for (const auto& entry : fs::directory_iterator(temp.path()))
      if (entry.path().filename().string().starts_with(".haldora-portal-")) return false;
    return true;
  }

  // The fixture keeps its own share, so a test can still read the flag after the PortalWindow that
  // was given a copy is gone.
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

PortalPlacement at(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   std::vector<bw::PixelRect> cutouts = {}) {
  return {x, y, w, h, std::move(cutouts)};
}

// Covers the plain life of a portal: a Hide before the first placement is still passed on, each
// placement is followed by show, and the placement queued behind Close leaves no trace in the
// list.
TEST_F(PortalThread, ObeysTheCommandsInOrderAndLeavesNothingBehind) {
  const PortalOutcome outcome = run({PortalCommand::Hide, PortalCommand::place(at(10, 20, 300, 200)),
                                     PortalCommand::place(at(11, 21, 301, 201, {{0, 0, 5, 5}})), PortalCommand::Focus,
                                     PortalCommand::Hide, PortalCommand::Close,
                                     PortalCommand::place(at(0, 0, 9, 9))});
  EXPECT_EQ(outcome, std::nullopt);
  const std::vector<std::string> expected = {
      "window KOLVEN Zoz Web Portal Haldora.ProWebPortal 1080x800 in 42",
      "browser http://10.0.0.5/wifi-settings zh-CN in a folder",
      "hide",
      "place 10,20 300x200 cuts 0",
      "show",
      "place 11,21 301x201 cuts 1",
      "show",
      "focus",
      "hide",
  };
  EXPECT_EQ(script.calls, expected) << "nothing after Close is applied";
  EXPECT_TRUE(script.destroyed);
  // start_browser noted this path while the folder existed, so the check is about the very folder
  // this run used.
  EXPECT_FALSE(fs::exists(script.profile));
  EXPECT_TRUE(no_profile_left());
  EXPECT_TRUE(user_browser.empty());
}

// A download, an error answer or a page that could not be fetched would
// leave the pane blank: the portal shows why instead, in the language it
// was opened in, and goes on.
TEST_F(PortalThread, APageTheBrowserCannotShowIsReplacedByItsReason) {
  using Kind = bw::PageProblem::Kind;
  struct Case {
    haldora::i18n::UiLanguage language;
    bw::PageProblem problem;
    std::string notice;
  };
  // Each case pairs a problem with the whole recorded notice, heading and text. The last one has
  // no reason text, and its sentence then ends after the status code, without the brackets of the
  // 404 case.
  const std::vector<Case> cases = {
      {haldora::i18n::UiLanguage::English, {Kind::NotShowable, "http://10.0.0.5/log.tar", "application/x-tar", 200},
       "notice This page can't be shown here | http://10.0.0.5/log.tar is a file of type application/x-tar, not a "
       "page the portal can show. Nothing was downloaded."},
      {haldora::i18n::UiLanguage::English, {Kind::HttpError, "http://10.0.0.5/x", "Not Found", 404},
       "notice The logger could not give this page | http://10.0.0.5/x answered HTTP 404 (Not Found)."},
      {haldora::i18n::UiLanguage::English, {Kind::LoadFailed, "http://10.0.0.5/", "Connection refused", 0},
       "notice The page could not be loaded | http://10.0.0.5/: Connection refused"},
      {haldora::i18n::UiLanguage::Chinese, {Kind::HttpError, "http://10.0.0.5/x", "", 500},
       "notice 记录仪无法提供该页面 | http://10.0.0.5/x 返回了 HTTP 500。"},
  };
  for (const Case& c : cases) {
    // Stays in force for the whole iteration, because the portal has to be opened and its notice
    // worded under the same language.
    const haldora::i18n::LanguageGuard speak(c.language);
    script = Script{};
    // The first pass is quiet and the problem comes in the second. Closing after three passes
    // leaves the loop a further pass behind the notice, which shows that it goes on.
    script.problems = {std::nullopt, c.problem};
    script.closed_after = 3;
    const PortalOutcome outcome = run({}, true);
    // The text after << is evaluated only when the expectation fails, so the empty optional is not
    // dereferenced on success.
    EXPECT_FALSE(outcome) << *outcome;
    // Counting exact matches checks the wording and also that later passes do not show the notice
    // again.
    const auto shown = std::ranges::count(script.calls, c.notice);
    EXPECT_EQ(shown, 1) << c.notice << "\n" << ::testing::PrintToString(script.calls);
  }
}

TEST_F(PortalThread, AFailingPlacementEndsThePortalWithItsSentence) {
  const std::pair<bw::PlaceStep, const char*> cases[] = {
      {bw::PlaceStep::Region, "Could not allocate the portal clip region."},
      {bw::PlaceStep::Cutout, "Could not clip the portal around an overlapping pane."},
      {bw::PlaceStep::Position, "Could not position the docked portal."},
      {bw::PlaceStep::Shape, "Could not update the portal clip region."},
  };
  for (const auto& [step, sentence] : cases) {
    // Also resets destroyed and calls, so a former run cannot satisfy the checks of this one.
    script = {};
    script.place_failure = step;
    // The sender is kept and no Close is sent, so the failing placement is the one thing that can
    // end this run.
    const PortalOutcome outcome = run({PortalCommand::place(at(0, 0, 10, 10)), PortalCommand::Hide}, true);
    EXPECT_EQ(outcome, std::make_optional<std::string>(sentence));
    // The place line being last also shows that no show follows a failed placement.
    EXPECT_EQ(script.calls.back(), "place 0,0 10x10 cuts 0") << "the Hide behind it is dropped";
    EXPECT_TRUE(script.destroyed);
    EXPECT_TRUE(no_profile_left());
  }
  script = {};
  // A failing show hands its own text on unchanged, unlike the placement steps, which are turned
  // into fixed sentences.
  script.show_failure = "the page process is gone";
  EXPECT_EQ(run({PortalCommand::place(at(0, 0, 10, 10))}, true), std::make_optional<std::string>("the page process is gone"));
}

TEST_F(PortalThread, TheFrameLettingGoOrTheWindowClosingEndsQuietly) {
  // No Close at all: the dropped sending end ends the loop.
  EXPECT_EQ(run({PortalCommand::place(at(0, 0, 10, 10))}), std::nullopt);
  // The sending end was gone before the loop started, so a single pass is enough to find that out.
  EXPECT_EQ(script.passes, 1);
  script = {};
  script.closed_after = 2;
  EXPECT_EQ(run({}, true), std::nullopt);
  // Passes 1 and 2 keep the window open and the third reports the close; the sender is still held,
  // so the close alone ended the loop.
  EXPECT_EQ(script.passes, 3);
  EXPECT_TRUE(no_profile_left());
}

TEST_F(PortalThread, StartFailuresGiveTheirSentences) {
  script.browser_failure = "the engine refused";
  // The engine's reason comes first, then a line break and the install hint. The hint is taken
  // from the same function the portal's text has to agree with, so its wording is not repeated
  // here.
  EXPECT_EQ(run({}), std::make_optional("Could not start the Web Portal: the engine refused\n" +
                                        bw::engine_install_hint()));
  // The window existed before its browser failed to start, so this path has to release it and the
  // profile as well.
  EXPECT_TRUE(script.destroyed);
  EXPECT_TRUE(no_profile_left());

  script = {};
  // Nothing creates this folder, so no profile can be made inside it.
  environment.temp_folder = temp.path() / "missing";
  const PortalOutcome no_folder = run({});
  ASSERT_TRUE(no_folder);
  EXPECT_TRUE(no_folder->starts_with("Could not create the portal profile: ")) << *no_folder;
  // Only the fixed start and the path are compared; the wording of the reason between them is left
  // open.
  EXPECT_NE(no_folder->find((temp.path() / "missing").string()), std::string::npos) << *no_folder;
  // The script was reset before the run, so this also tells that a window had been created before
  // the profile failed.
  EXPECT_TRUE(script.destroyed) << "the window is closed";

  environment.temp_folder = temp.path();
  environment.windows = [](const bw::WindowRequest&) -> std::expected<std::unique_ptr<bw::BrowserWindow>, bw::OpenFailure> {
    // With false in the first member the failure is reported as a sentence and the user's browser
    // stays out of it. The test with true there expects the opposite.
    return std::unexpected(bw::OpenFailure{false, "BadWindow"});
  };
  EXPECT_EQ(run({}), std::make_optional<std::string>("Could not open the portal window: BadWindow"));
  EXPECT_TRUE(user_browser.empty());
}

// The program's own environment keeps a TMPDIR that names a missing folder,
// so the portal's failure names that folder.
TEST_F(PortalThread, AMissingTemporaryFolderIsNamedInTheFailure) {
  // Only the path is built; the folder is not created.
  const fs::path missing = temp.path() / "no-such-folder";
  {
    testkit::EnvGuard tmpdir("TMPDIR", missing.string());
    // Only the folder is taken from the program's environment, while the scripted windows and
    // browser stay. It must be read inside this block, while the guard holds TMPDIR; the run below
    // works with the stored path.
    environment.temp_folder = haldora::web_portal::program_environment().temp_folder;
  }
  const PortalOutcome failed = run({});
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->starts_with("Could not create the portal profile: ")) << *failed;
  EXPECT_NE(failed->find(missing.string()), std::string::npos) << *failed;
}

TEST_F(PortalThread, WithoutAnEngineOrANativeWindowTheUsersBrowserOpensTheAddress) {
  environment.windows = [](const bw::WindowRequest&) -> std::expected<std::unique_ptr<bw::BrowserWindow>, bw::OpenFailure> {
    // True in the first member selects the way out through the user's browser. The run then counts
    // as a success, so the loader's text does not appear in the outcome.
    return std::unexpected(bw::OpenFailure{true, "haldora-browser.so: cannot open shared object file"});
  };
  EXPECT_EQ(run({}), std::nullopt);
  EXPECT_EQ(user_browser, std::vector<std::string>{"http://10.0.0.5/wifi-settings"});
  // The program's own loader, pointed at a folder without the module.
  environment.windows = bw::engine(temp.path());
  // The real loader finds no module in the temporary folder and has to report the same kind of
  // failure as the fake above.
  EXPECT_EQ(run({}), std::nullopt);
  // The list still holds the address from the first run, so two entries mean one more opening.
  EXPECT_EQ(user_browser.size(), 2u);
  environment.open_in_user_browser = [](const std::string&) -> std::optional<std::string> {
    return "xdg-open ended with exit code 3";
  };
  // When the way out fails too, its reason is the one the user gets, behind the usual start of the
  // sentence.
  EXPECT_EQ(run({}), std::make_optional<std::string>("Could not start the Web Portal: xdg-open ended with exit code 3"));
}

TEST_F(PortalThread, TheFocusFlagRisesOnceEachTimeTheFocusEnters) {
  // Outside, inside, inside (moving within), outside, inside.
  script.focus = {false, true, true, false, true};
  script.closed_after = 4;
  // The sender lives to the end of the test, so the empty queue does not look like a frame that
  // has let go.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalCommand>();
  PortalWindow window{"u", "t", std::move(receiver), flag, 42};
  int raised = 0;
  // The flag is taken after each pass, as the frame would.
  haldora::web_portal::PortalLoop loop;
  ScriptedWindow scripted(script);
  // The loop is given plain pointers to the window, the receiver and the flag, so all three have
  // to stay alive while events are handled.
  loop.window = &scripted;
  loop.commands = &*window.commands;
  loop.focus_flag = flag.get();
  for (int pass = 0; pass < 5; ++pass) {
    haldora::web_portal::handle_portal_event(loop, haldora::web_portal::PortalEvent::Wake);
    // Taking the flag also clears it. A raise in a pass without a change of focus would therefore
    // be counted as an extra one.
    if (flag->exchange(false)) ++raised;
  }
  // Passes 2 and 5 go from outside to inside. Pass 3 stays inside and pass 4 leaves, so neither
  // counts.
  EXPECT_EQ(raised, 2);
  EXPECT_FALSE(loop.ended);
  haldora::web_portal::handle_portal_event(loop, haldora::web_portal::PortalEvent::WindowClosed);
  EXPECT_TRUE(loop.ended);
  // A closed window is an ordinary end and must not leave an error for the outcome.
  EXPECT_FALSE(loop.pending_error);
}

// The placement over the pane.
struct Placement : ::testing::Test {
  haldora::web_portal::PortalState portal;
  haldora::web_portal::PortalScene scene;
  std::optional<fenwyr_core::channel::Receiver<PortalCommand>> thread;

  Placement() {
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalCommand>();
    // The portal holds the sending end and the fixture the receiving one, so the tests see exactly
    // what the portal's thread would be told.
    portal.commands = std::move(sender);
    thread = std::move(receiver);
    portal.pane_rect = ImRect(100.0f, 50.0f, 500.0f, 350.0f);
    portal.pane_layer_id = 7;
    portal.pane_order = 0;
    // The pane's own layer, 7, is listed last at the same order as layer 1, so nothing lies above
    // the pane and the starting scene has no cutouts.
    scene.layers = {{1, 0, true, ImRect(0, 0, 1280, 800)}, {7, 0, true, ImRect(0, 0, 1280, 800)}};
  }
  // Drains the queue without waiting, so each call gives just the commands sent since the one
  // before.
  std::vector<PortalCommand> sent() {
    std::vector<PortalCommand> out;
    while (auto command = thread->try_recv()) out.push_back(*command);
    return out;
  }
};

TEST_F(Placement, HidingRules) {
  // Each check changes its own copy of the scene and a new state, so changes do not add up. The
  // state has no sender, which compute_placement does not need.
  const auto hidden = [&](auto change) {
    haldora::web_portal::PortalScene s = scene;
    haldora::web_portal::PortalState p;
    p.pane_rect = portal.pane_rect;
    p.pane_layer_id = portal.pane_layer_id;
    p.pane_order = portal.pane_order;
    change(s, p);
    return !haldora::web_portal::compute_placement(p, s).has_value();
  };
  using S = haldora::web_portal::PortalScene;
  using P = haldora::web_portal::PortalState;
  // The unchanged scene must be visible, or the checks below would prove nothing about their one
  // change.
  EXPECT_FALSE(hidden([](S&, P&) {}));
  EXPECT_TRUE(hidden([](S& s, P&) { s.tab_dragged = true; }));
  EXPECT_TRUE(hidden([](S&, P& p) { p.pane_order = 255; }));
  EXPECT_TRUE(hidden([](S& s, P&) { s.pointer_busy = true; }));
  EXPECT_TRUE(hidden([](S& s, P&) { s.popup_open = true; }));
  EXPECT_TRUE(hidden([](S& s, P&) { s.modal_open = true; }));
  // A positive size can still be too small to show: 1.5 points of width here, 1 point of height in
  // the next check.
  EXPECT_TRUE(hidden([](S&, P& p) { p.pane_rect.Max.x = p.pane_rect.Min.x + 1.5f; }));
  EXPECT_TRUE(hidden([](S&, P& p) { p.pane_rect.Max.y = p.pane_rect.Min.y + 1.0f; }));
  EXPECT_TRUE(hidden([](S&, P& p) { p.pane_rect.Max.x = std::numeric_limits<float>::infinity(); }));
  // Comparisons with NaN are false, so a plain test for a too small size would let it through.
  // Neither NaN nor infinity can be converted to a pixel number.
  EXPECT_TRUE(hidden([](S&, P& p) { p.pane_rect.Min.y = std::nanf(""); }));
}

TEST_F(Placement, ScalesToPixelsAndCutsOutwardsAroundLayersAbove) {
  portal.pane_rect = ImRect(10.2f, 20.0f, 410.2f, 320.0f);
  scene.pixels_per_point = 1.25f;
  scene.layers = {
      {1, 0, true, ImRect(0, 0, 1280, 800)},      // under the pane
      {7, 0, true, ImRect(0, 0, 1280, 800)},      // the pane's own layer
      {8, 0, true, ImRect(50.3f, 60.1f, 100.7f, 90.0f)},   // a floating pane over part of it
      {9, 0, false, ImRect(10, 20, 400, 300)},    // not shown: no hole
      {10, 0, true, ImRect(600, 600, 700, 700)},  // beside the pane: no hole
      {11, 0, true, ImRect(400.0f, 0.0f, 900.0f, 40.0f)},  // reaches beyond the pane's edge
  };
  const auto placement = haldora::web_portal::compute_placement(portal, scene);
  ASSERT_TRUE(placement);
  // 10.2 * 1.25 = 12.75 becomes 13 and 20 * 1.25 = 25. The size comes from 400 and 300 points,
  // giving 500 by 375 pixels.
  EXPECT_EQ(placement->x, 13);
  EXPECT_EQ(placement->y, 25);
  EXPECT_EQ(placement->width, 500);
  EXPECT_EQ(placement->height, 375);
  // (50.3-10.2)*1.25 = 50.125 -> 50; (60.1-20)*1.25 = 50.125 -> 50;
  // (100.7-10.2)*1.25 = 113.125 -> 114; (90-20)*1.25 = 87.5 -> 88.
  // The last one only inside the pane: x from 400 to 410.2, y from 20 to 40.
  const std::vector<bw::PixelRect> cutouts = {{50, 50, 114, 88}, {487, 0, 500, 25}};
  // Cutouts count from the pane's corner. Left and top edges go down and right and bottom edges go
  // up, so a hole is not smaller than its layer. The second one starts at (400-10.2)*1.25 =
  // 487.25, so 487, and ends at the pane's right edge, 500.
  EXPECT_EQ(placement->cutouts, cutouts);
}

TEST_F(Placement, LayersBelowThePaneCutNothingButHigherOrdersDo) {
  // The order decides first and the place in the list only between equal orders. Layer 6 is above
  // the pane by its order, but its rectangle ends at 10,10, outside a pane that begins at 100,50.
  scene.layers = {{5, 0, true, ImRect(150, 100, 200, 150)},   // painted before the pane
                  {7, 0, true, ImRect(0, 0, 1280, 800)},
                  {6, 1, true, ImRect(0, 0, 10, 10)}};
  // A tooltip listed before the pane still paints over it.
  scene.layers.insert(scene.layers.begin(), {12, 1, true, ImRect(120, 60, 140, 80)});
  const auto placement = haldora::web_portal::compute_placement(portal, scene);
  ASSERT_TRUE(placement);
  const std::vector<bw::PixelRect> cutouts = {{20, 10, 40, 30}};
  // Only the tooltip is left: 120-100, 60-50, 140-100 and 80-50 give 20, 10, 40, 30.
  EXPECT_EQ(placement->cutouts, cutouts);
}

TEST_F(Placement, SendsOnlyWhatChanged) {
  haldora::web_portal::place_portal(portal, scene);
  haldora::web_portal::place_portal(portal, scene);
  auto first = sent();
  ASSERT_EQ(first.size(), 1u) << "the same placement twice sends one command";
  EXPECT_EQ(first[0], PortalCommand::place(at(100, 50, 400, 300)));
  // A floating pane moves over it, then away: a placement each time.
  scene.layers.push_back({8, 0, true, ImRect(450, 300, 600, 400)});
  haldora::web_portal::place_portal(portal, scene);
  scene.layers.pop_back();
  haldora::web_portal::place_portal(portal, scene);
  auto moved = sent();
  ASSERT_EQ(moved.size(), 2u);
  // The pane spans 100 to 500 and 50 to 350. The floating pane starts at 450-100 = 350 and 300-50
  // = 250, and its far corner is cut back to the pane's, 400 and 300.
  EXPECT_EQ(moved[0].placement.cutouts, (std::vector<bw::PixelRect>{{350, 250, 400, 300}}));
  // Position and size did not change, so the cutouts must take part in the comparison, or the old
  // hole would stay.
  EXPECT_EQ(moved[1], PortalCommand::place(at(100, 50, 400, 300)));
  // Another tab in front: one Hide, and a hidden portal is not told again;
  // back in front, the same placement as before the hide.
  portal.pane_order = 255;
  haldora::web_portal::place_portal(portal, scene);
  haldora::web_portal::place_portal(portal, scene);
  EXPECT_EQ(sent(), std::vector<PortalCommand>{PortalCommand::Hide});
  portal.pane_order = 0;
  // This placement equals the last one sent before the Hide and still has to go out, or the portal
  // would stay hidden.
  haldora::web_portal::place_portal(portal, scene);
  EXPECT_EQ(sent(), std::vector<PortalCommand>{PortalCommand::place(at(100, 50, 400, 300))});
}

TEST_F(Placement, ThePaneLeavingTheDockClosesThePortal) {
  portal.open_requested = true;
  scene.pane_in_dock = false;
  haldora::web_portal::place_portal(portal, scene);
  EXPECT_EQ(sent(), std::vector<PortalCommand>{PortalCommand::Close});
  // Closing also drops the sending end, the open request and the pane's order; a request left
  // standing could open the portal again without the user asking.
  EXPECT_FALSE(portal.open());
  EXPECT_FALSE(portal.open_requested);
  EXPECT_EQ(portal.pane_order, 255);
  // Without a portal nothing is sent, whatever the scene.
  scene.pane_in_dock = true;
  // Puts the pane back in front, so that the closed portal, and not a hiding rule, is the reason
  // why no placement is remembered.
  portal.pane_order = 0;
  haldora::web_portal::place_portal(portal, scene);
  EXPECT_FALSE(portal.last_placement);
}

}  // namespace web_portal_window_test
