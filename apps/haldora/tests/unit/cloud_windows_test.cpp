// The cloud settings windows: the driver's windows and notices, the S3 and
// AES form, the credential key panel and the send of the credentials key
// to the logger emulator over TCP and USB.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <thread>

#include "cloud_windows/s3_form.hpp"
#include "cloud_windows/send_credentials.hpp"
#include "cloud_windows/windows.hpp"
#include "device_emu.hpp"
#include "message_box_click.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "editors/cloud/look/popups/popups.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_model/credential_store.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "xor_protector.hpp"

namespace cloud_windows_test {

namespace cw = haldora::cloud_windows;
namespace cs = haldora_model::credential_store;
namespace fs = std::filesystem;
namespace fp = haldora::file_picker;
using haldora::gui::DrawArea;
using Bytes = std::vector<std::uint8_t>;

using haldora_test::XorProtector;

// Binary mode keeps line ends as they are on disk, which the path tests compare byte for byte. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A text that is not a key marks the test as failed but does not stop it; the caller then goes on
// with a default-made Key.
cs::Key key_of(std::string_view text) {
  auto key = haldora_model::aes_gcm::key_from_text(text);
  EXPECT_TRUE(key) << text;
  return key ? *key : cs::Key{};
}

// Puts a running job into the slot; it runs while the sender lives.
template <class T>
fenwyr_core::channel::Sender<T> occupy(const fp::JobSlot<T>& slot, std::string label) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<T>();
  // The slot's cell is shared, so the job is put in under its mutex, the same way for tests that
  // use the driver and those that use the panel.
  std::lock_guard lock(slot.cell().mutex);
  slot.cell().job.emplace(fp::PendingJob<T>{std::move(receiver), std::move(label), std::nullopt});
  // A structured binding is not moved implicitly on return, so the move is spelled out. The caller
  // decides the job's fate with the result: send() finishes it, and destroying the sender without
  // sending looks like a worker that stopped.
  return std::move(sender);
}

// ---- helpers -------------------------------------------------------------------

TEST(CloudWindowsHex, TwoLowerCaseDigitsPerByte) {
  // The cases cover empty input, a byte whose leading zero must stay (0x0F gives "0f") and sixteen
  // bytes that give thirty-two digits.
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {{{}, ""}, {{0x00}, "00"}, {{0xAB, 0x0F, 0x10}, "ab0f10"}, {Bytes(16, 0xFF), std::string(32, 'f')}};
  for (const auto& c : cases) EXPECT_EQ(cw::hex_text(c.bytes), c.text);
}

TEST(CloudWindowsRootPath, WrittenByteForByteIntoAFolderMadeFirst) {
  testkit::TempDir dir;
  for (const std::string& text : {std::string(), std::string("s3://bucket/root\n"), std::string(" a b \r\n")}) {
    // The text's length names the folder, and the lengths 0, 17 and 7 differ, so each text goes
    // into a folder that does not exist yet.
    const fs::path folder = dir.path() / "made" / std::to_string(text.size());
    EXPECT_FALSE(cw::save_root_path(folder.string(), text));
    EXPECT_EQ(read_all(folder / "RootPath.txt"), text);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next call. A path below a regular file cannot be made into a folder, which forces the error
  // return.
  std::ofstream(dir.path() / "file") << "x";
  const auto failed = cw::save_root_path((dir.path() / "file" / "below").string(), "x");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->empty());
}

// Opening a pipe for reading blocks until a writer appears, so the check must go by the type of
// the path and not try to open it. A version that opened it would hang this test.
TEST(CloudWindowsRootPath, OnlyARegularFileIsThereAndNothingWaitsOnAFifo) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "cred.json";
  std::ofstream(file) << "{}";
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(cw::regular_file_there(file.string()));
  for (const fs::path& missing : {fs::path(), dir.path(), fifo, dir.path() / "none"})
    EXPECT_FALSE(cw::regular_file_there(missing.string())) << missing;
}

// ---- the S3 and AES form ---------------------------------------------------------

struct S3Form {
  testkit::TempDir dir;
  testkit::gui::FormHarness ui{ImVec2(700.0f, 300.0f)};
  std::uint64_t id = 0x5333;
  ImVec2 origin;
  // Captures this, so the struct must stay where it was built and not be copied or moved. Each
  // draw notes where the form starts.
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    origin = area.rect().Min;
    cw::s3_settings_form(dir.path().string(), area, id);
  };
  // Gives a copy, or a default state when the form has not been drawn yet. Changes have to be
  // inserted again, as set_path does.
  cw::S3FormState state() { return ui.context().memory().read<cw::S3FormState>(id).value_or(cw::S3FormState{}); }
  void set_path(std::string path) {
    auto s = state();
    s.root_path = std::move(path);
    ui.context().memory().insert(id, std::move(s));
  }
  // The coordinates are relative to the form, and the origin is known only after a frame has been
  // drawn, so tests draw one before the first click.
  void click(float x, float y) { ui.click({origin.x + x, origin.y + y}, draw); }
};

// The file is read when the form's state is first made. Rewriting it afterwards has no effect on
// the open form, which protects text the user is editing, and the line end is kept because the
// path is written back as it was read.
TEST(CloudWindowsS3Form, LoadsRootPathOnceWithItsLineEnd) {
  S3Form form;
  std::ofstream(form.dir.path() / "RootPath.txt", std::ios::binary) << "bucket/logs\n";
  form.ui.frame(form.draw);
  EXPECT_EQ(form.state().root_path, "bucket/logs\n");
  std::ofstream(form.dir.path() / "RootPath.txt", std::ios::binary) << "changed";
  form.ui.frame(form.draw);
  EXPECT_EQ(form.state().root_path, "bucket/logs\n");
}

TEST(CloudWindowsS3Form, GenerateGivesFreshKeysAndTypingStopsAt32) {
  S3Form form;
  form.ui.frame(form.draw);
  form.click(345 + 12, 81 + 12);
  const std::string first(form.state().aes_key.view());
  // The second click must replace the key of the first with another one of the same form, 32
  // lower-case hex digits.
  form.click(345 + 12, 81 + 12);
  const std::string second(form.state().aes_key.view());
  for (const std::string& key : {first, second}) {
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
  EXPECT_NE(first, second);
  auto s = form.state();
  // The box must be empty before typing; with the generated 32 characters in it the limit would
  // already be reached.
  s.aes_key.clear();
  form.ui.context().memory().insert(form.id, std::move(s));
  form.click(12 + 100, 85 + 10);
  // One character per frame, eight more than fit. The surplus must be dropped without disturbing
  // the 32 already there.
  for (int i = 0; i < 40; ++i) {
    form.ui.headless().type("7");
    form.ui.frame(form.draw);
  }
  form.ui.frame(form.draw);
  EXPECT_EQ(form.state().aes_key, std::string(32, '7'));
}

TEST(CloudWindowsS3Form, SendToLoggerSaysFileDoesntExistUnlessARegularFileIsNamed) {
  S3Form form;
  form.ui.frame(form.draw);
  const fs::path fifo = form.dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path file = form.dir.path() / "cred.json";
  std::ofstream(file) << "{}";
  // The empty path, a folder and a pipe are refused alike with the same words. The pipe also shows
  // that the button does not block the window.
  for (const fs::path& path : {fs::path(), form.dir.path(), fifo}) {
    form.set_path(path.string());
    form.click(414 + 66, 54 + 11);
    EXPECT_EQ(form.state().notice, std::optional<std::string>("File doesn't exist")) << path;
  }
  // A regular file is no notice (the box of the last one, modal, is
  // dismissed first).
  auto s = form.state();
  // Notice and path change in a single write, so the next frame sees both and the modal box no
  // longer takes the click.
  s.notice.reset();
  s.root_path = file.string();
  form.ui.context().memory().insert(form.id, std::move(s));
  form.click(414 + 66, 54 + 11);
  EXPECT_FALSE(form.state().notice);
}

// ---- the driver -------------------------------------------------------------------

struct Driver {
  testkit::TempDir dir;
  testkit::gui::FormHarness ui{ImVec2(1000.0f, 700.0f)};
  // An empty owner combined with a raw pointer: the handle refers to the harness's context without
  // owning it. It is declared after the harness, so it is destroyed before the context it points
  // to.
  haldora::gui::GuiContextHandle handle{std::shared_ptr<haldora::gui::GuiContext>(), &ui.context()};
  cw::CloudWindows windows;
  haldora_model::accounts::AccountStore accounts;
  haldora::app::LinkHandle logger;
  std::string serial = "ZV1234";
  Driver() {
    // The folder has to exist before the account store is loaded from it in the next statement.
    fs::create_directories(dir.path() / "accounts");
    accounts = haldora_model::accounts::load_store(dir.path() / "accounts", {});
    windows.credential_store = {true, cs::open_store(dir.path() / "keys", std::make_shared<XorProtector>())};
  }
  std::function<void(DrawArea&)> draw = [this](DrawArea&) {
    // Reads the members afresh on each frame, so a test plugs in, removes or swaps a logger by
    // assigning to the field and drawing again.
    cw::show_cloud_windows(windows, handle, accounts, "", logger, serial);
  };
  void frame() { ui.frame(draw); }
  // Press and release are drawn as separate frames, so the key is up again when the helper returns
  // and can be pressed another time.
  void escape() {
    ui.headless().press_key(ImGuiKey_Escape);
    frame();
    ui.headless().release_key(ImGuiKey_Escape);
    frame();
  }
  void enter() {
    ui.headless().press_key(ImGuiKey_Enter);
    frame();
    ui.headless().release_key(ImGuiKey_Enter);
    frame();
  }
  // Where the send window's form lies on screen.
  ImVec2 send_origin() {
    ImVec2 origin;
    // Draws the window under the same id and look as the driver does, but with a body that only
    // records its rectangle. The driver does not run in that frame, so finding the origin has no
    // effect on the send.
    ui.frame([&](DrawArea&) {
      haldora::editors::winforms::run_modal_window(
          ui.context(), cw::send_credentials_window_id(),
          cw::cloud_window_look("Send Credentials Password", cw::kSendForm, true),
          [&](DrawArea& area) { origin = area.rect().Min; });
    });
    return origin;
  }
  cw::CredentialKeyPanelState panel() {
    // The panel keeps its state under an id derived from the window's id. Reading and writing must
    // use the same derivation, or set_password would fill a state that the window never looks at.
    return ui.context()
        .memory()
        .read<cw::CredentialKeyPanelState>(cw::content_state_id(cw::send_credentials_window_id()))
        .value_or(cw::CredentialKeyPanelState{});
  }
  void set_password(std::string text) {
    auto s = panel();
    s.password_text = std::move(text);
    ui.context().memory().insert(cw::content_state_id(cw::send_credentials_window_id()), std::move(s));
  }
};

TEST(CloudWindowsDriver, APageRequestOpensCloudSettingsOnThatPage) {
  Driver d;
  // The request alone is enough: the test does not set the open flag, the driver does so when it
  // finds the page number in the context's memory.
  haldora::editors::cloud::look::popups::request_editor_page(d.ui.context(), 2);
  d.frame();
  EXPECT_TRUE(d.windows.cloud_settings_open);
  // The editor took the request; the window stays open without it.
  EXPECT_FALSE(d.ui.context().memory().read<std::uint8_t>(haldora::editors::cloud::look::accounts::kPageRequestId));
  d.frame();
  EXPECT_TRUE(d.windows.cloud_settings_open);
  d.escape();
  EXPECT_FALSE(d.windows.cloud_settings_open);
  // Closing also forgets the stored position, so no trace of the dialog is left for the next
  // opening.
  EXPECT_FALSE(haldora::common::stored_dialog_position(d.ui.context(), cw::cloud_settings_window_id()));
}

TEST(CloudWindowsDriver, LoadWarningsAreShownAtTheFirstOpeningOnly) {
  Driver d;
  // Several warnings are joined with a line break into one notice instead of opening a box for
  // each.
  d.accounts.notices = {"first", "second"};
  d.windows.cloud_settings_open = true;
  d.frame();
  EXPECT_EQ(d.windows.cloud_notice, std::optional<std::string>("first\nsecond"));
  d.windows.cloud_notice.reset();
  d.escape();
  // The account store still holds both warnings at this point, so the missing notice shows that
  // the driver remembers having told them.
  d.windows.cloud_settings_open = true;
  d.frame();
  EXPECT_FALSE(d.windows.cloud_notice);
}

// A notice stands above the window that raised it and above the notice
// before it, so its OK takes the mouse: the notice goes and what was under
// it stays.
TEST(CloudWindowsDriver, NoticesAnswerTheMouseAboveTheirWindowAndEachOther) {
  namespace wf = haldora::editors::winforms;
  const struct {
    std::string name;
    bool cloud_settings;
    std::optional<std::string> cloud, credentials;
  } cases[] = {
      {"a load warning over Cloud Settings", true, std::nullopt, std::nullopt},
      {"both notices", false, "Saving failed", "AES key sent successfully."},
      {"both notices over Cloud Settings", true, "Saving failed", "AES key sent successfully."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    d.accounts.notices = {"first"};
    d.windows.cloud_settings_open = c.cloud_settings;
    // False only for the first case, where the driver itself must raise "first" from the account
    // store. In the other two it is true, so the load warning does not take the place of the
    // notice set on the next line.
    d.windows.warnings_shown = !c.cloud_settings || c.cloud;
    if (c.cloud) d.windows.cloud_notice = haldora::i18n::Text::verbatim(*c.cloud);
    if (c.credentials) d.windows.credentials_notice = haldora::i18n::Text::verbatim(*c.credentials);
    d.frame();
    d.frame();
    // The credentials notice is on top; then the cloud notice.
    if (c.credentials) {
      // Works out where the OK button is from the notice's text, icon and buttons, so the click
      // goes where a user would point. The credentials notice is answered first because it lies
      // above the other one and would catch the mouse.
      const auto ok = haldora_test::message_box_button(d.ui, d.draw, cw::credentials_notice_id(), *c.credentials,
                                                       wf::MessageIcon::Information, wf::MessageButtons::Ok, 0);
      ASSERT_TRUE(ok);
      d.ui.click(*ok, d.draw);
      d.frame();
      EXPECT_FALSE(d.windows.credentials_notice) << "its OK answered";
    }
    // The case without a notice of its own expects the load warning.
    const std::string cloud = c.cloud.value_or("first");
    ASSERT_EQ(d.windows.cloud_notice, std::optional<std::string>(cloud));
    const auto ok = haldora_test::message_box_button(d.ui, d.draw, cw::cloud_notice_id(), cloud,
                                                     wf::MessageIcon::Error, wf::MessageButtons::Ok, 0);
    ASSERT_TRUE(ok);
    d.ui.click(*ok, d.draw);
    d.frame();
    EXPECT_FALSE(d.windows.cloud_notice) << "its OK answered";
    // A click that fell through the box could have closed the window underneath, so its state is
    // compared with the one the case began with.
    EXPECT_EQ(d.windows.cloud_settings_open, c.cloud_settings) << "the window stays";
  }
}

TEST(CloudWindowsDriver, TheS3WindowWritesItsPathOnClosing) {
  Driver d;
  const fs::path folder = d.dir.path() / "s3" / "deep";
  // A path with a line end and an empty path: opening and closing the window without an edit must
  // give back the same bytes.
  for (const std::string& text : {std::string("root/path\n"), std::string()}) {
    fs::create_directories(folder);
    std::ofstream(folder / "RootPath.txt", std::ios::binary) << text;
    cw::open_s3_settings(d.windows, folder.string());
    d.frame();
    d.frame();
    d.escape();
    EXPECT_FALSE(d.windows.s3_folder);
    EXPECT_FALSE(d.windows.cloud_notice);
    EXPECT_EQ(read_all(folder / "RootPath.txt"), text);
    // The state went with the window.
    EXPECT_FALSE(d.ui.context().memory().read<cw::S3FormState>(cw::content_state_id(cw::s3_window_id())));
    // Removes the folder so that the second text starts from a new one.
    fs::remove_all(d.dir.path() / "s3");
  }
  // A missing folder is made; one that cannot be is the notice.
  cw::open_s3_settings(d.windows, (d.dir.path() / "new" / "one").string());
  d.frame();
  d.escape();
  // Neither "new" nor "one" existed, so closing the window made both and wrote the empty path.
  EXPECT_EQ(read_all(d.dir.path() / "new" / "one" / "RootPath.txt"), "");
  // A plain file stands where a folder would be needed, so the write on closing has to fail. The
  // window closes all the same and the reason arrives as a notice, so the user is not trapped in
  // it.
  std::ofstream(d.dir.path() / "plain") << "x";
  cw::open_s3_settings(d.windows, (d.dir.path() / "plain" / "sub").string());
  d.frame();
  d.escape();
  EXPECT_FALSE(d.windows.s3_folder);
  ASSERT_TRUE(d.windows.cloud_notice);
  EXPECT_FALSE(d.windows.cloud_notice->english().empty());
}

// Plays the worker's part by hand through the job slot, with no send window open. That shows that
// the driver polls the job on its own and turns each ending into a notice.
TEST(CloudWindowsDriver, SendOutcomesBecomeTheCredentialsNoticeWindowOpenOrNot) {
  const struct {
    std::optional<cw::SendResult> sent;  // none: the worker stops without a word
    std::string notice;
  } cases[] = {
      {cw::SendResult{}, "AES key sent successfully."},
      {cw::SendResult{haldora::i18n::Text::verbatim("No reply from the logger")},
       "Failed to send AES key.\nNo reply from the logger"},
      {std::nullopt, "Failed to send AES key.\nsend credentials key: worker stopped"},
  };
  for (const auto& c : cases) {
    Driver d;
    auto sender = occupy(d.windows.send_job, std::string(cw::kSendJobLabel));
    d.frame();
    EXPECT_TRUE(cw::send_pending(d.windows));
    // While a send runs the driver asks for another frame in 100 ms. Without that, an idle program
    // would not draw again and the outcome would wait for the next mouse move.
    EXPECT_EQ(d.ui.repainter().last_delay_ms(), 100);
    if (c.sent) {
      sender.send(*c.sent);
    } else {
      // The sender moves into a local that dies at the end of this block. The channel closes with
      // no value in it, which the poll reports as a stopped worker.
      auto gone = std::move(sender);
    }
    d.frame();
    EXPECT_FALSE(cw::send_pending(d.windows));
    EXPECT_EQ(d.windows.credentials_notice, std::optional<std::string>(c.notice));
  }
}

// The send's outcome arrives from its own thread while the Chinese program
// shows; the notice reads in Chinese with the reason as the link gave it,
// and in English once the user switches, for as long as it stands.
TEST(CloudWindowsDriver, TheSendNoticeFollowsTheLanguage) {
  namespace i18n = haldora::i18n;
  const struct {
    const char* name;
    std::function<void(Driver&)> send;
    std::string chinese, english;
  } cases[] = {
      {"no logger",
       [](Driver& d) { cw::start_send(d.windows, d.handle, nullptr, key_of("000102030405060708090a0b0c0d0e0f")); },
       "发送 AES 密钥失败。\n未连接记录仪。", "Failed to send AES key.\nNo logger is connected."},
      {"the link's reason",
       [](Driver& d) {
         // The temporary sender is gone at the end of the statement, but the value is already in
         // the channel, so the poll finds the outcome and not a stopped worker.
         occupy(d.windows.send_job, std::string(cw::kSendJobLabel))
             .send(cw::SendResult{i18n::Text::known("No reply from the logger")});
       },
       "发送 AES 密钥失败。\nNo reply from the logger", "Failed to send AES key.\nNo reply from the logger"},
      {"the worker stopped",
       [](Driver& d) { auto gone = occupy(d.windows.send_job, std::string(cw::kSendJobLabel)); },
       "发送 AES 密钥失败。\n发送凭据密钥：工作线程已停止",
       "Failed to send AES key.\nsend credentials key: worker stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    // The link's own words have no translation in this case, so the harness is told to accept this
    // Latin text while Chinese is shown.
    d.ui.allow_latin({"No reply from the logger"});
    {
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      c.send(d);
      // Draws until the job is finished, with a bound of 500 turns so that a job that hangs fails
      // the check below instead of blocking the run.
      for (int i = 0; i < 500 && cw::send_pending(d.windows); ++i) {
        d.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_TRUE(d.windows.credentials_notice);
      EXPECT_EQ(d.windows.credentials_notice->str(), c.chinese);
    }
    // The guard is gone and the same notice now reads in English. The notice must therefore keep
    // its translatable parts; a string finished at the time of the failure would still be Chinese
    // here.
    EXPECT_EQ(d.windows.credentials_notice->str(), c.english);
  }
}

// The send window binds to the logger that is there on its first frame. No logger means a busy
// link and is waited out, while a different one closes the window, since the key was meant for the
// first device.
TEST(CloudWindowsDriver, TheSendWindowStaysWithItsLogger) {
  Driver d;
  const auto a = device_test::UsbLogger().link;  // records only, never used
  d.logger = std::make_shared<device_test::UsbLogger>()->link;
  cw::open_send_credentials(d.windows);
  d.frame();
  const auto bound = d.windows.send_logger;
  ASSERT_EQ(bound, d.logger);
  // Busy: no logger this frame, the window and its binding stay.
  d.logger = nullptr;
  d.frame();
  EXPECT_TRUE(d.windows.send_credentials_open);
  EXPECT_EQ(d.windows.send_logger, bound);
  EXPECT_FALSE(d.panel().notice);
  // Another logger closes it with the text.
  d.logger = a;
  d.frame();
  EXPECT_FALSE(d.windows.send_credentials_open);
  EXPECT_EQ(d.windows.credentials_notice,
            std::optional<std::string>("Another logger was connected. Nothing was sent."));
  // Reopened, it binds afresh.
  cw::open_send_credentials(d.windows);
  d.frame();
  // Reopening must not keep the earlier binding, or the window would close again at once with the
  // same notice.
  EXPECT_EQ(d.windows.send_logger, a);
}

// ---- the credential key panel -----------------------------------------------------

struct Panel {
  testkit::TempDir dir;
  // Built from the folder declared above it, so the order of these two members matters. Tests
  // reset it to stand for a PC without a key store.
  std::optional<cs::CredentialStore> store = cs::open_store(dir.path() / "keys", std::make_shared<XorProtector>());
  testkit::gui::FormHarness ui{ImVec2(600.0f, 400.0f)};
  std::uint64_t window = 0x4b4559;
  bool logger = true;
  std::string starting = "starting text";
  cw::SendAnswer last;
  ImVec2 origin;
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    origin = area.rect().Min;
    // Overwritten by each frame, so it holds the answer of the latest one drawn. Tests look at it
    // directly after the click.
    last = cw::credential_key_form(area, store, starting, logger, window);
  };
  void frame() { ui.frame(draw); }
  cw::CredentialKeyPanelState state() {
    return ui.context().memory().read<cw::CredentialKeyPanelState>(cw::content_state_id(window)).value_or(
        cw::CredentialKeyPanelState{});
  }
  template <class F>
  void change(F f) {
    // Edits a copy and puts it back under the panel's id. Whatever the callback changes is what
    // the next frame starts from, as if the user had entered it.
    auto s = state();
    f(s);
    ui.context().memory().insert(cw::content_state_id(window), std::move(s));
  }
  void click(float x, float y) { ui.click({origin.x + x, origin.y + y}, draw); }
  void send() { click(186 + 37, 106 + 11); }
  void add(std::string_view label, std::string_view text, bool active) {
    // The lock lasts until the helper returns. Kept any longer it would make the panel's own Send
    // report that the store is busy. A failed assertion here leaves only this helper, not the
    // calling test.
    auto guard = cs::try_lock(*store);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(cs::add_key(*store, label, key_of(text), active));
  }
  void enter() {
    ui.headless().press_key(ImGuiKey_Enter);
    frame();
    ui.headless().release_key(ImGuiKey_Enter);
    frame();
  }
};

// Thirty-two hex digits are sixteen bytes: 0x00 to 0x0f here and 0x10 to 0x1f below. The two share
// no byte, so a mix-up between them is plain to see.
constexpr std::string_view kKeyA = "000102030405060708090a0b0c0d0e0f";
constexpr std::string_view kKeyB = "101112131415161718191a1b1c1d1e1f";

TEST(CloudKeyPanel, TheFirstFrameShowsTheActiveKeyElseTheFirstElseTheStartingText) {
  {
    Panel p;
    p.frame();
    EXPECT_EQ(p.state().selected_label, "Key1");
    EXPECT_EQ(p.state().password_text, "starting text");
  }
  {
    Panel p;
    // Without a store the panel starts just as it does with an empty one.
    p.store.reset();
    p.frame();
    EXPECT_EQ(p.state().selected_label, "Key1");
    EXPECT_EQ(p.state().password_text, "starting text");
  }
  {
    Panel p;
    p.add("Alpha", kKeyA, false);
    p.add("Beta", kKeyB, false);
    p.frame();
    EXPECT_EQ(p.state().selected_label, "Alpha");
    EXPECT_EQ(p.state().password_text, kKeyA);
  }
  {
    Panel p;
    p.add("Alpha", kKeyA, false);
    // Beta comes second in the list but is the active key, so it wins over the first entry.
    p.add("Beta", kKeyB, true);
    p.frame();
    EXPECT_EQ(p.state().selected_label, "Beta");
    EXPECT_EQ(p.state().password_text, kKeyB);
  }
}

// The password is trimmed and read as a key when it is one, in either letter case; other text goes
// through derive_key. The label is trimmed as well, an empty one becomes "Key1", and the label of
// an existing key replaces that key's bytes.
TEST(CloudKeyPanel, SendStoresTheKeyActiveThenAnswersItsBytes) {
  const struct {
    std::string password;
    std::string label;
    std::string stored_as;
    cs::Key key;
  } cases[] = {
      {"  00112233445566778899AABBCCDDEEFF ", "  Mine ", "Mine", key_of("00112233445566778899aabbccddeeff")},
      {"a pass phrase", "", "Key1", *haldora_model::aes_gcm::derive_key("a pass phrase")},
      {std::string(kKeyB), "Alpha", "Alpha", key_of(kKeyB)},  // replaces Alpha's bytes
  };
  for (const auto& c : cases) {
    Panel p;
    // Alpha begins as the active key, so the cases that send under another label also show that
    // the active mark moves away from it.
    p.add("Alpha", kKeyA, true);
    p.add("Other", kKeyA, false);
    p.frame();
    // Applied after the first frame, since that frame fills label and password from the store and
    // would overwrite anything put there earlier.
    p.change([&](auto& s) {
      s.password_text = c.password;
      s.selected_label = c.label;
    });
    p.send();
    ASSERT_TRUE(p.last.send) << c.password << " " << (p.state().notice ? p.state().notice->english() : "");
    EXPECT_EQ(p.last.key, c.key);
    const auto active = cs::active_key(p.store->folder);
    ASSERT_TRUE(active && active->label);
    EXPECT_EQ(*active->label, c.stored_as);
    const auto stored = cs::read_key(*p.store, c.stored_as);
    ASSERT_TRUE(stored);
    EXPECT_EQ(Bytes(stored->begin(), stored->end()), Bytes(c.key.begin(), c.key.end()));
    // Compares the mark of each entry with its label, which proves both that the sent key is
    // active and that no other entry is.
    for (const auto& e : cs::list_keys(p.store->folder)) EXPECT_EQ(e.active, e.label == c.stored_as) << *e.label;
  }
}

TEST(CloudKeyPanel, SendRefusesWithItsNotice) {
  {
    Panel p;
    p.frame();
    // Spaces alone count as no password, because the text is trimmed before it is judged.
    p.change([](auto& s) { s.password_text = "   "; });
    p.send();
    EXPECT_FALSE(p.last.send);
    EXPECT_EQ(p.state().notice, std::optional<std::string>("Invalid password or key.\nKey cannot be null or empty."));
    EXPECT_TRUE(cs::list_keys(p.store->folder).empty());
  }
  {
    Panel p;
    p.store.reset();
    p.frame();
    p.change([](auto& s) { s.password_text = std::string(kKeyA); });
    p.send();
    EXPECT_FALSE(p.last.send);
    EXPECT_EQ(p.state().notice, std::optional<std::string>("No key store on this PC. Nothing was sent."));
  }
  {
    Panel p;
    p.frame();
    p.change([](auto& s) { s.password_text = std::string(kKeyA); });
    // The test holds the store's lock itself, so the panel cannot get it. Send must give up with
    // the busy text, storing nothing and answering no key, rather than wait in the middle of a
    // frame.
    auto held = cs::try_lock(*p.store);
    ASSERT_TRUE(held);
    p.send();
    EXPECT_FALSE(p.last.send);
    EXPECT_EQ(p.state().notice, std::optional<std::string>(std::string(cs::kBusy)));
    EXPECT_TRUE(cs::list_keys(p.store->folder).empty());
  }
  {
    // Without a logger handed over, Send does nothing.
    Panel p;
    p.logger = false;
    p.frame();
    p.change([](auto& s) { s.password_text = std::string(kKeyA); });
    p.send();
    EXPECT_FALSE(p.last.send);
    EXPECT_TRUE(cs::list_keys(p.store->folder).empty());
  }
}

TEST(CloudKeyPanel, GenerateStoresTwoDifferentInactiveKeys) {
  Panel p;
  p.frame();
  // Clicks the generate button twice. Each click saves a key under the next free label, and
  // neither becomes active, because only a send decides which key is in use.
  p.click(20, 15);
  const auto first = p.state();
  p.click(20, 15);
  const auto second = p.state();
  EXPECT_EQ(first.selected_label, "Key1");
  EXPECT_EQ(second.selected_label, "Key2");
  EXPECT_EQ(first.password_text.size(), 32u);
  EXPECT_EQ(second.password_text.size(), 32u);
  EXPECT_NE(first.password_text, second.password_text);
  const auto entries = cs::read_entries(p.store->folder);
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_FALSE(e.active);
}

// A file job may end long after it was started. Its outcome may fill the fields only if the user
// has typed nothing since and the panel still works on the same store; otherwise it would
// overwrite an edit or show a key that belongs elsewhere.
TEST(CloudKeyPanel, AKeyFileOutcomeAppliesOnlyToTheSameStoreWithoutEdits) {
  namespace keys = haldora::editors::cloud::keys;
  const auto imported = keys::KeyFileJobResult{keys::KeyFileImported{"id", haldora::editors::cloud::SecretText(kKeyB), "Imported"}, 0};
  enum class Change { None, Edit, OtherStore };
  for (const Change change : {Change::None, Change::Edit, Change::OtherStore}) {
    Panel p;
    p.frame();
    std::optional<fenwyr_core::channel::Sender<keys::KeyFileJobResult>> sender;
    p.change([&](auto& s) {
      // An empty list stands in for one already read. If it is gone at the end, the panel has
      // dropped it in order to list the keys again.
      s.key_list = std::vector<cs::CredentialKeyEntry>{};
      s.operation_store = p.store;
      // Records the fields as they were last synced together with the edit counter. The panel
      // compares this with the present state when the outcome arrives.
      s.operation_snapshot = cw::KeyEditSnapshot{s.synced_label, s.synced_password, s.edit_count};
      s.operation_is_import = true;
      sender.emplace(occupy(s.job_slot, "Credential key file"));
    });
    // Lets the panel see the job running before the edit or the change of store takes place.
    p.frame();
    if (change == Change::Edit) p.change([](auto& s) { s.password_text = "typed"; });
    if (change == Change::OtherStore)
      p.store = cs::open_store(p.dir.path() / "other", std::make_shared<XorProtector>());
    sender->send(imported);
    p.frame();
    const auto s = p.state();
    // The job is taken out of the slot in all three cases, so an outcome that is not applied does
    // not block the next operation.
    EXPECT_TRUE(s.job_slot.empty());
    if (change == Change::None) {
      EXPECT_EQ(s.selected_label, "Imported");
      EXPECT_EQ(s.password_text, kKeyB);
    } else {
      EXPECT_NE(s.selected_label, "Imported");
    }
    // An import relists unless the store is another one.
    EXPECT_EQ(s.key_list.has_value(), change == Change::OtherStore);
  }
}

// A key file job that ended without its outcome, met in Chinese: the
// panel's notice names it in Chinese, and in English after a switch.
TEST(CloudKeyPanel, AStoppedKeyFileJobFollowsTheLanguage) {
  namespace i18n = haldora::i18n;
  Panel p;
  {
    const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
    p.frame();
    p.change([&](auto& s) {
      s.operation_store = p.store;
      s.operation_snapshot = cw::KeyEditSnapshot{s.synced_label, s.synced_password, s.edit_count};
      // The sender dies when the callback returns, so the job ends without an outcome.
      auto gone = occupy(s.job_slot, std::string(cw::kKeyFileJobLabel));
    });
    p.frame();
    ASSERT_TRUE(p.state().notice);
    EXPECT_EQ(p.state().notice->str(), "凭据密钥文件：工作线程已停止");
  }
  EXPECT_EQ(p.state().notice->str(), "Credential key file: worker stopped");
}

TEST(CloudKeyPanel, DeleteRemovesTheEntryAndItsFileAndActivatesTheFirstLeft) {
  Panel p;
  p.add("Alpha", kKeyA, false);
  p.add("Beta", kKeyB, true);
  p.add("Gamma", kKeyA, false);
  p.frame();
  ASSERT_EQ(p.state().selected_label, "Beta");
  std::string beta_id;
  // The id is looked up before the deletion: the key file's path is derived from it, and
  // afterwards no entry is left to ask.
  for (const auto& e : cs::read_entries(p.store->folder))
    if (e.label == "Beta") beta_id = *e.key_id;
  p.change([](auto& s) { s.delete_pending = true; });
  // Puts the question on screen first, so that the Enter on the next line answers it.
  p.frame();
  p.enter();  // Yes
  const auto entries = cs::read_entries(p.store->folder);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "Alpha");
  // Alpha was stored inactive. The active entry was deleted, so the first one left takes over the
  // mark.
  EXPECT_TRUE(entries[0].active);
  EXPECT_FALSE(fs::exists(*cs::key_file_path(p.store->folder, beta_id)));
  // One more frame lets the panel read the changed list and move its fields to the key that is
  // active now.
  p.frame();
  EXPECT_EQ(p.state().selected_label, "Alpha");
  EXPECT_EQ(p.state().password_text, kKeyA);
}

// A label that matches no key makes the deletion a quiet no-op, without a notice. The panel then
// goes back to the key the store does have.
TEST(CloudKeyPanel, DeleteWithoutAMatchRemovesNothing) {
  Panel p;
  p.add("Alpha", kKeyA, true);
  p.frame();
  p.change([](auto& s) {
    s.selected_label = "Nobody";
    s.delete_pending = true;
  });
  p.frame();
  p.enter();
  EXPECT_EQ(cs::read_entries(p.store->folder).size(), 1u);
  EXPECT_FALSE(p.state().notice);
  p.frame();
  EXPECT_EQ(p.state().selected_label, "Alpha");
}

// ---- sending to the logger ---------------------------------------------------------

TEST(CloudWindowsSend, TheJobSendsTheKeyCommandOverTcpAndUsb) {
  for (const bool network : {true, false}) {
    SCOPED_TRACE(network ? "TCP" : "USB");
    // The loggers are held here for the whole turn of the loop, so the emulator's side stays alive
    // while the job is running.
    std::optional<device_test::TcpLogger> tcp;
    std::optional<device_test::UsbLogger> usb;
    haldora::app::LinkHandle link;
    std::shared_ptr<testkit::emu::LoggerEmulator> emu;
    if (network) {
      tcp.emplace();
      link = tcp->link;
      emu = tcp->emulator;
    } else {
      usb.emplace();
      link = usb->link;
      emu = usb->emulator;
    }
    ASSERT_TRUE(link);
    testkit::gui::FormHarness ui;
    haldora::gui::GuiContextHandle handle{std::shared_ptr<haldora::gui::GuiContext>(), &ui.context()};
    cw::CloudWindows windows;
    const cs::Key key = key_of(kKeyA);
    cw::start_send(windows, handle, link, key);
    std::optional<std::expected<cw::SendResult, std::string>> got;
    // The send runs on a thread of its own, so the loop polls until this deadline. A send that
    // hangs ends as a failed assertion and not as a stuck run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!got && std::chrono::steady_clock::now() < deadline) {
      got = fp::poll_job(windows.send_job, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Two layers are checked: the job has ended at all, and it delivered a result instead of
    // stopping. The next check opens the third layer, the reason for a failure, which is empty
    // when the send went well.
    ASSERT_TRUE(got && *got);
    EXPECT_FALSE(got->value()) << *got->value();
    ASSERT_EQ(emu->key_commands().size(), 1u);
    EXPECT_EQ(emu->key_commands()[0], Bytes(key.begin(), key.end()));
  }
}

// A click on No, as a user's mouse gives it: the question answers, the
// window stays for another try and nothing goes out.
TEST(CloudWindowsSend, NoOnTheNetworkQuestionSendsNothingAndKeepsTheWindow) {
  device_test::TcpLogger logger;
  ASSERT_TRUE(logger.link);
  Driver d;
  d.logger = logger.link;
  cw::open_send_credentials(d.windows);
  d.frame();
  // Set after the first frame, which would otherwise replace the password with the panel's
  // starting text.
  d.set_password(std::string(kKeyA));
  const ImVec2 origin = d.send_origin();
  d.ui.click({origin.x + 186 + 37, origin.y + 106 + 11}, d.draw);
  // Over the network the click does not start the job. The key is parked here until the question
  // has been answered.
  ASSERT_TRUE(d.windows.network_send_key);
  // Two frames: the question's font is installed in the first.
  d.frame();
  d.frame();
  // The question's buttons: Yes first, No second, right-aligned.
  namespace wf = haldora::editors::winforms;
  wf::message_box::Layout l;
  // Draws the real windows first and then measures the same question inside that frame, so the
  // layout agrees with what is on screen.
  d.ui.frame([&](DrawArea& area) {
    d.draw(area);
    l = wf::message_box::measure(d.ui.context(), cw::network_send_question(d.serial), wf::MessageIcon::Warning,
                                 wf::MessageButtons::YesNo);
  });
  const auto at = haldora::common::stored_dialog_position(d.ui.context(), cw::network_question_id());
  ASSERT_TRUE(at) << "no question shown";
  // Works from the right: the content's right edge, less the margin of 12 and the width of both
  // buttons, is where Yes begins. Another 98 pixels lead to No, and the click goes 44 pixels into
  // that button.
  const float left = at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + 98.0f;
  d.ui.click({left + 44.0f, at->y + 31.0f + l.content_height - 37.0f + 13.0f}, d.draw);
  for (int i = 0; i < 5; ++i) d.frame();
  EXPECT_FALSE(d.windows.network_send_key) << "the question is answered";
  EXPECT_TRUE(d.windows.send_credentials_open) << "the window stays for another try";
  EXPECT_FALSE(cw::send_pending(d.windows));
  EXPECT_FALSE(d.windows.credentials_notice);
  EXPECT_TRUE(logger.emulator->key_commands().empty());
  EXPECT_FALSE(haldora::common::stored_dialog_position(d.ui.context(), cw::network_question_id()))
      << "the question is gone";
}

// Covers the other two answers to the question. Yes closes the window and sends exactly one key
// command; with no answer the question, the window and the parked key stay and nothing reaches the
// logger.
TEST(CloudWindowsSend, OverTheNetworkOnlyAYesSends) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "unanswered");
    device_test::TcpLogger logger;
    ASSERT_TRUE(logger.link);
    Driver d;
    d.logger = logger.link;
    cw::open_send_credentials(d.windows);
    d.frame();
    d.set_password(std::string(kKeyA));
    const ImVec2 origin = d.send_origin();
    d.ui.click({origin.x + 186 + 37, origin.y + 106 + 11}, d.draw);
    ASSERT_TRUE(d.windows.network_send_key);
    EXPECT_TRUE(d.windows.send_credentials_open);
    EXPECT_FALSE(cw::send_pending(d.windows));
    if (yes) {
      // Enter answers Yes.
      d.enter();
      EXPECT_FALSE(d.windows.send_credentials_open);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (cw::send_pending(d.windows) && std::chrono::steady_clock::now() < deadline) {
        d.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_EQ(d.windows.credentials_notice, std::optional<std::string>("AES key sent successfully."));
      ASSERT_EQ(logger.emulator->key_commands().size(), 1u);
    } else {
      // Unanswered, the question stays and nothing goes out.
      for (int i = 0; i < 5; ++i) d.frame();
      EXPECT_TRUE(d.windows.network_send_key);
      EXPECT_TRUE(d.windows.send_credentials_open);
      EXPECT_FALSE(cw::send_pending(d.windows));
      EXPECT_TRUE(logger.emulator->key_commands().empty());
    }
  }
}

// Whether the 16 bytes of `key` lie anywhere in `bytes`.
bool holds_key(std::span<const unsigned char> bytes, const cs::Key& key) {
  // Looks for the key as one unbroken run, so a single changed byte already counts as not found.
  return std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) != bytes.end();
}

// The credentials key on its way to the send job leaves no copy behind:
// the move into the job zeroes what it leaves, and every holder zeroes its
// own copy when it goes.
TEST(CloudWindowsSend, TheKeyOnItsWayToTheJobLeavesNoCopyBehind) {
  // Sixteen different bytes, none of them zero, so memory that was zeroed cannot be taken for the
  // key.
  const cs::Key key{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf1, 0xf2};
  cw::SendInputs handed(nullptr, key);
  const cw::SendInputs job(std::move(handed));
  EXPECT_EQ(job.key, key);
  // Reading the object that was moved from is the point of the check: its key must equal a newly
  // made one.
  EXPECT_EQ(handed.key, cs::Key{}) << "the move into the job left the key behind";

  // Raw bytes with the right size and alignment for the object. The storage belongs to the test,
  // so it can still be searched when the object in it has been destroyed, which an ordinary local
  // would not allow.
  alignas(cw::SendInputs) unsigned char inputs_room[sizeof(cw::SendInputs)];
  // Builds the inputs and ends their life in one statement, so what the buffer holds afterwards is
  // what the destructor left.
  std::destroy_at(std::construct_at(reinterpret_cast<cw::SendInputs*>(inputs_room), nullptr, key));
  EXPECT_FALSE(holds_key(inputs_room, key)) << "the job's inputs kept the key";

  alignas(cw::SendAnswer) unsigned char answer_room[sizeof(cw::SendAnswer)];
  // The answer is filled in like one that a Send produced and then destroyed by hand, so its
  // destructor is put to the same test as that of the job's inputs.
  auto* answer = std::construct_at(reinterpret_cast<cw::SendAnswer*>(answer_room));
  answer->send = true;
  answer->key = key;
  std::destroy_at(answer);
  EXPECT_FALSE(holds_key(answer_room, key)) << "the window's answer kept the key";
}

}  // namespace cloud_windows_test
