// Moving a cloud account between PCs (the three dialogs and the transfer
// controller with its real jobs and fake file dialogs) and the storage test
// against the S3 test storage.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <thread>

#include "editors/cloud/account_crypt.hpp"
#include "editors/cloud/account_files.hpp"
#include "editors/cloud/look/storage_test.hpp"
#include "editors/cloud/look/transfer.hpp"
#include "editors/cloud/look/transfer_dialogs.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "platform/worker.hpp"
#include "s3_storage.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace cloud_transfer_test {

namespace look = haldora::editors::cloud::look;
namespace transfer = haldora::editors::cloud::look::transfer;
namespace dialogs = haldora::editors::cloud::look::transfer_dialogs;
namespace files = haldora::editors::cloud::account_files;
using haldora::gui::DrawArea;
using haldora_model::accounts::CloudAccount;

// Each row checks the name derived from an account's label. Characters that a file name cannot
// hold become one underscore each, trailing dots go, and a label with nothing but blanks and dots
// falls back to "cloud-account". The secret flag alone picks the ending: .zvaccount with the
// secret key, .json without it.
TEST(AccountTransfer, ExportFileNames) {
  struct Case {
    const char* label;
    bool secret;
    const char* name;
  };
  // In "Site A/B: test?" the slash, the colon and the question mark turn into underscores while
  // the inner spaces stay, giving "Site A_B_ test_". The last row is U+0085, a control character
  // of two bytes in UTF-8, and it gives a single underscore, so the replacement works on
  // characters and not on bytes.
  const Case cases[] = {{"Site A/B: test?", false, "Site A_B_ test_.json"},
                        {"Site A/B: test?", true, "Site A_B_ test_.zvaccount"},
                        {"", false, "cloud-account.json"},
                        {"   ", true, "cloud-account.zvaccount"},
                        {"...", false, "cloud-account.json"},
                        {" . ", false, "cloud-account.json"},
                        {"backup.", false, "backup.json"},
                        {"\tfleet\n", false, "_fleet_.json"},
                        {"a<b>c|d*e\"f\\g", false, "a_b_c_d_e_f_g.json"},
                        {"\xC2\x85x", false, "_x.json"}};
  for (const auto& c : cases) EXPECT_EQ(transfer::export_file_name(c.label, c.secret), c.name) << c.label;
}

// ---- the dialogs' contents ---------------------------------------------------

struct DialogContent : ::testing::Test {
  testkit::gui::FormHarness ui{ImVec2(400.0f, 210.0f)};
  // Index of the button that answered, or empty. The draw lambdas assign it in each frame, so it
  // holds the answer of the latest frame only and must be read before the next one.
  dialogs::DialogResult result;
};

TEST_F(DialogContent, EnterAnswersTheFirstButtonAlsoWhileTyping) {
  std::string password;
  bool reveal = false;
  const auto draw = [&](DrawArea& area) { result = dialogs::password_prompt_content(area, password, reveal); };
  // Nothing clicks into the box: these two frames give it time to take the keyboard before the
  // typing starts.
  ui.frame(draw);
  ui.frame(draw);
  ui.headless().type("s3cret");
  ui.frame(draw);
  EXPECT_EQ(password, "s3cret") << "the box took the keyboard by itself";
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame(draw);
  EXPECT_EQ(result, 0);
  ui.headless().release_key(ImGuiKey_Enter);
  ui.frame(draw);
  // The answer lasts for the frame of the key press; a later frame with the key up reports
  // nothing.
  EXPECT_FALSE(result);

  // "Show" and the buttons at their places.
  ui.click({324 + 8, 41 + 10}, draw);
  EXPECT_TRUE(reveal);
  // The arguments are the content's corner, its height, the number of buttons and the index. In
  // the 400 wide window Cancel ends at 388, 12 from the right edge, and its top is 210 - 49 + 12 =
  // 173. OK stands to its left with a gap of 10.
  const ImRect cancel = dialogs::button_rect({0, 0}, 210.0f, 2, 1);
  EXPECT_FLOAT_EQ(cancel.Max.x, 388.0f);
  EXPECT_FLOAT_EQ(cancel.Min.y, 210.0f - 49.0f + 12.0f);
  const ImRect ok = dialogs::button_rect({0, 0}, 210.0f, 2, 0);
  EXPECT_FLOAT_EQ(ok.Max.x, cancel.Min.x - 10.0f);
  ImRect content;
  // The content need not start at {0, 0} in the window, so its real rectangle is captured from a
  // frame before the position to click is worked out.
  ui.frame([&](DrawArea& area) {
    content = area.rect();
    draw(area);
  });
  const ImRect at_cancel = dialogs::button_rect(content.Min, content.GetHeight(), 2, 1);
  ui.click(at_cancel.GetCenter(), draw);
  EXPECT_EQ(result, 1);
}

// Distinct texture corners of the glyphs drawn inside `box`: a masked
// password repeats one glyph, a shown one has a glyph per letter.
std::size_t glyph_corners(const ImDrawData& data, const ImRect& box) {
  // ImGui draws solid shapes with the texture coordinate of the white pixel. Skipping it leaves
  // out the box's background and frame, so what remains comes from glyphs.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  // A set, so repeats of a glyph add nothing. Six copies of one mask glyph give four corners in
  // total, while the six different letters of "s3cret" can give up to 24.
  std::set<std::pair<float, float>> corners;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
      if (!box.Contains(v.pos) || (v.uv.x == white.x && v.uv.y == white.y)) continue;
      corners.insert({v.uv.x, v.uv.y});
    }
  }
  return corners.size();
}

// Guards the order of work inside a frame: if the password were drawn with the old flag and the
// flag changed afterwards, the picture would lag one frame behind the click.
TEST_F(DialogContent, ShowRevealsAndMasksInTheFrameOfTheClick) {
  std::string password = "s3cret";
  bool reveal = false;
  ImVec2 origin;
  const auto draw = [&](DrawArea& area) {
    origin = area.rect().Min;
    result = dialogs::password_prompt_content(area, password, reveal);
  };
  const ImDrawData& masked_frame = ui.frame(draw);
  // The password box in window coordinates. It ends at x + 316, short of "Show" at x + 324, so the
  // check mark and the label of "Show" cannot change the count.
  const ImRect box({origin.x + 16, origin.y + 40}, {origin.x + 316, origin.y + 62});
  // Counted before the next frame is drawn, because the draw data belongs to ImGui and is rebuilt
  // with each frame.
  const std::size_t masked = glyph_corners(masked_frame, box);
  // The first click must reveal and the second must mask again, so both directions run on the same
  // state.
  for (const bool revealed : {true, false}) {
    // The pointer rests on "Show" a few frames before each click, while the
    // box takes the keyboard back.
    const ImVec2 show{origin.x + 324 + 8, origin.y + 41 + 10};
    ui.headless().move_mouse(show);
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    ui.headless().press_mouse();
    ui.frame(draw);
    ui.headless().release_mouse();
    // The click completes in this frame, after the release. Its own vertices are measured and not
    // those of a following frame, which would hide a lag.
    const ImDrawData& clicked = ui.frame(draw);
    ASSERT_EQ(reveal, revealed);
    if (revealed)
      EXPECT_GT(glyph_corners(clicked, box), masked) << "shown in the frame of the click";
    else
      EXPECT_EQ(glyph_corners(clicked, box), masked) << "masked again in the frame of the click";
  }
}

TEST_F(DialogContent, TheDisplayedPasswordCopiesUnchangedAndDropsEdits) {
  const std::string password = "Abcd-Efgh-Ijkl-Mnop";
  const auto draw = [&](DrawArea& area) { result = dialogs::password_display_content(area, password); };
  // Clicks into the box first, so that the typed letters would land in the password if the box
  // accepted edits.
  ui.click({16 + 100, 38 + 14}, draw);
  ui.headless().type("XYZ");
  ui.frame(draw);
  ui.frame(draw);
  // The click on the copy button comes after the typing, so a clipboard text without "XYZ" shows
  // that the copy is taken from the password and not from an edited text.
  ui.click({314 + 35, 38 + 14}, draw);
  EXPECT_STREQ(ImGui::GetClipboardText(), "Abcd-Efgh-Ijkl-Mnop");
  EXPECT_EQ(password, "Abcd-Efgh-Ijkl-Mnop");
}

TEST_F(DialogContent, TheExportNoteFollowsTheBoxInTheSameFrame) {
  bool include = false;
  const auto count = [&] {
    // The number of vertices stands in for the text: a different note draws a different number of
    // glyphs. This tells only that the note changed, not what it says.
    return testkit::gui::vertex_count(ui.frame([&](DrawArea& area) { result = dialogs::export_choice_content(area, include); }));
  };
  const int left_out = count();
  include = true;
  const int included = count();
  EXPECT_NE(left_out, included);
  // The click is at the tick box and clears the flag. The count then has to return to exactly the
  // first value.
  ui.click({16 + 8, 36 + 10}, [&](DrawArea& area) { result = dialogs::export_choice_content(area, include); });
  EXPECT_FALSE(include);
  EXPECT_EQ(count(), left_out);
}

// ---- the controller -------------------------------------------------------------

struct Transfer : ::testing::Test {
  // The fake dialogs replace the system's file dialogs for the length of one test. TearDown takes
  // them out again, since the backend is set through a free function and would otherwise outlive
  // the fixture.
  void SetUp() override { haldora::file_picker::set_dialog_backend(dialogs_); }
  void TearDown() override { haldora::file_picker::set_dialog_backend(nullptr); }

  // Frames of the controller until `done` or about 10 s; the last import.
  template <class Done>
  std::optional<CloudAccount> frames_until(Done done) {
    // An import is handed out by the controller as a return value, so it is kept here. The
    // condition is tested after drawing, which means that at least one frame runs even if it
    // already holds. 500 rounds of 20 ms make the 10 s limit.
    std::optional<CloudAccount> got;
    for (int i = 0; i < 500; ++i) {
      ui.frame([&](DrawArea&) {
        if (auto a = transfer::show_account_transfer(editor(), state)) got = std::move(a);
      });
      // Either an account or the condition ends the wait. A caller that passes a condition that is
      // always false waits for an account alone, or runs through the whole limit.
      if (got || done()) break;
      // Gives the jobs on other threads time to progress between frames; their results are picked
      // up by the next frame.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return got;
  }
  transfer::TransferContext editor() {
    // Built anew for each call, so accounts that a test puts into `stored` are there for the next
    // call.
    return {handle, 77, stored};
  }
  void start_import() {
    // The qualified name is needed: inside the fixture a plain start_import would find this method
    // and not the controller's function.
    ui.frame([&](DrawArea&) { transfer::start_import(editor(), state); });
  }

  testkit::gui::FormHarness ui{ImVec2(900.0f, 700.0f)};
  // Made from an empty shared_ptr and a plain pointer, so it does not own the context. `ui` is
  // declared before it and therefore is destroyed after it.
  haldora::gui::GuiContextHandle handle{std::shared_ptr<haldora::gui::GuiContext>(), &ui.context()};
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs_ = std::make_shared<testkit::gui::FakeDialogs>();
  testkit::TempDir dir;
  std::vector<CloudAccount> stored;
  // Declared last, so it is destroyed first, while the temporary folder, the fake dialogs and the
  // window still exist.
  transfer::AccountTransferState state;
};

CloudAccount sample_account() {
  CloudAccount a;
  a.s3_type = 1;
  a.endpoint = "https://s3.example.test";
  a.bucket = "fleet";
  a.region = "eu-west-3";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "wJiejBTlvKCXP/J8GAMUQ";
  // The colon and the slash are there for the export tests, where this label has to become the
  // file name "Fleet_ A_B".
  a.label = "Fleet: A/B";
  a.port = 443;
  return a;
}

TEST_F(Transfer, CancelledImportIsSilentAndAnAccountFileIsReturned) {
  start_import();
  ASSERT_TRUE(dialogs_->wait_shown(1));
  // An empty answer is a dialog closed without a choice. The job still has to end and free its
  // slot, which the wait below looks for, but no message may appear.
  dialogs_->answer(std::nullopt);
  frames_until([&] { return state.job.empty(); });
  EXPECT_FALSE(state.message);

  const auto file = dir.write("account.json", files::account_to_json(sample_account(), true));
  start_import();
  // The number counts the dialogs shown since the test began, so the second import waits for 2,
  // not for 1.
  ASSERT_TRUE(dialogs_->wait_shown(2));
  dialogs_->answer(std::vector{file});
  // No condition but the returned account ends this wait, so a failed import uses up the full time
  // and then fails the check below.
  const auto got = frames_until([] { return false; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bucket, "fleet");
  EXPECT_EQ(got->secret_key, "wJiejBTlvKCXP/J8GAMUQ");
}

TEST_F(Transfer, AFileOfAnotherKindShowsTheHelpLine) {
  // Valid JSON without any account field, so the refusal comes from the content and not from a
  // parse error.
  const auto file = dir.write("other.json", R"({"hello": 1})");
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    // Clears the message of the English round. Otherwise the wait below would be satisfied at once
    // by the old text.
    state = {};
    start_import();
    ASSERT_TRUE(dialogs_->wait_shown(language == haldora::i18n::UiLanguage::English ? 1 : 2));
    dialogs_->answer(std::vector{file});
    frames_until([&] { return state.message.has_value(); });
    ASSERT_TRUE(state.message);
    // The title is held in English in both rounds, while the text below it is already in the
    // guard's language.
    EXPECT_EQ(state.message->title, "Import Cloud Account");
    EXPECT_EQ(state.message->icon, 3);
    // The help line once, after the reason.
    const std::string reason = language == haldora::i18n::UiLanguage::English
                                   ? "This file has no cloud account settings."
                                   : "该文件不含云账户设置。";
    EXPECT_EQ(state.message->text, reason + "\n" + std::string(files::import_help(language)));
  }
}

// An import's refusal and a stopped job's text, met in Chinese, read in
// English once the user switches: the box writes them out as it draws.
TEST_F(Transfer, FailuresFollowTheLanguageWhileTheyStand) {
  namespace i18n = haldora::i18n;
  // Draws one frame and returns the text found in it, so the checks read what is on the screen and
  // not what the state holds.
  const auto shown = [&] {
    return testkit::gui::describe(testkit::gui::drawn_runs(
        ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); })));
  };
  {
    // The guard ends with this block. The refusal arises under Chinese, and the drawing after the
    // block happens under English again.
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    start_import();
    ASSERT_TRUE(dialogs_->wait_shown(1));
    dialogs_->answer(std::vector{dir.write("other.json", R"({"hello": 1})")});
    frames_until([&] { return state.message.has_value(); });
    ASSERT_TRUE(state.message);
  }
  std::string text = shown();
  EXPECT_NE(text.find("This file has no cloud account settings."), std::string::npos) << text;
  EXPECT_EQ(text.find("该文件不含云账户设置。"), std::string::npos) << text;

  state = {};
  // The result cell of an opening job is filled by hand, so the stopped case needs neither a
  // thread nor a sealed file. The controller meets it as it would a finished job.
  auto cell = std::make_shared<haldora::editors::cloud::account_crypt::OpenResultCell>();
  cell->outcome = haldora::editors::cloud::account_crypt::stopped_by(std::make_exception_ptr(std::runtime_error("disk gone")));
  state.decrypt_result = cell;
  // These two words come from the exception's own text, which is not translated and so appears as
  // it is inside the Chinese message.
  ui.allow_latin({"disk", "gone"});
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
    // The message keeps its translatable source beside the text. str() writes it out in the
    // language of the moment, which is what lets the box follow a switch.
    ASSERT_TRUE(state.message && state.message->source);
    EXPECT_EQ(state.message->source->str(), "意外停止：disk gone");
  }
  text = shown();
  EXPECT_NE(text.find("Stopped unexpectedly: disk gone"), std::string::npos) << text;
}

TEST_F(Transfer, ASealedFileAsksForItsPasswordAndOpens) {
  const auto sealed = haldora::editors::cloud::account_crypt::seal_account(
      sample_account(), "right-password", haldora::editors::cloud::os_random_source());
  ASSERT_TRUE(sealed);
  const auto file = dir.write("fleet.zvaccount", *sealed);
  struct Case {
    const char* typed;
    bool opens;
  };
  const Case cases[] = {{"wrong", false}, {"right-password", true}};
  // Runs on across the cases, because the fake dialogs keep counting although the state is reset.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    state = {};
    start_import();
    ASSERT_TRUE(dialogs_->wait_shown(++shown));
    dialogs_->answer(std::vector{file});
    // The file is chosen and read by the job first; only when a later frame takes over its result
    // does the prompt appear.
    frames_until([&] { return state.prompt.has_value(); });
    ASSERT_TRUE(state.prompt);
    state.prompt->password = c.typed;
    // OK through Enter in the prompt.
    ui.headless().press_key(ImGuiKey_Enter);
    ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
    ui.headless().release_key(ImGuiKey_Enter);
    // The prompt closes in the frame of Enter, before the opening has given a result. That result
    // arrives in the frames that follow.
    EXPECT_FALSE(state.prompt);
    // With the right password the returned account ends the wait, with the wrong one the message
    // does.
    const auto got = frames_until([&] { return state.message.has_value(); });
    EXPECT_EQ(got.has_value(), c.opens) << c.typed;
    if (c.opens) {
      EXPECT_EQ(got->secret_key, "wJiejBTlvKCXP/J8GAMUQ");
    } else {
      ASSERT_TRUE(state.message);
      // One text covers both causes: a wrong password is not told apart from a changed file.
      EXPECT_EQ(state.message->text, "The password is wrong or the file was changed.");
      // Runs the full 500 frames, since nothing can end it early, to show that the prompt stays
      // closed for about 10 s and not just in the next frame.
      frames_until([] { return false; });
      EXPECT_FALSE(state.prompt) << "the prompt does not reopen";
    }
  }
}

TEST_F(Transfer, AnOpeningTheSystemWouldNotStartStopsUnexpectedly) {
  const auto sealed = haldora::editors::cloud::account_crypt::seal_account(
      sample_account(), "right-password", haldora::editors::cloud::os_random_source());
  ASSERT_TRUE(sealed);
  const auto file = dir.write("fleet.zvaccount", *sealed);
  start_import();
  ASSERT_TRUE(dialogs_->wait_shown(1));
  dialogs_->answer(std::vector{file});
  frames_until([&] { return state.prompt.has_value(); });
  ASSERT_TRUE(state.prompt);
  state.prompt->password = "right-password";
  // The prompt is drawn once before OK is pressed in it.
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  // Restores the normal starter on every way out of the test, including an exception, so that a
  // starter that throws is not left behind for later tests.
  struct StarterReset {
    ~StarterReset() { platform::worker::set_starter({}); }
  } reset;
  // Fails the way std::thread does when the system cannot create a thread: a system_error with
  // resource_unavailable_try_again.
  platform::worker::set_starter([](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ui.headless().press_key(ImGuiKey_Enter);
  // The starter throws during this frame. The controller has to turn that into a message; an
  // exception that escaped here would end the test.
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  platform::worker::set_starter({});
  frames_until([&] { return state.message.has_value(); });
  ASSERT_TRUE(state.message);
  // Only the beginning is compared, because the rest is the system's wording of the error and
  // differs between platforms.
  EXPECT_TRUE(state.message->text.starts_with("Stopped unexpectedly: Opening the account file failed: "))
      << state.message->text;
}

// Whether `bytes` hold `secret` as UTF-8 or as the editor's 16-bit text.
bool holds(const void* data, std::size_t bytes, std::string_view secret) {
  const std::string_view raw(static_cast<const char*>(data), bytes);
  if (raw.find(secret) != std::string_view::npos) return true;
  std::string wide;
  for (const char c : secret) {
    // The cast to unsigned char prevents sign extension. Each byte becomes one ImWchar, which
    // matches the editor's text for ASCII only, so the passwords searched for have to be ASCII.
    const ImWchar w = static_cast<unsigned char>(c);
    wide.append(reinterpret_cast<const char*>(&w), sizeof w);
  }
  return raw.find(wide) != std::string_view::npos;
}

TEST_F(Transfer, ThePasswordLeavesNoCopiesWhenThePromptCloses) {
  const auto sealed = haldora::editors::cloud::account_crypt::seal_account(
      sample_account(), "right-password", haldora::editors::cloud::os_random_source());
  ASSERT_TRUE(sealed);
  const auto file = dir.write("fleet.zvaccount", *sealed);
  struct Case {
    const char* name;
    std::string typed;
    ImGuiKey close;
  };
  // The second password has 200 + 3 = 203 characters, enough to make a string without reserved
  // room grow several times. Its ending "Zx9" occurs nowhere else in it.
  const Case cases[] = {
      {"OK", "right-password", ImGuiKey_Enter},
      {"a long, wrong password", std::string(200, 'q') + "Zx9", ImGuiKey_Enter},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = {};
    start_import();
    ASSERT_TRUE(dialogs_->wait_shown(++shown));
    dialogs_->answer(std::vector{file});
    frames_until([&] { return state.prompt.has_value(); });
    ASSERT_TRUE(state.prompt);
    // The box takes the keyboard by itself once it has been drawn.
    for (int i = 0; i < 2; ++i) ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
    // Remembered before the typing, so that each later comparison can show that the string still
    // uses the same memory.
    const char* buffer = state.prompt->password.data();
    // Typed a little at a time, as a user does: the text never moves to a
    // new buffer (the old one would stay in memory unwiped).
    for (std::size_t at = 0; at < c.typed.size(); at += 7) {
      ui.headless().type(c.typed.substr(at, 7).c_str());
      ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
      ASSERT_TRUE(state.prompt);
      EXPECT_EQ(state.prompt->password.data(), buffer);
    }
    ASSERT_EQ(state.prompt->password, c.typed);
    // A reference into the ImGui context, not into the prompt, so it can still be read after the
    // prompt has closed.
    const ImGuiInputTextState& editor_state = ImGui::GetCurrentContext()->InputTextState;
    // Proves that the search finds the password while it is there. Without this the checks for its
    // absence could pass for the wrong reason.
    ASSERT_TRUE(holds(editor_state.TextW.Data, editor_state.TextW.Size * sizeof(ImWchar), c.typed))
        << "the editor holds its copy while the prompt is open";
    ui.headless().press_key(c.close);
    ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
    ui.headless().release_key(c.close);
    EXPECT_FALSE(state.prompt);
    // Searches for the last three characters, "ord" or "Zx9", and not for the whole text: a buffer
    // overwritten only at its start would no longer match the whole password but would still hold
    // its end.
    const std::string_view tail = std::string_view(c.typed).substr(c.typed.size() - 3);
    // The search covers the capacity and not the size, because emptying an ImVector can leave the
    // old characters in the memory beyond its size.
    EXPECT_FALSE(holds(editor_state.TextW.Data, editor_state.TextW.Capacity * sizeof(ImWchar), tail));
    EXPECT_FALSE(holds(editor_state.TextA.Data, editor_state.TextA.Capacity, tail));
    EXPECT_FALSE(holds(editor_state.InitialTextA.Data, editor_state.InitialTextA.Capacity, tail));
    EXPECT_FALSE(holds(&editor_state.Stb, sizeof editor_state.Stb, tail)) << "the undo record";
    // Lets the opening end, by an account or by a message, before the next round replaces the
    // state.
    frames_until([&] { return state.message.has_value(); });
  }
}

TEST_F(Transfer, PlainAndSealedExports) {
  stored = {sample_account()};
  // Plain: the information text with the path.
  transfer::start_export(state, 0);
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  // Tests that the choice is open, not its value: the field is optional and holds a cleared box
  // here.
  ASSERT_TRUE(state.include_secret);
  ui.headless().press_key(ImGuiKey_Enter);  // "Export" with the box cleared
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  ASSERT_TRUE(dialogs_->wait_shown(1));
  EXPECT_EQ(dialogs_->shown().back().dialog.file_name, "Fleet_ A_B.json");
  const auto plain = dir / "fleet.json";
  dialogs_->answer(std::vector{plain});
  frames_until([&] { return state.message.has_value(); });
  ASSERT_TRUE(state.message);
  EXPECT_EQ(state.message->icon, 1);
  EXPECT_EQ(state.message->text, "The account was exported to\n" + plain.string() + "\nwithout its secret key.");
  EXPECT_TRUE(std::filesystem::exists(plain));

  // Sealed: the password shown once, then gone.
  state = {};
  transfer::start_export(state, 0);
  // Ticks the box directly in the state, which leads to the sealed export with its other file
  // ending.
  state.include_secret = 1;
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  ASSERT_TRUE(dialogs_->wait_shown(2));
  EXPECT_EQ(dialogs_->shown().back().dialog.file_name, "Fleet_ A_B.zvaccount");
  const auto sealed = dir / "fleet.zvaccount";
  dialogs_->answer(std::vector{sealed});
  frames_until([&] { return state.shown_password.has_value(); });
  ASSERT_TRUE(state.shown_password);
  // Copied, since the view points into the state and the text goes away when the dialog closes.
  const std::string password(state.shown_password->view());
  EXPECT_FALSE(state.message) << "no other message";
  std::ifstream in(sealed, std::ios::binary);
  // The extra parentheses keep this from being read as the declaration of a function.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Opening the written file with the displayed password proves that the user is shown the one the
  // file was sealed with.
  const auto opened = haldora::editors::cloud::account_crypt::open_sealed(bytes, password);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->secret_key, "wJiejBTlvKCXP/J8GAMUQ");
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  EXPECT_FALSE(state.shown_password);
}

TEST_F(Transfer, AnExportThatCannotBeWrittenSaysWhy) {
  stored = {sample_account()};
  transfer::start_export(state, 0);
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  ASSERT_TRUE(dialogs_->wait_shown(1));
  // A folder that does not exist cannot take the file.
  dialogs_->answer(std::vector{dir / "no such folder" / "fleet.json"});
  frames_until([&] { return state.message.has_value(); });
  ASSERT_TRUE(state.message);
  EXPECT_EQ(state.message->title, "Export Cloud Account");
  EXPECT_EQ(state.message->icon, 3);
  EXPECT_TRUE(state.message->text.starts_with("The file could not be written.\n")) << state.message->text;
  // Something has to follow the first line, namely the reason. Its wording is left open.
  EXPECT_GT(state.message->text.size(), std::string("The file could not be written.\n").size());
  // The export must not create the missing folder on its own.
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

TEST_F(Transfer, JobsThatEndWithoutTheirResult) {
  // The reading or export job's thread ended without sending.
  {
    // The sender is destroyed at the end of this block without having sent anything, which leaves
    // the receiver with a closed channel. The lock is released there too, before the controller
    // looks at the job again.
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<files::TransferOutcome>();
    std::lock_guard lock(state.job.cell().mutex);
    state.job.cell().job.emplace(haldora::file_picker::PendingJob<files::TransferOutcome>{
        std::move(receiver), std::string(transfer::kJobLabel), std::nullopt});
  }
  frames_until([&] { return state.message.has_value(); });
  ASSERT_TRUE(state.message);
  EXPECT_EQ(state.message->title, "");
  EXPECT_EQ(state.message->text, "Cloud account file: worker stopped");
  // The slot is free again after the failure, so another transfer can start.
  EXPECT_TRUE(state.job.empty());

  // The opening job stopped: its text as received, without a title.
  state = {};
  auto cell = std::make_shared<haldora::editors::cloud::account_crypt::OpenResultCell>();
  cell->outcome = haldora::editors::cloud::account_crypt::Stopped{
      haldora::i18n::Text::trf("Stopped unexpectedly: {}", "out of memory")};
  state.decrypt_result = cell;
  // A single frame is enough: it takes the outcome out of the cell, drops the cell and sets the
  // message.
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  EXPECT_FALSE(state.decrypt_result);
  ASSERT_TRUE(state.message);
  EXPECT_EQ(state.message->title, "");
  EXPECT_EQ(state.message->text, "Stopped unexpectedly: out of memory");
  EXPECT_EQ(state.message->icon, 3);
}

TEST_F(Transfer, OkWhileAJobRunsIsDroppedSilently) {
  start_import();
  ASSERT_TRUE(dialogs_->wait_shown(1));  // the reading job waits in its dialog
  transfer::PasswordPrompt prompt;
  // Any bytes will do, since the test expects that no job ever tries to open them.
  prompt.file_bytes = {1, 2, 3};
  prompt.password = "typed";
  state.prompt = prompt;
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  EXPECT_FALSE(state.prompt);
  EXPECT_FALSE(state.decrypt_result) << "no opening job beside the running one";
  EXPECT_FALSE(state.message);
  // Ends the waiting job, so that it does not outlast the test, and shows that its own end is
  // silent as well.
  dialogs_->answer(std::nullopt);
  frames_until([&] { return state.job.empty(); });
  EXPECT_FALSE(state.message);
}

TEST_F(Transfer, AnEmptyPasswordIsPassedOn) {
  const auto sealed = haldora::editors::cloud::account_crypt::seal_account(
      sample_account(), "", haldora::editors::cloud::os_random_source());
  ASSERT_TRUE(sealed) << sealed.error();
  const auto file = dir.write("empty.zvaccount", *sealed);
  start_import();
  ASSERT_TRUE(dialogs_->wait_shown(1));
  dialogs_->answer(std::vector{file});
  frames_until([&] { return state.prompt.has_value(); });
  ASSERT_TRUE(state.prompt);
  ASSERT_EQ(state.prompt->password, "");
  // Enter on an empty box has to count as an answer: the file was sealed with an empty password
  // and opens with it.
  ui.headless().press_key(ImGuiKey_Enter);
  ui.frame([&](DrawArea&) { transfer::show_account_transfer(editor(), state); });
  ui.headless().release_key(ImGuiKey_Enter);
  const auto got = frames_until([&] { return state.message.has_value(); });
  ASSERT_TRUE(got) << (state.message ? state.message->text : std::string());
  EXPECT_EQ(got->secret_key, "wJiejBTlvKCXP/J8GAMUQ");
}

// ---- the storage test -----------------------------------------------------------

struct StorageTest : ::testing::Test {
  testkit::gui::FormHarness ui{ImVec2(600.0f, 400.0f)};
  look::StorageTestState state;
  const ImRect button{{10, 10}, {85, 33}};
  void click(const CloudAccount& account) {
    ui.click(button.GetCenter(), [&](DrawArea& area) { look::test_storage_button(area, button, account, state); });
  }
  std::optional<look::transfer::PendingMessage> result() {
    // Polls for up to 400 x 20 ms = 8 s, but only while a test is running. The frame after the
    // loop is drawn in any case.
    for (int i = 0; i < 400 && state.running; ++i) {
      ui.frame([&](DrawArea&) { look::poll_storage_test(ui.context(), 5, state); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ui.frame([&](DrawArea&) { look::poll_storage_test(ui.context(), 5, state); });
    return state.message;
  }
};

TEST_F(StorageTest, SettingsRefusedBeforeAnyThread) {
  CloudAccount google = sample_account();
  google.s3_type = 2;
  click(google);
  EXPECT_FALSE(state.running);
  // The state stays wholly untouched here, which is why the next case needs no reset.
  EXPECT_FALSE(state.message) << "a Google account's button is disabled";

  CloudAccount port0 = sample_account();
  port0.port = 0;
  click(port0);
  // The refusal is made in the click itself: the message is there although no frame has polled.
  EXPECT_FALSE(state.running);
  ASSERT_TRUE(state.message);
  EXPECT_EQ(state.message->text, "The port is 0, so the logger would not upload. Use 80 for Plain or 443 for SSL.");
  EXPECT_EQ(state.message->title, "Test Cloud Storage");

  state = {};
  CloudAccount no_endpoint = sample_account();
  no_endpoint.endpoint.clear();
  click(no_endpoint);
  EXPECT_FALSE(state.running);
  ASSERT_TRUE(state.message);
  // The expected text is taken from the client's own check of the same settings, so this holds
  // that the button passes the error on unchanged.
  EXPECT_EQ(state.message->text, haldora_services::s3::client_from_settings(no_endpoint).error());
}

TEST_F(StorageTest, ProbeAnswersAgainstTheTestStorage) {
  using haldora_services::testing::S3Storage;
  struct Case {
    const char* name;
    nlohmann::json scenario;
    std::uint8_t icon;
    std::string text_start;
  };
  // An empty scenario leaves the storage to its normal answers, the others script the reply to
  // GET. Status 200 alone is not enough: the HTML page has it and still must count as a failure
  // with icon 3.
  const Case cases[] = {
      {"listing", nlohmann::json::array(), 1, "Connected: bucket \"logs\" is reachable"},
      {"html", nlohmann::json::array({{{"method", "GET"}, {"status", 200}, {"body", "<html><body>hi</body></html>"}}}),
       3, "localhost answered, but not like S3 storage"},
      {"refused", nlohmann::json::array({{{"method", "GET"}, {"status", 403}, {"body", ""}}}), 3,
       "The storage refused the request (HTTP 403)"},
  };
  for (const auto& c : cases) {
    S3Storage::Options options;
    options.scenario = c.scenario;
    // A new storage for each case, so its list of requests starts empty and the count at the end
    // belongs to this case.
    S3Storage storage(options);
    ASSERT_TRUE(storage.running());
    state = {};
    // The last case's message box leaves with the frames that no longer
    // draw it.
    for (int i = 0; i < 3; ++i) ui.frame([](DrawArea&) {});
    CloudAccount account = storage.account(1);
    account.port = 80;
    click(account);
    // Cannot be missed even if the probe answers at once, because the frames of a click do not
    // poll and the finished result stays in place until result() does.
    ASSERT_TRUE(state.running) << c.name << ": " << (state.message ? state.message->text : std::string());
    // A second click while it runs starts nothing more.
    click(account);
    const auto message = result();
    ASSERT_TRUE(message) << c.name;
    EXPECT_EQ(message->icon, c.icon) << c.name;
    EXPECT_TRUE(message->text.starts_with(c.text_start)) << c.name << ": " << message->text;
    // One request for two clicks shows that the second click did not start another probe.
    EXPECT_EQ(storage.requests().size(), 1u) << c.name;
  }
}

// A bucket that answers is named in the user's language; the bucket's
// name stays as it is, and the box follows a later language switch.
TEST_F(StorageTest, AReachableBucketIsSaidInTheLanguageShown) {
  using haldora_services::testing::S3Storage;
  S3Storage storage(S3Storage::Options{});
  ASSERT_TRUE(storage.running());
  CloudAccount account = storage.account(1);
  account.port = 80;
  click(account);
  const auto message = result();
  ASSERT_TRUE(message && message->source);
  EXPECT_EQ(message->source->english(), "Connected: bucket \"logs\" is reachable and these credentials can list it.");
  // Set only after the result has arrived, so the Chinese text has to come from the kept source
  // and not from the probe.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const std::string shown = message->source->str();
  EXPECT_NE(shown.find("\"logs\""), std::string::npos) << shown;
  // The absence of English words is checked instead of the exact translation, so the wording can
  // change without breaking the test.
  EXPECT_EQ(shown.find("Connected"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("credentials"), std::string::npos) << shown;
}

TEST_F(StorageTest, FramesKeepComingEvery100MsWhileTheProbeRuns) {
  // A probe that has not answered yet.
  auto cell = std::make_shared<haldora::cloud_browser::JobResultCell<haldora::cloud_browser::ProbeResult>>();
  state.running = cell;
  // The counter keeps growing, so the checks compare it with its value at this point.
  const int before = ui.repainter().delayed();
  ui.frame([&](DrawArea&) { look::poll_storage_test(ui.context(), 5, state); });
  ui.frame([&](DrawArea&) { look::poll_storage_test(ui.context(), 5, state); });
  // One delayed repaint for each polled frame: two frames, two more.
  EXPECT_EQ(ui.repainter().delayed(), before + 2);
  EXPECT_EQ(ui.repainter().last_delay_ms(), 100);
  EXPECT_FALSE(state.message);

  // Its answer ends the test and the repaints.
  cell->put(haldora::cloud_browser::ProbeResult(std::string("Connected")));
  ui.frame([&](DrawArea&) { look::poll_storage_test(ui.context(), 5, state); });
  EXPECT_FALSE(state.running);
  ASSERT_TRUE(state.message);
  EXPECT_EQ(state.message->icon, 1);
  EXPECT_EQ(state.message->text, "Connected");
  const int after = ui.repainter().delayed();
  ui.frame([&](DrawArea&) { look::poll_storage_test(ui.context(), 5, state); });
  // With no test running a poll asks for no repaint, so an idle window is not woken every 100 ms.
  EXPECT_EQ(ui.repainter().delayed(), after);
}

// The account list's buttons and the test buttons of the forms: a click
// counts only while they are enabled.
TEST(TransferButtons, ClickedOnlyWhenEnabled) {
  const ImRect rect{{20, 20}, {120, 46}};
  using Button = std::function<bool(DrawArea&, bool)>;
  const std::pair<const char*, Button> buttons[] = {
      {"Import…", [&](DrawArea& a, bool on) { return look::accounts::import_button(a, on, rect); }},
      {"Export…", [&](DrawArea& a, bool on) { return look::accounts::export_button(a, on, rect); }},
      {"plain Test", [&](DrawArea& a, bool on) { return look::plain_test_button(a, on, rect); }},
  };
  for (const auto& [name, button] : buttons) {
    for (const bool enabled : {true, false}) {
      // A new window for each combination, so no hover or press is carried over from the button
      // before.
      testkit::gui::FormHarness ui{ImVec2(300.0f, 200.0f)};
      bool clicked = false;
      // The button is called first and the flag is tested second. The other order would stop
      // drawing the button once it had been clicked. The flag also keeps the click, which later
      // frames of the same call would otherwise overwrite with false.
      ui.click(rect.GetCenter(), [&](DrawArea& area) { clicked = button(area, enabled) || clicked; });
      EXPECT_EQ(clicked, enabled) << name << (enabled ? " enabled" : " disabled");
    }
  }
  // The scope of the editor's test button: disabled, a click starts nothing
  // and says nothing.
  for (const bool enabled : {true, false}) {
    testkit::gui::FormHarness ui{ImVec2(300.0f, 200.0f)};
    look::StorageTestState state;
    CloudAccount account = sample_account();
    account.port = 0;  // a click would set the port message at once
    ui.click(rect.GetCenter(), [&](DrawArea& area) { look::test_button_scope(area, enabled, rect, account, state); });
    // The port message serves as the sign that the click got through, without starting a probe.
    EXPECT_EQ(state.message.has_value(), enabled);
    EXPECT_FALSE(state.running);
  }
}

TEST(PickState, TheGenerationRisesOncePerRealChange) {
  look::ServiceKeyPickState state;
  look::PickDraft draft{std::nullopt, sample_account(), std::string("443")};
  draft.account.s3_type = 2;
  // The first refresh has nothing to compare with and counts as a change, so the generation goes
  // from 0 to 1.
  look::refresh_pick_state(state, 3, draft);
  EXPECT_EQ(state.generation, 1u);
  look::refresh_pick_state(state, 3, draft);
  EXPECT_EQ(state.generation, 1u) << "unchanged";
  // The port text is compared as well as the account: account.port stays 443 here, and the edited
  // text alone raises the generation to 2.
  draft.port_text = "444";
  look::refresh_pick_state(state, 3, draft);
  EXPECT_EQ(state.generation, 2u);
  draft.account.bucket = "other";
  look::refresh_pick_state(state, 3, draft);
  EXPECT_EQ(state.generation, 3u);
  look::refresh_pick_state(state, 2, draft);  // another page forgets it
  EXPECT_EQ(state.generation, 4u);
  look::refresh_pick_state(state, 2, draft);
  EXPECT_EQ(state.generation, 4u);
  // A reset raises the generation too instead of setting it back to 0, so a number that was used
  // before does not return.
  look::reset_pick_state(state);
  EXPECT_EQ(state.generation, 5u);
  EXPECT_FALSE(state.remembered);
}

}  // namespace cloud_transfer_test
