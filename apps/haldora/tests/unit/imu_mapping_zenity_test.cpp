// The IMU mapping's cloud file dialogs through the real zenity under an X
// server of the test's own, answered with xdotool as a user would: the save
// for the bucket owner writes the waiting configuration and the write goes
// on; an import left with Escape chooses no key and asks again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "device_emu.hpp"
#include "haldora/gui/zenity_dialog.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_mapping_zenity_test {

using testkit::gui::xdotool;
using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
namespace fp = haldora::file_picker;
using Kind = session::ImuSessionCommand::Kind;

// Set at namespace scope, so it is in force before the first test body runs. The window titles and
// status texts below are compared as English strings.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);
const std::string kSerial = "ZOV03_000888";

class ImuMappingZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desk = testkit::gui::DialogDesk::start();
    ASSERT_TRUE(desk) << desk.error();
    desk_.emplace(std::move(*desk));
    fp::set_dialog_backend(nullptr);  // the real zenity
    {
      // The save dialog opens in the test's own folder, so Return alone is enough to accept it and
      // the file lands at dir_.path() / "config.zvc". The lock guards the template, which is
      // shared state of the dialogs.
      const auto shared = fp::shared_state(*gui_);
      std::lock_guard lock(shared->template_lock);
      shared->dialog_template.starting_folder = dir_.path();
    }
    auto [command_tx, command_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
    auto [event_tx, event_rx] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
    events_.emplace(std::move(event_tx));
    commands_.emplace(std::move(command_rx));
    // The worker handle gets an empty thread and a done flag that stays false. Commands the
    // session sends pile up in commands_, where sent() reads them.
    s_.worker.emplace(std::move(command_tx), std::move(event_rx), std::thread(),
                      std::make_shared<std::atomic<bool>>(false));
    s_.serial = kSerial;
    s_.connected_model = kModelZod;
    haldora::device::ConnectedLogger record;
    record.serial = kSerial;
    s_.connected_logger = record;
    s_.connected_link = logger_.link;
    s_.gui_context = gui_;
    s_.log_path = dir_.path() / "session.log";
    s_.log_file = std::make_unique<std::ofstream>(*s_.log_path);
    // The source yields no credential store, so the outcome does not hang on keys kept on the
    // machine that runs the test.
    set_credential_store_source([] { return std::optional<haldora_model::credential_store::CredentialStore>(); });
    install_file_dialog_step(s_.hooks);
    install_write_step(s_.hooks);  // the program's write job
    // The write waits on the question of a folder this PC cannot look at.
    s_.staged = staged_identity(s_);
    // The five bytes are the whole configuration to write: 'Z', 'V', 'C', 0 and 1. The save test
    // reads the same five back from disk.
    s_.pending_write = ImuWriteRequest{kSerial, {0x5a, 0x56, 0x43, 0x00, 0x01}, {}, 0};
    s_.writing = true;
    s_.choice_prompt = cloud_conflict_prompt(cloud_found::CannotLook{"logs/" + kSerial, "denied", true}, "");
  }
  void TearDown() override {
    // A dialog still open would keep its thread waiting.
    if (window_ != 0 && !s_.file_dialog_job.empty()) xdotool({"key", "--window", std::to_string(window_), "Escape"});
    // Finished jobs are polled away until none is pending. The wait is bounded: 20000 rounds of at
    // least 1 ms, about 20 seconds or more.
    for (int i = 0; i < 20000 && fp::shared_state(*gui_)->pending_jobs.load() > 0; ++i) {
      (void)fp::poll_job(s_.file_dialog_job, nullptr);
      std::this_thread::sleep_for(1ms);
    }
    set_credential_store_source({});
  }
  // Answers the question and waits for the dialog's window.
  void open(std::uint8_t answer, const std::string& title) {
    answer_write_choice(s_, answer);
    ASSERT_FALSE(s_.choice_prompt);
    window_ = desk_->client.wait_for_window(title, 30000);
    ASSERT_NE(window_, 0u) << "no zenity window titled " << title;
    // The tests send their keys without a window number, so the keys go to whatever has the focus.
    // With --sync xdotool returns once the focus has moved.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window_)}));
    std::this_thread::sleep_for(500ms);
  }
  // Calls poll_file_dialog over and over, as a pane would once per frame, because the dialog's
  // answer reaches the session in that call. An empty job means the answer has been taken up.
  bool poll_until_done() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      poll_file_dialog(s_, gui_.get());
      if (s_.file_dialog_job.empty()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::vector<Kind> sent() {
    std::vector<Kind> out;
    while (auto c = commands_->try_recv()) out.push_back(c->kind);
    return out;
  }

  // Declared first and so destroyed last: the desk outlives the session and the handles below it.
  std::optional<testkit::gui::DialogDesk> desk_;
  testkit::TempDir dir_;
  device_test::TcpLogger logger_;
  haldora::gui::GuiContextHandle gui_ =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  ImuMappingSession s_;
  std::optional<session::EventSender> events_;
  std::optional<session::CommandReceiver> commands_;
  // Zero until open() has found a window; TearDown sends Escape when it is not zero and a job is
  // still held.
  unsigned long window_ = 0;
};

TEST_F(ImuMappingZenity, TheSaveKeepsItsFileNameAndTheWriteGoesOn) {
  open(2, "Save config.zvc for the bucket owner");
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(poll_until_done());
  const auto saved = dir_.path() / "config.zvc";
  EXPECT_EQ(s_.status.text,
            "Saved " + saved.string() + ". Upload it as " + kSerial + "/config.zvc in the logger's bucket.");
  ASSERT_TRUE(std::filesystem::exists(saved));
  // The length 5 is needed: built from the bare literal, the string would end at the zero byte
  // after "ZVC".
  EXPECT_EQ(testkit::TempDir::read(saved), std::string("ZVC\0\x01", 5));
  EXPECT_EQ(sent(), std::vector<Kind>{Kind::Write});
  EXPECT_FALSE(s_.pending_write);
}

TEST_F(ImuMappingZenity, AnImportLeftWithEscapeChoosesNoKey) {
  // A copy, taken before open(), because answering clears the prompt. It is compared with the
  // question asked again.
  const auto asked = s_.choice_prompt;
  open(3, "Import credential key");
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(poll_until_done());
  EXPECT_EQ(s_.status.text, "No key chosen.");
  ASSERT_TRUE(s_.choice_prompt);
  EXPECT_EQ(s_.choice_prompt->message, asked->message);
  EXPECT_TRUE(s_.pending_write);
  EXPECT_TRUE(sent().empty());
}

}  // namespace imu_mapping_zenity_test
