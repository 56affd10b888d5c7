// Looking in a networked logger's cloud folder before an IMU mapping write,
// against the S3 test storage: what the check finds for a folder whose
// config.zvc is the same, another, missing or behind a login this PC cannot
// unlock, crafted folder names that are never asked for, and whole sessions
// against the logger emulator from the Write action to the cloud copy.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/zvc.hpp"
#include "imu_fixture.hpp"
#include "imu_pane_harness.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/pane.hpp"
#include "s3_storage.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace imu_mapping_cloud_check_test {

using namespace std::chrono_literals;
using namespace haldora::imu_mapping;
using haldora_model::accounts::CloudAccount;
using haldora_services::testing::S3Storage;
namespace zvc = haldora_services::imu::zvc;
namespace zc = testkit::zvd_config;
namespace blocks = zvd::blocks;
namespace pane = haldora::imu_mapping::view::pane;
using Bytes = std::vector<std::uint8_t>;

// The expected texts below are English, compared word for word, so the interface language is fixed
// before any test runs.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);
const std::string kSerial = "ZOV03_000777";

// The mapping the sessions write. It must differ from imu_test::mounting(), because the session
// tests tell a written logger from an untouched one by comparing its IMU block with these two.
ImuConfiguration new_mounting() {
  ImuConfiguration m = imu_test::mounting();
  m.forward_axis = MountingFace::Front;
  m.up_axis = MountingFace::Top;
  m.yaw_manual_offset = 3.5f;
  return m;
}

// A logger configuration with an IMU block whose cloud settings name the
// test storage; `sealed`: its secret is encrypted with a key this PC lacks.
Bytes cloud_config(const S3Storage& storage, const std::string& name, std::uint8_t seed, bool sealed = false,
                   bool with_cloud = true) {
  // Name and seed vary the content: the tests build "Bench IMU" with seed 1 for the logger and
  // "Fleet old" with seed 9 for the cloud, so that the two copies compare as different.
  blocks::ZvdConfig c = imu_test::imu_zvd_config({name, imu_test::mounting(), seed});
  if (with_cloud) {
    const CloudAccount a = storage.account(haldora_services::s3::kTypeCompatible);
    // The configuration keeps its one cloud block apart from the others.
    if (!c.add_block(blocks::new_block(34, 0, 60)) || !c.s3) throw std::runtime_error("no cloud block");
    // The reference is taken only once add_block has succeeded and c.s3 is known to be filled.
    // Endpoint, bucket, region and port come from the running storage, so the logger's own
    // settings lead the check to it.
    auto& b = *c.s3;
    zc::set(b, "S3Type", blocks::PropValue::u8(1));
    zc::set(b, "EndPoint", blocks::PropValue::text(a.endpoint));
    zc::set(b, "Bucket", blocks::PropValue::text(a.bucket));
    zc::set(b, "Region", blocks::PropValue::text(a.region));
    zc::set(b, "ConnectionPort", blocks::PropValue::u16(storage.port()));
    zc::set(b, "AccessKey", blocks::PropValue::text(a.access_key));
    // The secret and the EncryptPass flag below change together. A sealed configuration carries a
    // fixed text that is not the storage's secret, and the flag tells the check that a key is
    // needed before the login can be used.
    zc::set(b, "SecretKey", blocks::PropValue::text(sealed ? "c2PttAFnCUHmF6XduP==" : a.secret_key));
    zc::set(b, "EncryptPass", blocks::PropValue::u8(sealed ? 1 : 0));
  }
  auto bytes = zvd::zvd::encode_config(c, true);
  if (!bytes) throw std::runtime_error(bytes.error().text());
  return *bytes;
}

// Turns bytes into the string form that the storage hands back, so the two can be compared. The
// whole range is copied, so zero bytes inside a configuration do not cut it short.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The test bucket "logs" together with the one key a logger's configuration is expected under, the
// serial as folder and config.zvc in it.
struct Storage {
  S3Storage storage;
  std::string key = kSerial + "/config.zvc";
  // Writes the object's file directly instead of sending an S3 request. The request list therefore
  // holds nothing of the test's own preparation, which the tests that expect no requests or no
  // PUTs rely on.
  void put(const Bytes& body, const std::string& at) const {
    std::ofstream(storage.object_file("logs", at), std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  void put(const Bytes& body) const { put(body, key); }
  // Gives the targets of the recorded PUT requests in their order, not the content of the bucket.
  // A configuration placed with put() does not show up here.
  std::vector<std::string> objects() const {
    std::vector<std::string> keys;
    for (const auto& r : storage.requests()) {
      if (r["method"] == "PUT") keys.push_back(r["target"].get<std::string>());
    }
    return keys;
  }
};

// The check's body run on the test thread with the given inputs.
CloudCheckResult check(const Bytes& configuration, const std::string& serial, std::uint8_t model = kModelZod) {
  // Nothing runs in the background here: cloud_folder_check returns with the cell filled, so no
  // waiting is needed. Each check must also ask for exactly one immediate repaint. A cell left
  // empty is recorded as a failure, so the NotUsed returned then cannot pass for a real finding.
  auto repainter = std::make_shared<testkit::gui::FakeRepainter>();
  auto gui = std::make_shared<haldora::gui::GuiContext>(nullptr, repainter);
  auto cell = std::make_shared<CloudCheckCell>();
  haldora::cloud_sync::cloud_folder_check(configuration, serial, {}, model, gui, cell, std::nullopt);
  EXPECT_EQ(repainter->immediate(), 1);
  std::lock_guard lock(cell->lock);
  if (!cell->result) {
    ADD_FAILURE() << "no finding";
    return cloud_found::NotUsed{};
  }
  return *cell->result;
}

// No prompt gives an empty list, which lets a table row write {} for "nothing is asked".
std::vector<std::uint8_t> button_codes(const std::optional<ChoicePrompt>& prompt) {
  std::vector<std::uint8_t> codes;
  if (prompt) {
    for (const auto& b : prompt->buttons) codes.push_back(b.code);
  }
  return codes;
}

TEST(ImuMappingCloudFolder, WhatTheCheckFindsInTheLoggersFolder) {
  // The expected line for another configuration contains a clock time, which would shift with the
  // zone of the machine running the test.
  testkit::ZoneGuard zone("UTC");
  Storage s;
  ASSERT_TRUE(s.storage.running());
  // Both configurations embed the storage's address and port, so they are built from this storage
  // and cannot be constants.
  const Bytes own = cloud_config(s.storage, "Bench IMU", 1);
  const Bytes other = cloud_config(s.storage, "Fleet old", 9);
  const std::string path = "logs/" + kSerial + "/config.zvc";
  struct Case {
    const char* what;
    std::function<Bytes()> arrange;  // the bytes checked
    std::string line;
    // The codes as the tests answer them: 0 writes logger and cloud, 1 the logger only, 2 saves a
    // file for the bucket's owner, 3 imports a key and 6 cancels.
    std::vector<std::uint8_t> buttons;
  };
  // All rows share one storage, so each arrange step has to leave the folder as its row needs it.
  // The last row leaves the previous row's foreign copy in place: without cloud settings the
  // answer is "not used" although a copy lies there.
  const std::vector<Case> cases = {
      {"the same configuration", [&] { s.put(own); return own; },
       path + " is this configuration already (via the logger's own keys)", {}},
      {"another configuration", [&] { s.put(other); return own; },
       path + " holds \"Fleet old\", modified 17 Dec 2026 07:30 (via the logger's own keys)", {0, 1, 6}},
      {"no config.zvc", [&] { std::filesystem::remove(s.storage.object_file("logs", s.key)); return own; },
       "no config.zvc at " + path + " (via the logger's own keys)", {}},
      {"a login sealed with a key this PC lacks", [&] { s.put(other); return cloud_config(s.storage, "Bench", 1, true); },
       "can't look at " + path + ": Its cloud login is encrypted and this PC doesn't have the key. (needs the "
       "credential key)",
       {3, 2, 1, 6}},
      {"no cloud settings", [&] { return cloud_config(s.storage, "Bench", 1, false, false); }, "not used", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to run before check(), since it changes the folder as well as returning the bytes.
    const Bytes checked = c.arrange();
    const CloudCheckResult found = check(checked, kSerial);
    EXPECT_EQ(cloud_check_description(found), c.line);
    EXPECT_EQ(button_codes(cloud_conflict_prompt(found, "Bench IMU")), c.buttons);
    if (const auto* different = std::get_if<cloud_found::Different>(&found)) {
      // What the overwrite needs: the old copy and the way to its folder.
      EXPECT_EQ(different->bytes, other);
      EXPECT_EQ(different->target.folder, kSerial);
      EXPECT_EQ(different->target.bucket, "logs");
      EXPECT_EQ(different->target.account.access_key, S3Storage::kAccessKey);
    }
  }
  EXPECT_TRUE(s.objects().empty());  // looking writes nothing
}

TEST(ImuMappingCloudFolder, CraftedFolderNamesAreNeverAskedFor) {
  Storage s;
  ASSERT_TRUE(s.storage.running());
  const Bytes own = cloud_config(s.storage, "Bench IMU", 1);
  // An object at the top of the bucket is a target that a careless join would reach: "ZOV03_1/.."
  // and "." both shorten to config.zvc in the bucket itself. The check has to refuse the name
  // before any such shortening.
  s.put(cloud_config(s.storage, "Elsewhere", 5), "config.zvc");
  struct Case {
    std::string serial;
    std::string place;
  };
  // The place is shown as it was put together, without resolving the dots or slashes. Control
  // characters are replaced for display: the line feed in "ZOV03_\n1" and the 0x7f both appear as
  // "?".
  const std::vector<Case> cases = {
      {"../ZOV03_1", "logs/../ZOV03_1/config.zvc"}, {"ZOV03_1/..", "logs/ZOV03_1/../config.zvc"},
      {"ZOV03_1/x", "logs/ZOV03_1/x/config.zvc"},  {"ZOV03_1\\x", "logs/ZOV03_1\\x/config.zvc"},
      {".", "logs/./config.zvc"},                  {"ZOV03_\n1", "logs/ZOV03_?1/config.zvc"},
      {"ZOV03_\x7f", "logs/ZOV03_?/config.zvc"},    {"", "logs//config.zvc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const CloudCheckResult found = check(own, c.serial);
    const auto* cannot = std::get_if<cloud_found::CannotLook>(&found);
    ASSERT_NE(cannot, nullptr) << found.index();
    EXPECT_EQ(cannot->place, c.place);
    EXPECT_EQ(cannot->reason, "The logger's cloud folder name is not a plain name.");
    EXPECT_FALSE(cannot->key_missing);
  }
  // Stands before the plain-name check below, because that one does look in the folder and leaves
  // a request of its own.
  EXPECT_TRUE(s.storage.requests().empty());
  // A plain name with spaces around it is the logger's folder.
  EXPECT_TRUE(std::holds_alternative<cloud_found::NoConfiguration>(check(own, " " + kSerial + "\t")));
  // An unknown model with a foreign serial has no cloud folder at all.
  EXPECT_TRUE(std::holds_alternative<cloud_found::NotUsed>(check(own, "../ZOV02_1", kModelUnknown)));
}

// ----- Whole sessions: emulator, pane frames, the check's thread, S3

struct CloudSession : imu_test::PaneHarness {
  // The order of these members matters: the configuration needs the storage's address, the
  // emulator needs the configuration, and the context needs the emulator's link. Destruction runs
  // the other way, so the storage outlives the logger.
  Storage s;
  Bytes on_logger;
  device_test::TcpLogger logger;
  ImuPaneContext context;

  explicit CloudSession(bool sealed = false)
      : on_logger(cloud_config(s.storage, "Bench IMU", 1, sealed)),
        logger([&] {
          testkit::emu::EmuSetup setup;
          setup.config = on_logger;
          return setup;
        }()),
        context(imu_test::plugged(logger.link, kSerial, kModelZod)) {
    // With no credential store a sealed login stays locked whatever keys the machine running the
    // test has. This source and the replace function are set outside the session object, so the
    // destructor has to clear both.
    set_credential_store_source([] { return std::optional<haldora_model::credential_store::CredentialStore>(); });
    set_cloud_replace(replace_through_cloud_sync);
  }
  ~CloudSession() {
    // Every cloud thread has put its result before the test ends.
    (void)frames_until([&] { return !session.cloud_check && !session.cloud_job; });
    // Cleared only after the wait above, so that a check or overwrite still under way keeps the
    // functions it was started with.
    set_cloud_replace({});
    set_credential_store_source({});
    end_worker();  // before the logger goes
  }
  bool frames_until(const std::function<bool()>& done) { return PaneHarness::frames_until(context, done, 15s); }
  // Runs a write up to its first stop: either a question is open or the write has ended. The
  // mounting is changed only after the logger's configuration has arrived. A failed ASSERT here
  // leaves just this helper, and the calling test goes on, so callers check the prompt again
  // themselves.
  void write() {
    ASSERT_TRUE(frames_until([&] { return session.configuration.has_value(); }));
    session.mounting = new_mounting();
    start_write(session);
    ASSERT_TRUE(frames_until([&] { return session.choice_prompt || !session.writing; })) << log();
  }
  // Reads the emulator's own state, so the tests compare what the logger really holds and not what
  // the session believes it wrote.
  Bytes stored() const { return logger.emulator->state().config; }
  std::string log() const { return log_text(); }
};

TEST(ImuMappingCloudSession, EachFindingAndAnswerFromWriteToCloud) {
  struct Case {
    const char* what;
    bool cloud_copy;  // the folder holds another configuration
    bool sealed;
    std::vector<std::uint8_t> asked;
    std::uint8_t answer;  // 255: nothing asked
    bool written;
    bool cloud_replaced;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"no copy: written at once", false, false, {}, 255, true, false, "Cloud folder: no config.zvc at logs/"},
      {"another copy, logger only", true, false, {0, 1, 6}, 1, true, false, "Chosen: write to logger only."},
      {"another copy, logger and cloud", true, false, {0, 1, 6}, 0, true, true,
       "Chosen: write to logger and overwrite the cloud copy."},
      {"sealed login, cancelled", true, true, {3, 2, 1, 6}, 6, false, false, "(needs the credential key)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new storage, logger and session for each row, so no copy, request or log line carries over
    // from the row before.
    CloudSession r(c.sealed);
    ASSERT_TRUE(r.s.storage.running());
    const Bytes old_cloud = cloud_config(r.s.storage, "Fleet old", 9);
    if (c.cloud_copy) r.s.put(old_cloud);
    r.write();
    EXPECT_EQ(button_codes(r.session.choice_prompt), c.asked);
    if (c.answer != 255) {
      ASSERT_TRUE(r.session.choice_prompt);
      answer_write_choice(r.session, c.answer);
    }
    // The end of the write is not enough: when the cloud copy is replaced too, that job runs on
    // its own and has to finish before the folder is compared.
    ASSERT_TRUE(r.frames_until([&] { return !r.session.writing && !r.session.cloud_job; })) << r.log();
    const std::string log = r.log();
    EXPECT_NE(log.find("Looking in the ZOD's cloud folder before writing."), std::string::npos) << log;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // Two layers are checked: reading the block can fail, and it can succeed without finding an
    // IMU block. Hence the double dereference below.
    const auto imu = zvc::read_imu_block(r.stored());
    ASSERT_TRUE(imu && *imu);
    EXPECT_EQ(**imu, c.written ? new_mounting() : imu_test::mounting());
    if (c.written) {
      EXPECT_EQ(r.session.status.text, "Written and read back.");
    } else {
      // A cancelled write must leave the entire configuration byte for byte as it was, which
      // comparing the IMU block alone would not show.
      EXPECT_EQ(r.stored(), r.on_logger);
      EXPECT_EQ(r.session.status.text, "Write cancelled; nothing was changed.");
    }
    const auto cloud_now = r.s.storage.stored("logs", r.s.key);
    if (c.cloud_replaced) {
      // The cloud holds exactly what the logger read back, the old copy is
      // kept beside it, and the outcome says so.
      EXPECT_EQ(cloud_now, text_of(r.stored()));
      const auto puts = r.s.objects();
      // Exactly two uploads, the backup first. The old copy is thus already stored under its new
      // name when config.zvc is replaced, and a failure between the two loses nothing.
      ASSERT_EQ(puts.size(), 2u);
      EXPECT_NE(puts[0].find("/logs/" + kSerial + "/config_backup_"), std::string::npos) << puts[0];
      // The backup's name is made up during the run, so it is taken from the request:
      // "/logs/ZOV03_000777/config_backup_x.zvc" gives "config_backup_x.zvc". The same name must
      // then appear in the bucket and in the log.
      const std::string backup = puts[0].substr(puts[0].rfind('/') + 1);
      EXPECT_EQ(r.s.storage.stored("logs", kSerial + "/" + backup), text_of(old_cloud));
      EXPECT_NE(log.find("Cloud overwrite: Ok(\"" + backup + "\")"), std::string::npos) << log;
      ASSERT_TRUE(r.session.outcome_prompt);
      EXPECT_EQ(r.session.outcome_prompt->message,
                "Logger and cloud updated.\nThe old cloud configuration is kept as a backup.");
    } else {
      EXPECT_TRUE(r.s.objects().empty());
      // Without a cloud copy at the start there must be none afterwards either: a write to the
      // logger does not create one.
      EXPECT_EQ(cloud_now, c.cloud_copy ? std::optional<std::string>(text_of(old_cloud)) : std::nullopt);
      EXPECT_FALSE(r.session.outcome_prompt);
    }
  }
}

TEST(ImuMappingCloudSession, AFailedOverwriteOffersARetryThatReplacesTheCopy) {
  CloudSession r;
  ASSERT_TRUE(r.s.storage.running());
  const Bytes old_cloud = cloud_config(r.s.storage, "Fleet old", 9);
  r.s.put(old_cloud);
  r.write();
  ASSERT_TRUE(r.session.choice_prompt);
  // The first overwrite meets no replace; the retry goes through the sync.
  set_cloud_replace({});
  answer_write_choice(r.session, 0);
  ASSERT_TRUE(r.frames_until([&] { return r.session.outcome_prompt.has_value(); })) << r.log();
  // After a failed overwrite, 4 tries the cloud again and 2 is the code that saves the file for
  // the bucket's owner. The logger is already written by now, so the logger-only answer is no
  // longer offered.
  EXPECT_EQ(button_codes(r.session.outcome_prompt), (std::vector<std::uint8_t>{4, 2, 5}));
  EXPECT_TRUE(r.session.outcome_prompt->message.starts_with("The logger is updated, but the cloud isn't."));
  EXPECT_NE(r.session.outcome_prompt->message.find("\"Fleet old\""), std::string::npos);
  EXPECT_EQ(r.s.storage.stored("logs", r.s.key), text_of(old_cloud));
  set_cloud_replace(replace_through_cloud_sync);
  answer_outcome(r.session, 4);
  // Relies on the answer having closed the first outcome. Were it still open, this wait would end
  // at once and the old message would be compared.
  ASSERT_TRUE(r.frames_until([&] { return r.session.outcome_prompt.has_value(); })) << r.log();
  EXPECT_EQ(r.session.outcome_prompt->message,
            "Logger and cloud updated.\nThe old cloud configuration is kept as a backup.");
  // The retry uploads what the logger holds now, without a second write to the logger being
  // started by the test.
  EXPECT_EQ(r.s.storage.stored("logs", r.s.key), text_of(r.stored()));
}

}  // namespace imu_mapping_cloud_check_test
