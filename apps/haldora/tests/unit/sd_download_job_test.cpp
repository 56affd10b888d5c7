// The download job (plain and fast), the configuration vault and the
// restore job against an emulated logger over its USB face and its TCP
// sockets; every wait goes through a sleeper that only records.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kolven_link/socket_ops.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/logger.hpp"
#include "device/backup.hpp"
#include "haldora/i18n.hpp"
#include "sd/download_job.hpp"
#include "sd/vault.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"
#include "testkit/zone_guard.hpp"
#include "testkit/zvc_fixture.hpp"
#include "zvd/zvd_decode.hpp"

namespace sd_download_job_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sd = haldora::sd;
namespace vault = haldora::sd::vault;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;
using testkit::emu::Id16;
using Bytes = std::vector<std::uint8_t>;

constexpr Id16 kOwnId = {0x10, 0x32, 0x54, 0x76, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr Id16 kOtherId = {0xee, 0xee, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};

// A logger's own configuration: a configuration block carrying `id`.
Bytes own_config(const Id16& id, std::uint8_t mark = 0) {
  // `mark` changes a byte behind the identifier, so two configurations can differ in their content
  // and not just in the identifier.
  return testkit::ZvcBlockBuilder(1, 8, 0).bytes(id).u8(mark).u32(0x01020304).build();
}

Bytes fast_image() { return Bytes(vault::kFastDownloadImage.begin(), vault::kFastDownloadImage.end()); }

// Returns what a shell command prints, without the newlines at its end, and an empty text when the
// command cannot be started.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Keeps just the nine permission bits, so the result compares directly with 0600 or 0700. A failed
// stat gives 0, which equals neither.
unsigned mode_of(const fs::path& path) {
  struct stat seen {};
  return ::stat(path.c_str(), &seen) == 0 ? (seen.st_mode & 0777) : 0;
}

// The waits the jobs asked for, in order.
struct Waits {
  // Guards `taken`, which is filled on whichever thread runs the job.
  std::mutex lock;
  std::vector<kolven_link::Millis> taken;
  // The sleeper notes the wait and returns at once, so a settle wait of 2 s costs no time. It
  // keeps this object's address, so the object must outlive the jobs that use it.
  kolven_link::Sleeper sleeper() {
    return [this](kolven_link::Millis d) {
      std::lock_guard l(lock);
      taken.push_back(d);
    };
  }
};

// One emulated logger and a way to reach it; `reconnect` plugs it in again
// after it vanished and gives a new link.
struct Logger {
  // The fixture owns its logger through this base, so the destructor has to be virtual for the
  // face and the links to be released.
  virtual ~Logger() = default;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  sd::Link link;
  // The next download's copy is cut short and the logger goes away.
  virtual void vanish_during_transfer() = 0;
  virtual void reconnect() = 0;
  // Counts the received commands with code 0x0d, which carry a configuration. The list belongs to
  // the emulator, so the count starts at zero with each plug() and goes on across a reconnect.
  int uploads() const {
    int n = 0;
    for (const auto code : emulator->received_codes()) n += code == 0x0d ? 1 : 0;
    return n;
  }
};

struct UsbLogger final : Logger {
  explicit UsbLogger(EmuSetup setup) {
    emulator = std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
    reconnect();
  }
  // Only arms the face: the cut comes once 1024 bytes of card data have passed, so the call has to
  // come before the download.
  void vanish_during_transfer() override { face->unplug_after_sd(1024); }
  // Puts a new face in front of the same emulator. The configuration and the card live in the
  // emulator, so the logger comes back as it was left, and only the link is new.
  void reconnect() override {
    face = std::make_unique<testkit::emu::UsbFace>(emulator, testkit::usb::FakeDeviceOptions{}, &clock);
    usb = std::make_shared<kvusb::UsbLogger>(face->device()->make_pipe(), kvusb::UsbSettings{});
    // Waits inside the link move the manual clock on instead of sleeping. The lambda holds `this`,
    // so the object must stay where it is; the fixture keeps it behind a unique_ptr.
    link = std::make_shared<kolven_link::usb_ops::UsbLink>(usb, [this](kolven_link::Millis d) { clock.advance(d); });
  }
  testkit::ManualClock clock;
  std::unique_ptr<testkit::emu::UsbFace> face;
  std::shared_ptr<kvusb::UsbLogger> usb;
};

struct TcpLogger final : Logger {
  explicit TcpLogger(EmuSetup setup) {
    emulator = std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
    face = std::make_unique<testkit::emu::TcpFace>(emulator);
    connect();
  }
  void vanish_during_transfer() override { face->unplug_after_sector_bytes(1024); }
  // Unlike the USB logger this keeps its face and plugs it in again, then opens new sockets to it.
  void reconnect() override {
    face->plug_in();
    connect();
  }
  void connect() {
    kolven_link::socket::SocketSettings s;
    s.command_port = face->command_port();
    s.stream_port = face->stream_port();
    s.connect_timeout = 2s;
    s.reply_timeout = 2s;
    auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock,
                                                     [this](kolven_link::Millis d) { clock.advance(d); });
    // A failed connection leaves the link null, which the tests check after plugging in and after
    // reconnecting.
    link = made ? *made : nullptr;
  }
  testkit::ManualClock clock;
  std::unique_ptr<testkit::emu::TcpFace> face;
};

enum class Face { Usb, Tcp };
std::string face_name(Face f) { return f == Face::Usb ? "USB" : "TCP"; }

// A small recorded log: a few CAN frames after the configuration area.
std::vector<std::uint8_t> recorded_log() {
  auto config = testkit::zvd_sample::sample_config();
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 200; ++i) records.push_back(testkit::can_record(10, 1000 * i, 0x100, 0, {1, 2, 3}));
  testkit::ZvdLogBuilder b(testkit::zvd_config::config_area(config));
  b.records(records);
  return b.build();
}

// The name is made from the start time, as in L1700000000, so the two logs on the card never share
// a file name.
EmuLog card_log(std::uint32_t start) {
  EmuLog log;
  log.start_time = start;
  log.value2 = start + 60;
  log.name = fmt::format("L{}", start);
  log.bytes = recorded_log();
  return log;
}

// Runs each test once over USB and once over TCP. plug() builds the logger and reads its rows,
// request() turns them into a download and download() runs it in the calling thread, so the
// emulator's state can be checked as soon as it returns.
class DownloadJob : public ::testing::TestWithParam<Face> {
 public:
  DownloadJob() {
    fs::create_directories(out_);
    // The environment refers to the fixture's own members, the keys, the waits and the time, so it
    // is usable only as long as the fixture lives.
    environment_.transfer.keys = &keys_;
    environment_.transfer.temp_root = dir_.path();
    environment_.transfer.sleeper = waits_.sleeper();
    // Reads now_ at each call, so a test moves the job's time by changing that member.
    environment_.now = [this] { return now_; };
  }

  // Replaces the logger by a new one with two logs that start ten minutes apart, so a case begins
  // with no uploads counted.
  void plug(EmuSetup setup) {
    setup.partitions = {{card_log(1700000000), card_log(1700000600)}};
    // The configuration and the identifier are filled in together and only when the case brought
    // no configuration. A case may thus give bytes that carry one identifier and let the logger
    // report another.
    if (setup.config.empty()) {
      setup.config = own_config(kOwnId);
      setup.config_id = kOwnId;
    }
    if (GetParam() == Face::Usb) logger_ = std::make_unique<UsbLogger>(std::move(setup));
    else logger_ = std::make_unique<TcpLogger>(std::move(setup));
    ASSERT_TRUE(logger_->link);
    kolven_link::sd::CatalogueProgress progress;
    // The card is read with an empty sleeper of its own, so waits_ holds nothing but the waits of
    // the job under test.
    auto info = kolven_link::sd::read_card_info(*logger_->link, progress, [](kolven_link::Millis) {});
    ASSERT_TRUE(info) << info.error();
    rows_ = info->partitions.at(0);
  }

  sd::SdDownloadRequest request(bool fast) {
    std::vector<fs::path> destinations;
    // One destination for each row, in the rows' order, which is how the job pairs them.
    for (const auto& row : rows_) destinations.push_back(out_ / (kolven_link::sd::log_file_name(row, "7") + ".zvd"));
    return sd::build_download_request(false, fast, nullptr, rows_, "zvd", destinations, false, false, "7");
  }

  sd::TransferResult download(bool fast) {
    sd::SdTransferProgress progress;
    return sd::download_job(*logger_->link, request(fast), progress, environment_);
  }

  std::vector<fs::path> vault_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code a missing vault folder gives an empty list instead of an exception,
    // which is what a test expects when nothing was saved.
    for (const auto& e : fs::directory_iterator(vault_, ec)) out.push_back(e.path());
    // The names carry the time of saving, so for one logger the sorted order is the order in time
    // and back() is the latest file.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string guid(const Id16& id) const { return kvusb::types::identifier_text(id); }

  testkit::TempDir dir_;
  // Declared after dir_, which it uses, and in place before a request is built, since that is when
  // the vault's folder is worked out.
  testkit::EnvGuard data_{"LOCALAPPDATA", (dir_ / "data").string()};
  fs::path vault_ = dir_ / "data" / "Fenwyr Technology" / "Haldora-rs" / "ConfigVault";
  fs::path out_ = dir_ / "out";
  platform::key_store::KeyStore keys_{dir_ / "keys"};
  Waits waits_;
  // 2024-01-02 03:04:05.678 UTC
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + 3h + 4min + 5s + 678ms;
  sd::SdJobEnvironment environment_;
  std::unique_ptr<Logger> logger_;
  std::vector<sd::LogRow> rows_;
};

// A plain download only copies; a whole fast download saves the
// configuration (owner-only), stops logging, copies and puts it back.
TEST_P(DownloadJob, PlainAndFastDownloads) {
  // The vault's file names use local time. Berlin is one hour ahead of UTC in January, so a name
  // written in UTC would be an hour off and fail the check below.
  const testkit::ZoneGuard zone("Europe/Berlin");
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "plain");
    plug({});
    // Both rounds write the same file names, so the plain download's files are removed before the
    // fast one runs.
    fs::remove_all(out_);
    fs::create_directories(out_);
    const auto result = download(fast);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->saved.size(), 2u);
    // Holds for both rounds: the plain download never changed the configuration, and the fast one
    // has put it back.
    EXPECT_EQ(logger_->emulator->state().config, own_config(kOwnId));
    if (!fast) {
      EXPECT_FALSE(result->fast_download);
      EXPECT_EQ(logger_->uploads(), 0);
      EXPECT_TRUE(vault_files().empty());
      continue;
    }
    ASSERT_TRUE(result->fast_download);
    EXPECT_FALSE(result->fast_download->restore_error);
    // The silent configuration, then the logger's own.
    EXPECT_EQ(logger_->uploads(), 2);
    const auto files = vault_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(result->fast_download->vault_file, files[0]);
    // The date command works out the expected stamp apart from the code under test. 1704164645 is
    // now_ in whole seconds and reads 20240102_040405 in Berlin; the 678 ms are added in the next
    // line.
    const std::string stamp = run("TZ=Europe/Berlin date -d @1704164645 +%Y%m%d_%H%M%S");
    EXPECT_EQ(files[0].filename().string(), "7_" + stamp + "_678.zvc");
    const Bytes own = own_config(kOwnId);
    EXPECT_EQ(testkit::TempDir::read(files[0]), std::string(own.begin(), own.end()));
    EXPECT_EQ(mode_of(vault_), 0700u);
    // The saved configuration is for the owner alone: 0700 on the folder and 0600 on the file.
    EXPECT_EQ(mode_of(files[0]), 0600u);
    // Each send was confirmed after the 2 s settle wait.
    std::lock_guard l(waits_.lock);
    // Two sends make two waits of 2000 ms. The check asks for at least two because the list also
    // takes any other wait a job asks for.
    EXPECT_GE(std::count(waits_.taken.begin(), waits_.taken.end(), kolven_link::Millis(2000)), 2);
  }
}

// Where the fast download ends early, the logger keeps (or gets back) its
// own configuration and the sentence says so.
TEST_P(DownloadJob, FastDownloadThatCannotStopLogging) {
  struct Case {
    std::string name;
    std::function<void(DownloadJob&)> arrange;
    std::string error;  // {} the vault file, {own} and {other} the identifiers
    // 0 means refused before anything was sent, 1 that only the silent configuration was sent, and
    // 2 that the logger's own was sent after it.
    int uploads;
    // The configuration is saved before the first send, so the cases that upload something leave a
    // vault file and the others leave none.
    bool saves;
    std::string chinese;  // the same sentence as the Chinese program shows it
  };
  const std::vector<Case> cases = {
      {"already on the fast-download configuration",
       [](DownloadJob& t) {
         EmuSetup s;
         s.config = fast_image();
         s.config_id = vault::kFastDownloadId;
         t.plug(s);
       },
       "The logger is running the fast-download configuration (it was unplugged during a fast download). Use "
       "\"Restore configuration\" first.",
       0, false, "记录仪正在使用快速下载配置（快速下载期间被拔下）。请先使用“恢复配置”。"},
      {"the vault cannot be made",
       [](DownloadJob& t) {
         t.plug({});
         fs::create_directories(t.dir_ / "data");
         // A plain file stands where the vault's path needs a folder, so the folder cannot be made
         // and the job stops before its first upload.
         t.dir_.write("data/Fenwyr Technology", "a file");
       },
       "The configuration could not be saved, so logging was not stopped: ", 0, false, "无法保存配置，因此未停止记录："},
      {"a send that fails although the logger switched",
       [](DownloadJob& t) {
         t.plug({});
         // The logger answers status 7 to one upload and takes the configuration all the same. The
         // job cannot trust the failed answer, so it sends the logger's own configuration back,
         // the second upload.
         t.logger_->emulator->answer_next_upload_with(7);
       },
       "Logging could not be stopped (the logger rejected the configuration (status 7)); the configuration is "
       "unchanged.",
       2, true, "无法停止记录（记录仪拒绝了该配置（状态 7））；配置未更改。"},
      {"a send that fails and the logger stays",
       [](DownloadJob& t) {
         EmuSetup s;
         // Here the logger refuses and does not switch, so nothing has to be put back and one
         // upload is all. plug() fills in the configuration, as the case gives none.
         s.config_status = 9;
         t.plug(s);
       },
       "Logging could not be stopped (the logger rejected the configuration (status 9)); nothing was changed.", 1,
       true, "无法停止记录（记录仪拒绝了该配置（状态 9））；未更改任何内容。"},
      {"the logger keeps its own identifier",
       [](DownloadJob& t) {
         t.plug({});
         // The logger goes on reporting its old identifier after the upload, so the silent
         // configuration is not confirmed, and the job sends the logger's own to be sure of the
         // state it leaves.
         t.logger_->emulator->store_uploads(testkit::emu::StoredUpload::KeepOld);
       },
       "Logging could not be stopped (the logger reports configuration {own}); the configuration is unchanged.", 2,
       true, "无法停止记录（记录仪报告的配置为 {own}）；配置未更改。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the vault of the case before, or the file standing in its way, before the next case
    // is arranged.
    fs::remove_all(dir_ / "data");
    c.arrange(*this);
    const auto result = download(true);
    ASSERT_FALSE(result);
    std::string want = c.error;
    if (const auto at = want.find("{own}"); at != std::string::npos) want.replace(at, 5, guid(kOwnId));
    std::string chinese = c.chinese;
    if (const auto at = chinese.find("{own}"); at != std::string::npos) chinese.replace(at, 5, guid(kOwnId));
    // Set only after the download: the error carries both languages, and str() picks one when it
    // is read, while english() and the comparison with `want` stay in English.
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    // A sentence that ends in a colon goes on with the reason from the file system, so only its
    // beginning and the name of the folder are checked.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(result.error().english().starts_with(want)) << result.error();
      EXPECT_NE(result.error().english().find("Fenwyr Technology"), std::string::npos) << result.error();
      EXPECT_TRUE(result.error().str().starts_with(chinese)) << result.error().str();
    } else {
      EXPECT_EQ(result.error(), want);
      EXPECT_EQ(result.error().str(), chinese);
    }
    EXPECT_EQ(logger_->uploads(), c.uploads);
    EXPECT_EQ(vault_files().size(), c.saves ? 1u : 0u);
    EXPECT_TRUE(fs::is_empty(out_)) << "nothing is downloaded";
    // Without an upload the logger still has what the case gave it, and in the first case that is
    // the silent configuration, not its own.
    if (c.uploads > 0) {
      EXPECT_EQ(logger_->emulator->state().config, own_config(kOwnId));
    }
    fs::remove_all(dir_ / "data");
  }
}

// Unplugged during the copy: the error names the vault file, and once the
// logger is back, the restore sends exactly that file.
TEST_P(DownloadJob, UnpluggedMidTransferThenRestored) {
  plug({});
  logger_->vanish_during_transfer();
  const auto result = download(true);
  ASSERT_FALSE(result);
  const auto files = vault_files();
  ASSERT_EQ(files.size(), 1u);
  // The message starts with the copy's own error, whose words are not fixed here; only the restore
  // part and the ending with the file's path are.
  EXPECT_NE(result.error().english().find(". RESTORE FAILED, THE LOGGER IS NOT LOGGING ("), std::string::npos)
      << result.error();
  EXPECT_TRUE(result.error().english().ends_with("Reconnect it and use Download, Restore configuration; the configuration is "
                                       "saved in " + files[0].string()))
      << result.error();
  // The state a restore is for: the silent configuration reached the logger, and the link was gone
  // before its own could be sent back.
  EXPECT_EQ(logger_->emulator->state().config_id, vault::kFastDownloadId);

  logger_->reconnect();
  ASSERT_TRUE(logger_->link);
  const auto restored = sd::restore_job(*logger_->link, vault_, "7", "7", environment_);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, files[0]);
  EXPECT_EQ(logger_->emulator->state().config, own_config(kOwnId));
  EXPECT_EQ(logger_->emulator->state().config_id, kOwnId);
}

// Two fast downloads keep two files; the restore sends the later one.
TEST_P(DownloadJob, TwoFastDownloadsTheLaterOneRestored) {
  plug({});
  ASSERT_TRUE(download(true).has_value());
  // The logger gets another configuration of its own before the second one.
  const Bytes second = own_config(kOtherId, 2);
  // Sent directly and not through a download, so the vault gains no file from it.
  ASSERT_TRUE(vault::send_config(*logger_->link, second).has_value());
  // Gives the second file a later stamp: 5.678 s and 1.5 s make 7.178 s, so its name sorts behind
  // the first.
  now_ += 1500ms;
  ASSERT_TRUE(download(true).has_value());
  ASSERT_EQ(vault_files().size(), 2u);
  // Left on the silent configuration, as an unplugged logger is.
  ASSERT_TRUE(vault::send_config(*logger_->link, fast_image()).has_value());
  const auto restored = sd::restore_job(*logger_->link, vault_, "7", "7", environment_);
  ASSERT_TRUE(restored) << restored.error();
  // The order in vault_files() makes back() the file of the second download, which holds `second`
  // and not the first configuration.
  EXPECT_EQ(*restored, vault_files().back());
  EXPECT_EQ(logger_->emulator->state().config, second);
}

TEST_P(DownloadJob, RestoreRefusals) {
  struct Case {
    std::string name;
    bool on_fast;
    bool saved;
    // The identifier the emulator reports whatever it is sent; nullopt lets it report the one it
    // really has.
    std::optional<Id16> keeps_reporting;
    std::string error;  // {} the vault folder
    int uploads;
    std::string chinese;
  };
  const std::vector<Case> cases = {
      {"a logger on its own configuration", false, true, std::nullopt,
       "The logger isn't on the fast-download configuration, so nothing needs restoring. Nothing was sent.", 0,
       "记录仪未使用快速下载配置，无需恢复。未发送任何内容。"},
      {"nothing saved", true, false, std::nullopt, "No saved configuration for logger 7 in {}", 0,
       "{} 中没有记录仪 7 的已保存配置"},
      {"still on the silent one", true, true, vault::kFastDownloadId,
       "The logger still reports the fast-download configuration.", 1, "记录仪仍报告快速下载配置。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmuSetup s;
    if (c.on_fast) {
      s.config = fast_image();
      s.config_id = vault::kFastDownloadId;
    }
    plug(s);
    // The cases share one vault folder, so a file saved for an earlier case would spoil the one
    // that expects none.
    fs::remove_all(vault_);
    if (c.saved) {
      // Saved without running a download, so the only upload that can be counted is the restore's
      // own.
      ASSERT_TRUE(haldora::device::save_config_backup(vault_.string(), "7", own_config(kOwnId)).has_value());
    }
    logger_->emulator->report_config_id(c.keeps_reporting);
    const auto result = sd::restore_job(*logger_->link, vault_, "7", "7", environment_);
    ASSERT_FALSE(result);
    std::string want = c.error;
    if (const auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, vault_.string());
    std::string chinese = c.chinese;
    if (const auto at = chinese.find("{}"); at != std::string::npos) chinese.replace(at, 2, vault_.string());
    EXPECT_EQ(result.error(), want);
    {
      const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(result.error().str(), chinese);
    }
    // A logger still reporting the silent identifier ends the restore after a single upload, while
    // a foreign identifier makes send_and_confirm try three times, as the next test shows.
    EXPECT_EQ(logger_->uploads(), c.uploads);
  }
}

// A logger that keeps reporting another configuration fails all three
// attempts; the error is the third one's.
TEST_P(DownloadJob, SendAndConfirmTriesThreeTimes) {
  plug({});
  logger_->emulator->report_config_id(kOtherId);
  const auto confirmed = vault::send_and_confirm(*logger_->link, own_config(kOwnId), 2000ms, waits_.sleeper());
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(), "the logger reports configuration " + guid(kOtherId) + " after attempt 3");
  EXPECT_EQ(logger_->uploads(), 3);
  // One settle wait for each attempt and no other. The exact comparison works because plug() keeps
  // its waits out of this list.
  EXPECT_EQ(waits_.taken, std::vector<kolven_link::Millis>(3, 2000ms));
}

// A configuration put on the logger under other announced bytes (an older
// release announced image bytes 6 to 21; another tool a number of its own):
// the logger reports that identifier until the fast download's own upload,
// after which it reports what that upload announced. The restore is a
// success, sent once, and the logger runs its configuration again.
TEST_P(DownloadJob, ConfigurationUploadedUnderAnotherIdentifierIsRestoredOnce) {
  const Bytes own = own_config(kOwnId);
  Id16 earlier_rule{};
  // Takes 16 bytes, from 6 up to but not including 22, the length of an identifier.
  std::copy(own.begin() + 6, own.begin() + 22, earlier_rule.begin());
  // Checks what the first case rests on: if these bytes happened to equal kOwnId, it would show
  // nothing.
  ASSERT_NE(earlier_rule, kOwnId);
  struct Case {
    std::string name;
    Id16 reported_before;
  };
  for (const Case& c : {Case{"announced as image bytes 6 to 21", earlier_rule},
                        Case{"announced under another tool's number", kOtherId}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    fs::remove_all(out_);
    fs::create_directories(out_);
    EmuSetup s;
    s.config = own;
    // The bytes carry kOwnId while the logger reports another identifier, until the next upload
    // changes what it reports.
    s.config_id = c.reported_before;
    plug(s);
    const auto result = download(true);
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->fast_download);
    // The streamed text is evaluated only when the check fails, which is just when restore_error
    // holds a value to dereference.
    EXPECT_FALSE(result->fast_download->restore_error) << *result->fast_download->restore_error;
    EXPECT_EQ(result->saved.size(), 2u);
    // The silent configuration, then the logger's own: one upload each.
    EXPECT_EQ(logger_->uploads(), 2);
    EXPECT_EQ(logger_->emulator->state().config, own);
    // After the restore the logger reports what that upload announced, not reported_before. A job
    // waiting for the earlier identifier would take a good restore for a failed one.
    EXPECT_EQ(logger_->emulator->state().config_id, kOwnId);
  }
}

// Without a data folder a fast download is refused before the logger is
// asked anything.
TEST_P(DownloadJob, NoDataFolderTouchesNothing) {
  plug({});
  auto r = request(true);
  // An empty path and not an empty optional: the fast download is still asked for, but has no
  // folder to save in.
  r.vault_path = fs::path();
  // plug() has already read the card through the link, so the commands are compared with the count
  // before the call and not with zero.
  const auto before = logger_->emulator->received_codes().size();
  sd::SdTransferProgress progress;
  const auto result = sd::download_job(*logger_->link, r, progress, environment_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Fast download needs the program's data folder; nothing was changed.");
  EXPECT_EQ(logger_->emulator->received_codes().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Faces, DownloadJob, ::testing::Values(Face::Usb, Face::Tcp),
                         [](const auto& info) { return face_name(info.param); });

// The silent configuration reads as a configuration named
// "SILENT_HarvestMode" with its identifier, and its blocks fill it exactly.
TEST(FastDownloadImage, DecodesWithItsNameAndIdentifier) {
  const std::span<const std::uint8_t> image(vault::kFastDownloadImage);
  auto first = zvd::blocks::decode_block(image);
  ASSERT_TRUE(first);
  // decode_block can succeed without giving a block, so the outcome is checked before the block is
  // read.
  ASSERT_EQ(first->outcome, zvd::blocks::DecodedBlock::Outcome::Block);
  EXPECT_EQ(first->block.kind, zvd::blocks::kConfigKind);
  bool named = false, identified = false;
  for (const auto& property : first->block.props) {
    // The name and the identifier are looked for among all properties by type and value, so their
    // position in the block does not matter.
    if (const auto* text = property.value.get_if<std::string>()) named |= *text == vault::kFastDownloadName;
    if (const auto* id = property.value.get_if<zvd::blocks::Guid>()) identified |= *id == vault::kFastDownloadId;
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(identified);
  // Its upload announces the same identifier the download waits for.
  EXPECT_EQ(kolven_link::upload_identifier(image), vault::kFastDownloadId);
  std::size_t at = 0;
  int blocks = 0;
  // Steps from block to block by each one's length. The four blocks must end exactly at the
  // image's last byte; bytes left over would have to decode as another block.
  while (at < image.size()) {
    auto block = zvd::blocks::decode_block(image.subspan(at));
    ASSERT_TRUE(block);
    ASSERT_EQ(block->outcome, zvd::blocks::DecodedBlock::Outcome::Block) << "at " << at;
    at += block->block.length;
    ++blocks;
  }
  EXPECT_EQ(at, image.size());
  EXPECT_EQ(blocks, 4);
}

TEST(ConfigVault, NewestSavedKeepsOnlyTheLoggersOwnNames) {
  testkit::TempDir dir;
  // Two files belong to AB and one to AB_9. The others each break one rule: two digits of
  // milliseconds, no stamp, another extension, another logger's name. Those dated 2099 would come
  // out as newest if they were not passed over.
  for (const char* name : {"AB_20240102_030405_678.zvc", "AB_20240102_030405_679.ZVC", "AB_9_20250101_000000_000.zvc",
                           "AB_20990101_000000_00.zvc", "AB_x.zvc", "AB_20990101_000000_000.zvd",
                           "ABC_20990101_000000_000.zvc"})
    dir.write(name, "x");
  struct Case {
    std::string name;
    std::optional<std::string> newest;
  };
  // The logger's name is trimmed, and a slash in it stands as an underscore in the file name, so
  // AB/9 finds the file of AB_9. Letter case counts in the name but not in the extension: ab finds
  // nothing, while a .ZVC file is accepted.
  const std::vector<Case> cases = {
      {"AB", "AB_20240102_030405_679.ZVC"},
      {" AB\t", "AB_20240102_030405_679.ZVC"},
      {"AB_9", "AB_9_20250101_000000_000.zvc"},
      {"AB/9", "AB_9_20250101_000000_000.zvc"},
      {"A", std::nullopt},
      {"ab", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto newest = vault::newest_saved(dir.path(), c.name);
    if (!c.newest) {
      EXPECT_FALSE(newest.has_value());
    } else {
      ASSERT_TRUE(newest);
      EXPECT_EQ(newest->filename().string(), *c.newest);
    }
  }
  // A folder that does not exist counts as having nothing saved and raises no exception.
  EXPECT_FALSE(vault::newest_saved(dir / "missing", "AB"));
}

}  // namespace sd_download_job_test
