/*
 * Exercises the scope's layout text and the background jobs that save and load it. The text tests
 * build a ScopeState with scope_of and pass it through save_layout_text and parse_layout_text,
 * with no dialog or thread involved. The job tests go through JobHost, which puts fake dialogs in
 * place, starts a job, answers its dialog and then polls apply_layout_result until the job slot is
 * empty. Two tests hand their data to a Python script and compare its lines with our own results.
 * One more test draws the button strip in a headless GUI and clicks it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <bit>
#include <thread>
#include <algorithm>
#include <unordered_map>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "scope/layout_file.hpp"
#include "scope_fixture.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace scope_layout_file_test {

namespace sc = haldora::scope;
namespace fs = std::filesystem;

// make_series calls every series "Speed", so group and name are set here, before the pointer to
// const is handed out. An empty group gives a display name without a backslash.
std::shared_ptr<const sc::ChannelSeries> named(std::string group, std::string name) {
  auto s = std::make_shared<sc::ChannelSeries>(scope_fixture::make_series({0.0, 1.0, 2.0}, {5.0, 6.0, 7.0}));
  s->group = std::move(group);
  s->name = std::move(name);
  return s;
}

// Channel k gets palette colour k, so a test can tell where a channel started by its colour: the
// first one is the #87CEEB that the writer tests expect.
sc::ScopeState scope_of(const std::vector<std::string>& names) {
  sc::ScopeState s;
  for (std::size_t k = 0; k < names.size(); ++k) {
    sc::ScopeChannel c;
    c.series = named("", names[k]);
    c.colour = sc::palette_colour(k);
    s.channels.push_back(c);
  }
  // Spans the first and last time of the series that named builds.
  s.data_time_range = std::pair{0.0, 2.0};
  return s;
}

// Lists display names in channel order, so one comparison checks both which channels are there and
// how they are sorted.
std::vector<std::string> names_of(const sc::ScopeState& s) {
  std::vector<std::string> out;
  for (const auto& c : s.channels) out.push_back(sc::channel_display_name(*c.series));
  return out;
}

// Opened as binary so that line ends reach the comparison as they are on disk. A file that cannot
// be opened gives an empty string, which fails the comparison with the written text.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The expected text fixes the key order, upper-case colour digits without the alpha, and the group
// joined to the name by a backslash. Cursor a is never set, so it has no line at all instead of an
// empty one.
TEST(ScopeLayoutFile, WriterLinesInOrder) {
  auto s = scope_of({"Speed", "Gear"});
  s.channels[0].series = named("CAN1", "Speed");
  s.channels[1].visible = false;
  s.channels[1].colour = {0x0a, 0xbc, 0x01, 255};
  s.view = {1.0, 2.5};
  s.cursors.b = -0.125;
  s.time_axis = sc::TimeAxisMode::DateTime;
  EXPECT_EQ(sc::save_layout_text(s),
            "Haldora scope layout 1\ntime_axis=datetime\nview=1;2.5\ncursor_b=-0.125\n"
            "channel=1;#87CEEB;CAN1\\Speed\nchannel=0;#0ABC01;Gear\n");
}

// Each break character turns into one space, so "a\r\nb" is written with two spaces between the
// letters. Were a break kept, the rest of the name would be read as a line of its own.
TEST(ScopeLayoutFile, NameWithALineBreakStaysOnItsLineAndLoads) {
  auto s = scope_of({"a\r\nb", "c\nd;e=f  "});
  const std::string text = sc::save_layout_text(s);
  EXPECT_NE(text.find("channel=1;#87CEEB;a  b\n"), std::string::npos) << text;
  const auto layout = sc::parse_layout_text(text);
  ASSERT_TRUE(layout) << layout.error();
  ASSERT_EQ(layout->channels.size(), 2u);
  // The name is everything after the second semicolon, so a further semicolon, an equals sign and
  // trailing spaces belong to it and must come back.
  EXPECT_EQ(layout->channels[1].display_name, "c d;e=f  ");
}

TEST(ScopeLayoutFile, ReaderRefusesWithTheLineAsRead) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "Not a Haldora scope layout"},
      {"Haldora scope layout 2\n", "Not a Haldora scope layout"},
      {"\nHaldora scope layout 1\n", "Not a Haldora scope layout"},
      {"Haldora scope layout 1\nview\n", "Line 2: view is not valid"},
      {"Haldora scope layout 1\n\n  \nview=3;2\n", "Line 4: view=3;2 is not valid"},
      {"Haldora scope layout 1\nview=2;2\n", "Line 2: view=2;2 is not valid"},
      {"Haldora scope layout 1\nview=1 2\n", "Line 2: view=1 2 is not valid"},
      {"Haldora scope layout 1\nview=0;inf\n", "Line 2: view=0;inf is not valid"},
      {"Haldora scope layout 1\nview=nan;1\n", "Line 2: view=nan;1 is not valid"},
      {"Haldora scope layout 1\nview=-1e308;1e308\n", "Line 2: view=-1e308;1e308 is not valid"},
      {"Haldora scope layout 1\ncursor_a=x\n", "Line 2: cursor_a=x is not valid"},
      {"Haldora scope layout 1\ncursor_b=1e999\n", "Line 2: cursor_b=1e999 is not valid"},
      {"Haldora scope layout 1\ncursor_b=1.5s\n", "Line 2: cursor_b=1.5s is not valid"},
      {"Haldora scope layout 1\ntime_axis=Seconds\n", "Line 2: time_axis=Seconds is not valid"},
      {"Haldora scope layout 1\nchannel=yes;#112233;A\n", "Line 2: channel=yes;#112233;A is not valid"},
      {"Haldora scope layout 1\nchannel=1;#123;A\n", "Line 2: channel=1;#123;A is not valid"},
      {"Haldora scope layout 1\nchannel=1;#112233\n", "Line 2: channel=1;#112233 is not valid"},
      {"Haldora scope layout 1\nchannel= 1;#112233;A\n", "Line 2: channel= 1;#112233;A is not valid"},
      {"Haldora scope layout 1\r\n\xEF\xBB\xBF  cursor_a = 1;\r\n", "Line 2:   cursor_a = 1; is not valid"},
  };
  for (const auto& c : cases) {
    // The error is read only after the assertion has shown that there is no layout. A text that is
    // wrongly accepted ends the test here, while a wrong message lets the remaining cases run.
    const auto layout = sc::parse_layout_text(c.text);
    ASSERT_FALSE(layout) << c.text;
    EXPECT_EQ(layout.error(), c.error);
  }
}

// Blanks around keys and numbers are allowed, a key that is not known is skipped, and keys are
// case-sensitive: "View=junk" counts as unknown, so its value is never checked. When a key comes
// twice the later line wins, so cursor_a is 4 and not 2. The last line needs no line break.
TEST(ScopeLayoutFile, ReaderAcceptsWhatTheFormatAllows) {
  const std::string text =
      "\xEF\xBB\xBF  Haldora scope layout 1 \t\r\n"
      "\r\n"
      "view = 1.5 ; +3 \r\n"
      "mode=whatever\n"
      "View=junk\n"
      "cursor_a= 2 \n"
      "cursor_a=4\n"
      "time_axis= datetime \n"
      "channel=0;#a0b0c0;Bus\\x;y=z  \n"
      "channel=1;#FFFFFF;\n"
      "cursor_b=-7";
  const auto layout = sc::parse_layout_text(text);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->view, (std::pair{1.5, 3.0}));
  EXPECT_EQ(layout->cursor_a, 4.0);
  EXPECT_EQ(layout->cursor_b, -7.0);
  EXPECT_EQ(layout->time_axis, sc::TimeAxisMode::DateTime);
  ASSERT_EQ(layout->channels.size(), 2u);
  // Unlike the numbers, a name keeps its trailing blanks.
  EXPECT_EQ(layout->channels[0].display_name, "Bus\\x;y=z  ");
  EXPECT_FALSE(layout->channels[0].visible);
  EXPECT_EQ(layout->channels[0].colour, (sc::Rgba{0xA0, 0xB0, 0xC0, 255}));
  // An empty name is valid as long as its semicolon is there; "channel=1;#112233" without it is
  // refused.
  EXPECT_EQ(layout->channels[1].display_name, "");

  // The header alone is a complete layout. The view stays unset instead of getting a default, so
  // that a load can tell "not given" from a real window.
  const auto bare = sc::parse_layout_text("Haldora scope layout 1");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->view);
  EXPECT_EQ(bare->time_axis, sc::TimeAxisMode::Seconds);
}

// Random windows, cursors and names come back bit for bit; Python's repr of
// each number written is our text.
TEST(ScopeLayoutFile, RandomLayoutsSurviveARoundTrip) {
  // The fixed seed draws the same sequence on each run, so a failing round can be repeated.
  std::mt19937_64 random(116);
  std::uniform_int_distribution<int> exponent(-320, 300);
  std::uniform_int_distribution<int> letter(32, 126);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::string numbers;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names;
    for (int k = 0; k < 3; ++k) {
      std::string n;
      // Names grow from one to seven printable characters, and blanks, semicolons and backslashes
      // can be among them. The two-byte character added after the loop also takes text outside
      // ASCII through the round trip.
      for (int i = 0; i < 1 + round % 7; ++i) n += static_cast<char>(letter(random));
      n += "\xC3\xA9";
      names.push_back(n);
    }
    auto s = scope_of(names);
    const double a = std::ldexp(mantissa(random), exponent(random) / 3);
    // Wide enough to stay a window after rounding.
    const double width = (std::abs(a) + std::ldexp(1.0, exponent(random) / 20)) * (std::abs(mantissa(random)) + 1e-3);
    // The width is at least a thousandth of |a|, far more than the gap between neighbouring
    // doubles there, so a + width stays above a. The added power of two, from 2^-16 to 2^15, keeps
    // the width positive when a is close to zero.
    s.view = {a, a + width};
    s.cursors.a = std::ldexp(mantissa(random), exponent(random));
    // Cursor b is set in odd rounds only, so both a written and a left-out cursor line are
    // covered.
    if (round % 2) s.cursors.b = mantissa(random);
    const std::string text = sc::save_layout_text(s);
    const auto layout = sc::parse_layout_text(text);
    ASSERT_TRUE(layout) << layout.error() << "\n" << text;
    ASSERT_TRUE(layout->view);
    // Bits are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(layout->view->first), std::bit_cast<std::uint64_t>(s.view.first));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(layout->view->second), std::bit_cast<std::uint64_t>(s.view.second));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*layout->cursor_a), std::bit_cast<std::uint64_t>(*s.cursors.a));
    // This compares the optionals themselves, so in even rounds the loaded cursor must be empty
    // too.
    EXPECT_EQ(layout->cursor_b, s.cursors.b);
    ASSERT_EQ(layout->channels.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(layout->channels[k].display_name, names[k]);
    // The first 50 rounds go to Python: two view numbers and cursor a from each, plus cursor b
    // from the 25 odd ones, which makes 175 lines.
    if (round < 50) {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("view=")) {
          // "view=" is five characters long. For "view=1;2.5" the semicolon is at index 6, so the
          // first number is one character from index 5 and the second is the rest after the
          // semicolon.
          numbers += line.substr(5, line.find(';') - 5) + "\n" + line.substr(line.find(';') + 1) + "\n";
        } else if (line.starts_with("cursor_")) {
          numbers += line.substr(9) + "\n";
        }
      }
    }
  }
  const auto lines = scope_fixture::reference_lines("scope_layout_reference.py", {"numbers"}, numbers);
  std::istringstream want(numbers);
  std::size_t k = 0;
  for (std::string line; std::getline(want, line); ++k) {
    // The bound is asserted before indexing, because reference_lines returns an empty list when
    // the script fails.
    ASSERT_LT(k, lines.size());
    EXPECT_EQ(lines[k], line);
  }
  // Catches a script that prints more lines than it was given numbers.
  EXPECT_EQ(k, lines.size());
}

// Runs layout jobs without a window or a real file dialog. The context is built from headless and
// repainter, so those two must stay declared before it.
struct JobHost {
  testkit::gui::HeadlessContext headless;
  std::shared_ptr<testkit::gui::FakeRepainter> repainter = std::make_shared<testkit::gui::FakeRepainter>();
  haldora::gui::GuiContextHandle context = std::make_shared<haldora::gui::GuiContext>(headless.context(), repainter);
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  testkit::TempDir dir;

  // The dialog backend is shared by the whole program and the destructor clears it, so two
  // JobHosts must not be alive at once: the first to go would take the dialogs from the other.
  JobHost() { haldora::file_picker::set_dialog_backend(dialogs); }
  ~JobHost() { haldora::file_picker::set_dialog_backend(nullptr); }

  // Polls until the slot empties.
  void finish(sc::ScopeState& s) {
    // Up to 2000 polls with 2 ms between them give a job at least about four seconds before the
    // assertion below fails. The result is applied on this thread, so the state needs no lock in
    // the tests.
    for (int i = 0; i < 2000 && !s.layout_job.empty(); ++i) {
      sc::apply_layout_result(s, *context);
      if (!s.layout_job.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(s.layout_job.empty());
  }
  // Takes one job from start to applied result. The dialog count is read before the start, so
  // wait_shown waits for this job's dialog and not for one left from an earlier run. An answer
  // without a path cancels the dialog.
  void run(sc::ScopeState& s, bool save, std::optional<fs::path> answer) {
    const auto before = dialogs->shown().size();
    if (save) {
      sc::start_save_layout(s, context);
    } else {
      sc::start_load_layout(s, context);
    }
    ASSERT_TRUE(dialogs->wait_shown(before + 1));
    dialogs->answer(answer ? std::optional<std::vector<fs::path>>({*answer}) : std::nullopt);
    finish(s);
  }
};

TEST(ScopeLayoutJobs, SaveAndLoadRestoreTheScope) {
  JobHost host;
  auto saved = scope_of({"A", "B", "C"});
  saved.channels[2].colour = {1, 2, 3, 255};
  saved.channels[0].visible = false;
  saved.view = {0.25, 1.75};
  saved.cursors.a = 0.5;
  saved.cursors.b = 1.5;
  saved.time_axis = sc::TimeAxisMode::DateTime;
  // The saved order now differs from the palette order, so the load has to bring back order and
  // colours independently.
  std::swap(saved.channels[0], saved.channels[2]);  // C, B, A
  const fs::path file = host.dir / "scope.zsl";
  host.run(saved, true, file);
  EXPECT_FALSE(saved.message) << *saved.message;
  const auto shown = host.dialogs->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shown[0].dialog.file_name, "scope.zsl");
  ASSERT_EQ(shown[0].dialog.filters.size(), 1u);
  EXPECT_EQ(shown[0].dialog.filters[0].extensions, std::vector<std::string>{"zsl"});
  EXPECT_EQ(file_text(file), sc::save_layout_text(saved));

  // The order differs from the file, and D is not in the file at all. The file's channels come
  // first in its order, giving C, B, A; D follows and keeps its visibility and its palette colour
  // 1.
  auto loaded = scope_of({"B", "D", "A", "C"});
  // The next lines fill in state that belongs to the old view, so the checks after the load can
  // show that it was cleared.
  loaded.playback.playing = true;
  loaded.colour_request = 1;
  // The key is present although both of its cursors are empty, so the check below tells a dropped
  // key from one that holds nothing.
  loaded.cursors.cache_key = std::pair{std::optional<double>(), std::optional<double>()};
  loaded.message = haldora::i18n::Text::verbatim("old");
  // Index 3 is C before the load, and C stands at index 0 afterwards.
  loaded.selected_channel = 3;
  host.run(loaded, false, file);
  EXPECT_EQ(names_of(loaded), (std::vector<std::string>{"C", "B", "A", "D"}));
  EXPECT_EQ(loaded.channels[0].colour, (sc::Rgba{1, 2, 3, 255}));
  EXPECT_FALSE(loaded.channels[2].visible);
  EXPECT_TRUE(loaded.channels[3].visible);
  EXPECT_EQ(loaded.channels[3].colour, sc::palette_colour(1));
  EXPECT_EQ(loaded.view, (std::pair{0.25, 1.75}));
  EXPECT_EQ(loaded.cursors.a, 0.5);
  EXPECT_EQ(loaded.cursors.b, 1.5);
  EXPECT_EQ(loaded.time_axis, sc::TimeAxisMode::DateTime);
  EXPECT_FALSE(loaded.playback.playing);
  EXPECT_FALSE(loaded.colour_request);
  EXPECT_FALSE(loaded.cursors.cache_key);
  EXPECT_EQ(loaded.selected_channel, 0u);
  EXPECT_FALSE(loaded.message);
}

// What a missing line means depends on the key: without view or channel lines the scope keeps its
// own, but a missing cursor line clears the cursor and a missing time_axis goes back to seconds.
TEST(ScopeLayoutJobs, HeaderOnlyFileKeepsChannelsAndWindow) {
  JobHost host;
  std::ofstream(host.dir / "bare.zsl") << "Haldora scope layout 1\n";
  auto s = scope_of({"A", "B"});
  s.channels[1].visible = false;
  s.view = {0.5, 0.75};
  s.cursors.a = 1.0;
  s.time_axis = sc::TimeAxisMode::DateTime;
  host.run(s, false, host.dir / "bare.zsl");
  EXPECT_EQ(names_of(s), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(s.channels[1].visible);
  EXPECT_EQ(s.view, (std::pair{0.5, 0.75}));
  EXPECT_FALSE(s.cursors.a);
  EXPECT_EQ(s.time_axis, sc::TimeAxisMode::Seconds);
}

TEST(ScopeLayoutJobs, FailuresBecomeTheMessage) {
  JobHost host;
  const fs::path bad = host.dir / "bad.zsl";
  // The visible flag must be 0 or 1, so the 2 makes the whole line invalid.
  std::ofstream(bad) << "Haldora scope layout 1\nchannel=2;#000000;A\n";
  auto s = scope_of({"A"});
  s.cursors.a = 1.0;
  host.run(s, false, bad);
  EXPECT_EQ(s.message, "Could not load " + bad.string() + ": Line 2: channel=2;#000000;A is not valid");
  EXPECT_EQ(s.cursors.a, 1.0);  // nothing applied

  host.run(s, false, host.dir / "missing.zsl");
  EXPECT_EQ(s.message, "Could not load " + (host.dir / "missing.zsl").string() + ": No such file or directory");

  // Cancelled: the message stays.
  host.run(s, true, std::nullopt);
  // The message still standing is the one from the missing file.
  EXPECT_TRUE(s.message);

  // A folder that is not there: the save fails and nothing is left behind.
  const fs::path target = host.dir / "no" / "scope.zsl";
  host.run(s, true, target);
  EXPECT_EQ(s.message, "Could not save " + target.string() + ": No such file or directory");

  // A target that cannot be replaced keeps its content, and no temporary stays.
  const fs::path folder = host.dir / "taken.zsl";
  fs::create_directory(folder);
  // With a file in it the folder cannot be replaced by the saved layout, so the save fails at its
  // target.
  std::ofstream(folder / "inside") << "x";
  host.run(s, true, folder);
  ASSERT_TRUE(s.message);
  // Only the start is compared; the system's reason after it is left open.
  EXPECT_TRUE(s.message->english().starts_with("Could not save " + folder.string() + ": ")) << *s.message;
  EXPECT_TRUE(fs::is_directory(folder));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(host.dir.path())) left.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bad.zsl", "taken.zsl"}));

  // A save that succeeds clears the message of the failure before it.
  host.run(s, true, host.dir / "ok.zsl");
  EXPECT_FALSE(s.message);
}

// A failure is kept as made: it reads in the language shown when it is
// drawn, also after a switch, with the path and the line in it.
TEST(ScopeLayoutJobs, FailuresReadInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  JobHost host;
  const fs::path foreign = host.dir / "foreign.zsl";
  std::ofstream(foreign) << "hello\n";
  const fs::path broken = host.dir / "broken.zsl";
  std::ofstream(broken) << "Haldora scope layout 1\nview=3;2\n";
  const fs::path unsaved = host.dir / "no" / "scope.zsl";
  // run must leave a failure in the state's message; english and chinese are the two readings of
  // that same message.
  struct Case {
    const char* what;
    std::function<void(sc::ScopeState&)> run;
    std::string english;
    std::string chinese;
  };
  const std::vector<Case> cases = {
      {"wrong header", [&](sc::ScopeState& s) { host.run(s, false, foreign); },
       "Could not load " + foreign.string() + ": Not a Haldora scope layout",
       "无法加载 " + foreign.string() + "：这不是 Haldora 示波器布局"},
      {"invalid line", [&](sc::ScopeState& s) { host.run(s, false, broken); },
       "Could not load " + broken.string() + ": Line 2: view=3;2 is not valid",
       "无法加载 " + broken.string() + "：第 2 行：view=3;2 无效"},
      {"save fails", [&](sc::ScopeState& s) { host.run(s, true, unsaved); },
       "Could not save " + unsaved.string() + ": No such file or directory",
       "无法保存 " + unsaved.string() + "：No such file or directory"},
      {"job ended without its result",
       [&](sc::ScopeState& s) {
         {
           // Nothing is sent, and the sender dies at the end of this block, so the receiver is
           // left with a closed channel. The block also releases the mutex before
           // apply_layout_result is called.
           auto [sender, receiver] = fenwyr_core::channel::make_unbounded<sc::ScopeLayoutResult>();
           std::lock_guard lock(s.layout_job.cell().mutex);
           s.layout_job.cell().job.emplace(
               haldora::file_picker::PendingJob<sc::ScopeLayoutResult>{std::move(receiver), "Scope layout", std::nullopt});
         }
         sc::apply_layout_result(s, *host.context);
       },
       "Scope layout: worker stopped", "示波器布局：工作线程已停止"},
  };
  for (const Case& c : cases) {
    auto s = scope_of({"A"});
    {
      // The message is made and first read in Chinese. The guard's scope must end before the
      // English one starts, so that the same stored message is read again after a real switch.
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      c.run(s);
      ASSERT_TRUE(s.message) << c.what;
      EXPECT_EQ(s.message->str(), c.chinese) << c.what;
    }
    const i18n::LanguageGuard english(i18n::UiLanguage::English);
    EXPECT_EQ(s.message->str(), c.english) << c.what;
  }
}

// The job is started by hand instead of through run, because the generation has to change between
// the opening of the dialog and its answer. The file is valid, so an empty cursor a shows that the
// result was dropped, and that happens without a message.
TEST(ScopeLayoutJobs, StaleResultIsDropped) {
  JobHost host;
  const fs::path file = host.dir / "v.zsl";
  std::ofstream(file) << "Haldora scope layout 1\ncursor_a=9\n";
  auto s = scope_of({"A"});
  sc::start_load_layout(s, host.context);
  ASSERT_TRUE(host.dialogs->wait_shown(1));
  ++s.current_generation;  // channels were loaded meanwhile
  host.dialogs->answer(std::vector<fs::path>{file});
  host.finish(s);
  EXPECT_FALSE(s.cursors.a);
  EXPECT_FALSE(s.message);
}

// Two different refusals are covered: s already has a job in its own slot, and other has a free
// slot but is held back by the one dialog still open. Neither start may queue a dialog for later,
// hence the count of one after the first job ends.
TEST(ScopeLayoutJobs, SecondJobWaitsForTheFirst) {
  JobHost host;
  auto s = scope_of({"A"});
  sc::start_load_layout(s, host.context);
  ASSERT_TRUE(host.dialogs->wait_shown(1));
  sc::start_save_layout(s, host.context);  // the scope runs a job
  sc::ScopeState other = scope_of({"B"});
  sc::start_load_layout(other, host.context);  // the busy slot is taken
  EXPECT_TRUE(other.layout_job.empty());
  host.dialogs->answer(std::nullopt);
  host.finish(s);
  EXPECT_EQ(host.dialogs->shown().size(), 1u);
}

// Our load and Python's strict UTF-8 decoder take and refuse the same files.
TEST(ScopeLayoutFile, Utf8CheckAgreesWithPython) {
  testkit::TempDir dir;
  const std::vector<std::string> bodies = {
      "caf\xC3\xA9",     "\xF0\x9F\x9A\x97", "\xC0\xAF",         "\xE0\x80\xAF", "\xED\xA0\x80",
      "\xED\x9F\xBF",    "\xF4\x90\x80\x80", "\xE2\x82",         "\xC3",         "\x80",
      "\xF8\x88\x80\x80\x80", "\xEF\xBF\xBF",
  };
  std::string list;
  // Header, flag and colour are valid in each file, so the bytes of the name alone decide whether
  // it loads. The index k ties a file to the script's answer line.
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    const fs::path p = dir / ("f" + std::to_string(k) + ".zsl");
    std::ofstream(p, std::ios::binary) << "Haldora scope layout 1\nchannel=1;#000000;" << bodies[k] << "\n";
    list += p.string() + "\n";
  }
  const auto lines = scope_fixture::reference_lines("scope_layout_reference.py", {"utf8"}, list);
  // Must hold before lines[k] is used below, as a failed script gives no lines.
  ASSERT_EQ(lines.size(), bodies.size());
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    const fs::path p = dir / ("f" + std::to_string(k) + ".zsl");
    const auto ours = sc::read_layout_file(p);
    EXPECT_EQ(ours.has_value(), lines[k] == "ok") << k;
    if (!ours) {
      EXPECT_EQ(ours.error(), "Could not load " + p.string() + ": Invalid or incomplete multibyte or wide character");
    }
  }
}

TEST(ScopeLayoutStrip, EntriesMoveTheWindowAndClearTheCursors) {
  testkit::gui::FormHarness harness;
  auto s = scope_of({"A"});
  s.view = {10.0, 20.0};
  s.cursors.a = 1.0;
  s.cursors.b = 2.0;
  // A handle that does not own the harness's context.
  const haldora::gui::GuiContextHandle handle(&harness.context(), [](haldora::gui::GuiContext*) {});
  const auto draw = [&](haldora::gui::DrawArea& area) { sc::show_layout_strip(s, area, handle); };
  harness.frame(draw);
  harness.frame(draw);
  // One button below the other from the window's padding.
  const float pitch = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
  // Button k starts k pitches below the top padding, and the extra 6 puts the click inside it and
  // not on its edge.
  const auto at = [&](int k) { return ImVec2{20.0f, 8.0f + pitch * static_cast<float>(k) + 6.0f}; };
  harness.click(at(0), draw);
  // A click moves the window by a quarter of its width: 10 wide gives a step of 2.5, so 10 to 20
  // becomes 7.5 to 17.5.
  EXPECT_EQ(s.view, (std::pair{7.5, 17.5}));
  harness.click(at(1), draw);
  harness.click(at(1), draw);
  // Two steps forward from 7.5 pass 10 and end at 12.5, with the width unchanged.
  EXPECT_EQ(s.view, (std::pair{12.5, 22.5}));
  EXPECT_TRUE(s.cursors.a);
  harness.click(at(2), draw);
  EXPECT_FALSE(s.cursors.a);
  EXPECT_FALSE(s.cursors.b);
}

// Channels are looked up by full display name, so a plain "B" does not match "G\B". An unlisted
// channel gets the largest size_t, which sorts it behind the listed ones.
TEST(ScopeLayoutFile, PositionOfNamedAndUnnamedChannels) {
  const std::unordered_map<std::string, std::size_t> positions{{"A", 2}, {"G\\B", 0}};
  sc::ScopeChannel a, b, c;
  a.series = named("", "A");
  b.series = named("G", "B");
  c.series = named("", "B");
  EXPECT_EQ(sc::layout_position_of(positions, a), 2u);
  EXPECT_EQ(sc::layout_position_of(positions, b), 0u);
  EXPECT_EQ(sc::layout_position_of(positions, c), std::numeric_limits<std::size_t>::max());
}

}  // namespace scope_layout_file_test
