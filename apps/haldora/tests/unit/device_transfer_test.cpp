/*
 * Runs the jobs that move a configuration between the program and a logger against an emulated
 * logger, reached over TCP or USB. Small helpers build configuration bytes and put them in a send
 * plan. The upload, preparation, read-back and save jobs then run, and the tests compare the
 * returned value or error text with what the emulator received or still holds. Emulator setups and
 * a save-step hook force failures at chosen points. That hook and the dialog backend are set
 * through free functions and outlive a call, so the tests that set them also reset them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config_service.hpp"
#include "device/save_file.hpp"
#include "device/transfer.hpp"
#include "device_emu.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_model/project/archive.hpp"
#include "app/app.hpp"
#include "app/config_codec.hpp"
#include "project/jobs.hpp"
#include "testkit/config_build.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd/blocks.hpp"
#include "zvd/zvd.hpp"

namespace device_transfer_test {

using Bytes = std::vector<std::uint8_t>;
namespace jobs = haldora::device::jobs;
namespace jr = haldora::project::job_result;
namespace blocks = zvd::blocks;
using haldora::device::SendPlan;
using haldora_model::project::Project;
using testkit::config_build::ProjectBuilder;

using config_test::service;

// Goes through the shared configuration service, as the jobs under test do. A failed build is
// recorded without ending the test, and the caller gets empty bytes.
Bytes built(const Project& p) {
  auto zvc = service()->build_zvc(p);
  EXPECT_TRUE(zvc) << (zvc ? "" : zvc.error()->text());
  return zvc ? *zvc : Bytes{};
}

// A bare configuration of blocks (no project behind it).
Bytes encode(std::vector<blocks::ConfigBlock> list) {
  blocks::ZvdConfig config;
  // A fixed GUID keeps this property from making two encodings of the same blocks differ. Tests
  // compare separate encode({}) results, so a random one would make those comparisons meaningless.
  EXPECT_TRUE(blocks::set_named(config.config_block.props, "GUID", blocks::PropValue::guid({1, 2, 3, 4, 5, 6, 7, 8, 9})));
  // The list was taken by value, so its blocks can be moved out without touching the caller's.
  for (auto& b : list) EXPECT_TRUE(config.add_block(std::move(b)));
  auto bytes = zvd::zvd::encode_config(config, true);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}
// Makes a configuration whose trigger writes to the given partition. Partition 0 passes on a
// logger with one partition, while 2 is reported as Backup 2.
blocks::ConfigBlock trigger_to(std::uint8_t partition) {
  auto block = blocks::new_block(13, 6, 7);
  EXPECT_TRUE(blocks::set_named(block.props, "EnableUIDs", blocks::PropValue::list({blocks::PropValue::u16(3)})));
  EXPECT_TRUE(blocks::set_named(block.props, "PartitionID", blocks::PropValue::u8(partition)));
  return block;
}
// The count alone decides the geofence note when a plan has no project: 0 gives the bare success
// text, 2 appends the power-cycle sentence.
blocks::ConfigBlock gnss_fences(std::uint8_t count) {
  auto block = blocks::new_block(26, 3, 5);
  EXPECT_TRUE(blocks::set_named(block.props, "GeofenceCount", blocks::PropValue::u8(count)));
  return block;
}

// Searches the codes the emulator received, not its stored configuration, so false means that code
// 0x0b did not arrive at all.
bool sent_config(const testkit::emu::LoggerEmulator& emu) {
  const auto codes = emu.received_codes();
  return std::ranges::find(codes, std::uint16_t{0x0b}) != codes.end();
}

// The error may be read only when there is no value. The placeholder makes an unexpected success
// show up as a readable mismatch.
std::string failure(const jobs::ConfigJobResult& r) { return r ? std::string("(success)") : r.error(); }
// Reduces the three outcomes to one string: an error gets the "failed: " prefix so it cannot match
// a success text, and a result of another type is named as such.
std::string uploaded_message(const jobs::ConfigJobResult& r) {
  if (!r) return "failed: " + r.error();
  const auto* sent = std::get_if<jr::ConfigurationSent>(&*r);
  return sent ? sent->message.english() : std::string("(another kind)");
}

// One logger over either face.
struct AnyLogger {
  // Starts one of the two fixtures and copies its link and emulator, so that a test can run the
  // same steps over both connections.
  AnyLogger(bool network, testkit::emu::EmuSetup setup = {}) {
    if (network) {
      tcp.emplace(setup);
      link = tcp->link;
      emu = tcp->emulator;
    } else {
      usb.emplace(setup);
      link = usb->link;
      emu = usb->emulator;
    }
  }
  // One of these two optionals is filled, and it keeps its fixture alive as long as this object.
  // Members are destroyed in reverse order, so the link and emulator pointers below are released
  // before the fixture.
  std::optional<device_test::TcpLogger> tcp;
  std::optional<device_test::UsbLogger> usb;
  std::shared_ptr<kolven_link::LoggerLink> link;
  std::shared_ptr<testkit::emu::LoggerEmulator> emu;
};

// The cloud state is left at its default here; a test that needs one sets it on the plan
// afterwards. The fixed name "Cfg" is what the cloud test looks for in the returned plan.
SendPlan plan_of(Bytes zvc, std::optional<Project> project, haldora::device::Link link) {
  SendPlan plan;
  plan.zvc = std::move(zvc);
  plan.name = "Cfg";
  plan.project = std::move(project);
  plan.link = std::move(link);
  return plan;
}

// ---- upload -------------------------------------------------------------------

TEST(UploadConfiguration, APlanWithoutProjectSendsOnlyAfterThePartitionCheck) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "TCP" : "USB");
    {
      AnyLogger logger(network);
      ASSERT_TRUE(logger.link);
      // Partition 0 exists on a logger with one partition, and zero geofences keep the extra
      // sentence out, so the exact success text can be compared.
      const Bytes zvc = encode({trigger_to(0), gnss_fences(0)});
      auto result = jobs::upload_configuration({plan_of(zvc, std::nullopt, logger.link)});
      EXPECT_EQ(uploaded_message(result), "Configuration Uploaded Successfully");
      // Credentials, seed-key files and the key come from the project. Without one, the
      // configuration is the sole thing to transfer.
      EXPECT_TRUE(logger.emu->network_commands().empty());
      EXPECT_TRUE(logger.emu->key_commands().empty());
      EXPECT_EQ(logger.emu->state().config, zvc);
    }
    {
      // A trigger writing to Backup 2 of a logger with the Master only.
      AnyLogger logger(network);
      const Bytes zvc = encode({trigger_to(2)});
      auto result = jobs::upload_configuration({plan_of(zvc, std::nullopt, logger.link)});
      EXPECT_EQ(failure(result),
                "Trigger destination Backup 2 is missing. This logger has 1 storage partition(s), including Master.");
      // This rules out code 0x0b, not all traffic. Other refusals in these tests are held to the
      // stricter check that no code was received.
      EXPECT_FALSE(sent_config(*logger.emu));
    }
  }
}

TEST(UploadConfiguration, TheGeofenceNoteFollowsTheSuccess) {
  AnyLogger logger(false);
  // Without a project the configuration's GNSS block decides.
  auto bare = jobs::upload_configuration({plan_of(encode({gnss_fences(2)}), std::nullopt, logger.link)});
  EXPECT_EQ(uploaded_message(bare),
            "Configuration Uploaded Successfully. Geofencing starts after the logger is power-cycled (switched fully "
            "off and on again).");
  // With one, its geofence zones do.
  Project fenced = testkit::config_build::with_buses().build();
  // Comparing with the bare message, already checked in full, shows that both sources of the
  // geofence count lead to the same sentence.
  auto with = jobs::upload_configuration({plan_of(built(fenced), fenced, logger.link)});
  EXPECT_EQ(uploaded_message(with), uploaded_message(bare));
}

TEST(UploadConfiguration, CloudFlagWithoutTargetEndsAsWithoutFlag) {
  AnyLogger logger(false);
  jobs::UploadInputs in{plan_of(encode({}), std::nullopt, logger.link)};
  // The flag is set but the plan has no cloud state, so the job must return the plain
  // ConfigurationSent result; another type would read as "(another kind)".
  in.cloud = true;
  EXPECT_EQ(uploaded_message(jobs::upload_configuration(std::move(in))), "Configuration Uploaded Successfully");

  // A folder that holds this configuration already has nothing to replace;
  // the logger has it all the same.
  jobs::UploadInputs with{plan_of(encode({}), std::nullopt, logger.link)};
  with.cloud = true;
  with.plan.cloud = haldora::cloud_sync::sync_status::Same{};
  auto result = jobs::upload_configuration(std::move(with));
  // The job as a whole succeeds because the logger took the configuration. The cloud half reports
  // its own failure inside the result's outcome.
  ASSERT_TRUE(result);
  const auto* replaced = std::get_if<jr::CloudConfigurationReplaced>(&*result);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->outcome, std::unexpected(std::string("Nothing to overwrite.")));
  EXPECT_EQ(replaced->plan.name, "Cfg");
}

// A project that needs a credentials file, one seed-key file named by two
// interfaces and the cloud key on the logger.
struct Secrets {
  // Declared first, so the folder exists before the constructor body writes into it and is removed
  // after the other members are gone.
  testkit::TempDir dir;
  std::string gcs_bytes = R"({"type":"service_account"})";
  std::string seed_bytes = "SEED-AND-KEY";
  std::string key = "my pass phrase";
  Project project;
  Secrets() {
    project = ProjectBuilder().can_bus(0).can_bus(1).can_bus(2).build();
    auto& cloud = project.general.cloud;
    cloud.enabled = 1;
    cloud.s3_type = 2;
    cloud.json_file_path = dir.write("gcs.json", gcs_bytes).string();
    cloud.aes_key = key;
    const std::string seed = dir.write("ecu.skey", seed_bytes).string();
    // Interfaces 0 and 1 name the same path, which lets tests see that the file is handled once.
    // Interface 2 stays without files for tests to fill in.
    for (std::size_t i : {0u, 1u}) std::get<haldora_model::buses::BusSettings>(project.interfaces[i].settings).seed_key_files = {seed};
  }
  // Returns the list itself, not a copy, so a test can rewrite the project's seed-key paths in
  // place before it makes the plan.
  std::vector<std::string>& seeds(std::size_t interface) {
    return std::get<haldora_model::buses::BusSettings>(project.interfaces[interface].settings).seed_key_files;
  }
};

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(UploadConfiguration, OverTcpTheSecretsGoOnlyOnceConfirmed) {
  Secrets s;
  const Bytes zvc = encode({});
  {
    AnyLogger logger(true);
    // The confirmation flag is left at its default, which counts as not confirmed. The refusal has
    // to name all three secrets, with the shared seed-key file listed once.
    auto refused = jobs::upload_configuration({plan_of(zvc, s.project, logger.link)});
    EXPECT_EQ(failure(refused),
              "The configuration was not sent: over this network connection the GCS credentials file '" +
                  s.project.general.cloud.json_file_path +
                  "', the seed-key file 'ecu.skey' and the credentials key would cross unencrypted. Accept the "
                  "unencrypted send, or connect over USB, and send again.");
    // The decision is made before any exchange with the logger, so even a harmless query would
    // fail this.
    EXPECT_TRUE(logger.emu->received_codes().empty());
  }
  AnyLogger logger(true);
  jobs::UploadInputs in{plan_of(zvc, s.project, logger.link)};
  in.network_secrets_confirmed = true;
  EXPECT_EQ(uploaded_message(jobs::upload_configuration(std::move(in))), "Configuration Uploaded Successfully");
  const auto commands = logger.emu->network_commands();
  // An ASSERT, because the checks below index both entries.
  ASSERT_EQ(commands.size(), 2u);  // the seed-key file once, for both interfaces
  EXPECT_EQ(commands[0].first, 0xffff);
  // The credentials file travels as its raw bytes, with nothing added before or after.
  EXPECT_EQ(commands[0].second, bytes_of(s.gcs_bytes));
  EXPECT_EQ(commands[1].first, 0xfffe);
  // The seed-key command carries the file's name as well as its content, so the payload is
  // searched for both parts instead of being compared as a whole.
  const std::string file(commands[1].second.begin(), commands[1].second.end());
  EXPECT_NE(file.find("ecu.skey"), std::string::npos);
  EXPECT_NE(file.find(s.seed_bytes), std::string::npos);
  // The logger receives the key derived from the pass phrase, not the phrase itself, so the
  // expected bytes are derived here in the same way.
  const auto key = haldora_model::aes_gcm::key_from_text(s.key);
  ASSERT_TRUE(key);
  ASSERT_EQ(logger.emu->key_commands().size(), 1u);
  EXPECT_EQ(logger.emu->key_commands()[0], Bytes(key->begin(), key->end()));
  EXPECT_EQ(logger.emu->state().config, zvc);
}

TEST(UploadConfiguration, OverUsbTheSuccessNamesEveryFileNotSent) {
  Secrets s;
  const std::string fifo = (s.dir.path() / "pipe.skey").string();
  // A FIFO exists but is not a regular file. Opening one for reading normally blocks until a
  // writer appears, so the job must look at the file type first or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Four entries, of which three are reported: the blank one is dropped silently. Interfaces 0 and
  // 1 keep ecu.skey, which the message lists once under the files USB cannot carry.
  s.seeds(2) = {(s.dir.path() / "missing.skey").string(), s.dir.path().string(), "  ", fifo};
  AnyLogger logger(false);
  auto result = jobs::upload_configuration({plan_of(encode({}), s.project, logger.link)});
  EXPECT_EQ(uploaded_message(result),
            "Configuration Uploaded Successfully. Not sent over USB (the logger takes them only over a network "
            "connection): the GCS credentials file '" +
                s.project.general.cloud.json_file_path +
                "' and the seed-key file 'ecu.skey'. Not sent (missing, a folder, a link or no regular file): '" +
                (s.dir.path() / "missing.skey").string() + "', '" + s.dir.path().string() + "' and '" + fifo + "'.");
  // The key is sent over USB too; only the two kinds of file need a network connection.
  EXPECT_EQ(logger.emu->key_commands().size(), 1u);
  // In the Chinese program every sentence and part reads in Chinese; the
  // file names stay as they are.
  ASSERT_TRUE(result);
  // The result made earlier is rendered again under the other language, so the message has to keep
  // its parts and translate them on demand instead of storing finished English text.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const std::string shown = std::get<jr::ConfigurationSent>(*result).message.str();
  for (const std::string english : {"Configuration Uploaded", "Not sent", "GCS credentials", "seed-key", " and ",
                                    "missing, a folder"})
    EXPECT_EQ(shown.find(english), std::string::npos) << english << " in " << shown;
  for (const std::string& kept : {std::string("'ecu.skey'"), "'" + fifo + "'", s.project.general.cloud.json_file_path})
    EXPECT_NE(shown.find(kept), std::string::npos) << kept << " in " << shown;
}

TEST(UploadConfiguration, FailuresStopBeforeTheConfiguration) {
  struct Case {
    std::string name;
    std::function<void(Secrets&)> arrange;
    testkit::emu::EmuSetup setup;
    // A function rather than a string, since the expected text contains paths in a temporary
    // folder that does not exist until the case runs. It is matched as a prefix.
    std::function<std::string(Secrets&)> want;
    // Set only for the case where the configuration itself is refused. Files go before the key and
    // the key before the configuration, so a failing file step leaves no key command behind.
    bool keys_expected = false;
  };
  // Leaves one command without an answer, whereas refusing_command below makes the logger answer
  // with a refusal. For the credentials file the two give different texts; for a seed-key file
  // they give the same one.
  const auto deaf_to = [](std::uint16_t code) {
    testkit::emu::EmuSetup setup;
    setup.unanswered = {code};
    return setup;
  };
  const auto refusing_command = [](std::uint16_t code) {
    testkit::emu::EmuSetup setup;
    setup.refused = {code};
    return setup;
  };
  // Static, so the lambdas in the table can use it without capturing it. They need to stay free of
  // captures of locals that do not concern them.
  static constexpr const char* kUnreadable = "/proc/self/mem";
  const testkit::emu::EmuSetup deaf_to_keys = deaf_to(0x47);
  testkit::emu::EmuSetup refusing;
  // The number comes back in the error text, as "status 3" in the last case.
  refusing.config_status = 3;
  const std::vector<Case> cases = {
      {"keys differing by a trailing space",
       [](Secrets& s) {
         // The FTP key becomes "my pass phrase " against the cloud's "my pass phrase". The keys
         // are compared exactly, so one trailing space is enough to stop the upload.
         s.project.general.use_ftp = 1;
         s.project.general.ftp.emplace();
         s.project.general.ftp->aes_key = s.key + " ";
       },
       {}, [](Secrets&) { return std::string(jobs::kKeysDifferText); }},
      {"the key not taken", [](Secrets&) {}, deaf_to_keys,
       [](Secrets&) { return std::string("Failed to send AES key.\n"); }},
      {"a seed-key name with a backslash",
       [](Secrets& s) { s.seeds(0) = {s.dir.write("a\\b.skey", "x").string()}; s.seeds(1).clear(); }, {},
       [](Secrets& s) {
         // The whole path is shown, though it is the file name that cannot be stored. A backslash
         // is an ordinary character in a Linux file name, so such a file can really exist.
         return "The seed-key file '" + (s.dir.path() / "a\\b.skey").string() +
                "' has a name the logger cannot store; rename it and send again.";
       }},
      {"a seed-key file too large for one command",
       [](Secrets& s) { s.seeds(0) = {s.dir.write("big.skey", std::string(40000, 'k')).string()}; s.seeds(1).clear(); },
       {},
       [](Secrets& s) {
         // The arrange step also clears interface 1, which would otherwise still name ecu.skey.
         // The limit here is 8 bytes below the 32767 for the credentials file, and "big.skey" is 8
         // characters long, so check this number if the file is renamed.
         return (s.dir.path() / "big.skey").string() +
                ": the file is larger than the 32759 bytes the logger takes in one command";
       }},
      {"the credentials file too large",
       [](Secrets& s) { s.dir.write("gcs.json", std::string(40000, 'g')); }, {},
       [](Secrets& s) {
         // The arrange step overwrites gcs.json in place, so the path in the project stays valid
         // and just the size changes, to 40000 bytes.
         return s.project.general.cloud.json_file_path +
                ": the file is larger than the 32767 bytes the logger takes in one command";
       }},
      {"the credentials file not taken", [](Secrets&) {}, deaf_to(0xffff),
       [](Secrets&) { return std::string("Sending the GCS credentials failed: "); }},
      {"a seed-key file not taken", [](Secrets&) {}, deaf_to(0xfffe),
       [](Secrets&) { return std::string("Failed to send seed-key file 'ecu.skey' to device."); }},
      {"the credentials file refused by the logger", [](Secrets&) {}, refusing_command(0xffff),
       [](Secrets&) { return std::string("The logger did not accept the GCS credentials file."); }},
      {"a seed-key file refused by the logger", [](Secrets&) {}, refusing_command(0xfffe),
       [](Secrets&) { return std::string("Failed to send seed-key file 'ecu.skey' to device."); }},
      // A regular file whose every read fails with EIO, even for root.
      {"the credentials file fails to read", [](Secrets& s) { s.project.general.cloud.json_file_path = kUnreadable; },
       {}, [](Secrets&) { return std::string(kUnreadable) + ": " + std::strerror(EIO); }},
      {"a seed-key file fails to read", [](Secrets& s) { s.seeds(0) = {kUnreadable}; s.seeds(1).clear(); }, {},
       [](Secrets&) { return std::string(kUnreadable) + ": " + std::strerror(EIO); }},
      {"the logger refuses the configuration", [](Secrets&) {}, refusing,
       [](Secrets&) { return std::string("Configuration Error (the logger rejected it, status 3)"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder, project and emulator for each case, so commands recorded in one case cannot
    // affect the counts in the next.
    Secrets s;
    c.arrange(s);
    // The network face is needed here: over USB the files would be skipped with a note, and the
    // file failures could not occur.
    AnyLogger logger(true, c.setup);
    jobs::UploadInputs in{plan_of(encode({}), s.project, logger.link)};
    // Without this each case would end at the unencrypted-send refusal before reaching the step it
    // is about.
    in.network_secrets_confirmed = true;
    const std::string got = failure(jobs::upload_configuration(std::move(in)));
    // Worked out after arrange, which may have changed the paths the text is made from.
    const std::string want = c.want(s);
    EXPECT_TRUE(got.starts_with(want)) << got;
    EXPECT_EQ(logger.emu->key_commands().size(), c.keys_expected ? 1u : 0u);
    // Compares with the bytes that were to be sent, so it shows that the logger did not store
    // them; it does not require the stored configuration to be empty.
    EXPECT_NE(logger.emu->state().config, encode({}));
  }
}

// ---- preparation ---------------------------------------------------------------

TEST(PrepareFileSend, FailuresNameTheFileOrTheCheck) {
  testkit::TempDir dir;
  AnyLogger logger(false);
  // An archive with a member but no configuration.
  haldora_model::project::ProjectEntry readme{"readme.txt", bytes_of("hello")};
  auto archive = haldora_model::project::write_archive(std::span(&readme, 1), {});
  ASSERT_TRUE(archive);
  const auto zpf = dir.write("empty.zpf", std::string(archive->begin(), archive->end()));
  Project crowded = testkit::config_build::with_buses().build();
  // Two snapshot files can be built into a configuration, but the logger supports one. The refusal
  // therefore comes from the check made for sending, not from the build.
  crowded.snapshot_files.resize(2);
  crowded.snapshot_files[0].name = "a";
  crowded.snapshot_files[1].name = "b";
  const Bytes crowded_zvc = built(crowded);
  const auto over = dir.write("over.zvc", std::string(crowded_zvc.begin(), crowded_zvc.end()));
  const auto junk = dir.write("junk.xml", "<nope/>");
  const auto broken = dir.write("broken.zpf", "PK not really an archive");
  // The last block's check sum byte spoiled.
  Bytes spoiled = crowded_zvc;
  // XOR with 1 changes the byte whatever its value was, so the stored checksum is certain to
  // differ from the one written.
  spoiled.back() ^= 0x01;
  const auto damaged = dir.write("damaged.zvc", std::string(spoiled.begin(), spoiled.end()));
  struct Case {
    std::filesystem::path path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {zpf, zpf.string() + " has no logger configuration"},
      {broken, broken.string() + ": zip: "},
      {dir.path() / "gone.xml", (dir.path() / "gone.xml").string() + ": No such file or directory"},
      {junk, "Validation of the configuration failed: "},
      {over, "The configuration was not sent. 2 snapshot files: the logger supports 1 snapshot file."},
  };
  for (const auto& c : cases) {
    // The path names the failing case, as the table has no separate titles.
    SCOPED_TRACE(c.path.string());
    auto result = jobs::prepare_file_send({c.path, "file", logger.link, service(), {}, {}});
    EXPECT_TRUE(failure(result).starts_with(c.want)) << failure(result);
  }
  // A damaged file: the check's place and message, then what that means in
  // plain words (the console's words) and that nothing was sent.
  const std::string refused = failure(jobs::prepare_file_send({damaged, "file", logger.link, service(), {}, {}}));
  EXPECT_TRUE(refused.starts_with("Validation of the configuration failed: ")) << refused;
  // The position before this text is left unchecked, and the line break after it shows that the
  // explanation starts on its own line.
  EXPECT_NE(refused.find(": checksum mismatch\n"), std::string::npos) << refused;
  EXPECT_TRUE(refused.ends_with("\nA block of the file is damaged: its checksum does not add up. Nothing was sent to "
                                "the logger."))
      << refused;
  // None of them talked to the logger.
  EXPECT_TRUE(logger.emu->received_codes().empty());
}

TEST(PrepareFileSend, TheConfigurationsNameWinsOverTheFileName) {
  testkit::TempDir dir;
  AnyLogger logger(false);
  Project named = ProjectBuilder().name("Fleet A").build();
  auto xml = service()->build_xml(named);
  ASSERT_TRUE(xml);
  const auto path = dir.write("upload.xml", *xml);
  // The second value is the name taken from the file, "upload". It would be used if the
  // configuration had no name, but here "Fleet A" must replace it.
  auto result = jobs::prepare_file_send({path, "upload", logger.link, service(), {}, {}});
  ASSERT_TRUE(result) << result.error();
  const auto& plan = std::get<jr::ReadyToSend>(*result).plan;
  EXPECT_EQ(plan.name, "Fleet A");
  // The plan's bytes must equal a direct conversion of the file's text, so preparing the send adds
  // or loses nothing.
  EXPECT_EQ(plan.zvc, *service()->to_zvc(bytes_of(*xml)));
  EXPECT_TRUE(plan.project.has_value());
  EXPECT_EQ(plan.link, logger.link);
}

// A project can carry the original text of a configuration together with a list of what the editor
// could not take over. Unedited, that text is sent; after an edit it no longer matches the
// project, and the send is refused.
TEST(PrepareProjectSend, KeptTextWhileUneditedRefusedAfterAnEdit) {
  AnyLogger logger(false);
  Project kept = ProjectBuilder().name("Kept").build();
  auto xml = service()->build_xml(kept);
  ASSERT_TRUE(xml);
  Project p = ProjectBuilder().name("Editor").build();
  // The kept text belongs to a project named "Kept" while p is "Editor", so the bytes reveal which
  // of the two was sent.
  p.preserved_configuration = haldora_model::project::PreservedConfiguration{*xml, {"a module the editor lacks"}};
  auto unedited = jobs::prepare_project_send({p, service(), logger.link, "Editor", {}, {}, {}});
  ASSERT_TRUE(unedited) << unedited.error();
  EXPECT_EQ(std::get<jr::ReadyToSend>(*unedited).plan.zvc, *service()->to_zvc(bytes_of(*xml)));

  // A copy, because p with its valid text is still needed below. It is not marked as edited, so
  // the job does use the kept text and fails on it.
  Project broken = p;
  broken.preserved_configuration->text = "<nope/>";
  EXPECT_TRUE(failure(jobs::prepare_project_send({broken, service(), logger.link, "Editor", {}, {}, {}}))
                  .starts_with("Building the configuration failed: "));

  p.configuration_edited = 1;
  auto edited = jobs::prepare_project_send({p, service(), logger.link, "Editor", {}, {}, {}});
  // The "1 item(s)" is the single entry in the list given with the kept text.
  EXPECT_TRUE(failure(edited).starts_with("The configuration was not sent. This configuration has 1 item(s)"))
      << failure(edited);

  // The project is still marked as edited, so this shows that an edit by itself blocks nothing:
  // with no kept text, the configuration is built from the project.
  p.preserved_configuration.reset();
  auto plain = jobs::prepare_project_send({p, service(), logger.link, "Editor", {}, {}, {}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(std::get<jr::ReadyToSend>(*plain).plan.name, "Editor");
  EXPECT_FALSE(std::get<jr::ReadyToSend>(*plain).plan.zvc.empty());
}

// The schema check agrees with xmllint on what is a valid configuration.
TEST(PrepareFileSend, XmlValidationAgreesWithXmllint) {
  testkit::TempDir dir;
  auto xml = service()->build_xml(ProjectBuilder().build());
  ASSERT_TRUE(xml);
  std::string bad_uid = *xml;
  const std::size_t uid = bad_uid.find("UID=\"");
  ASSERT_NE(uid, std::string::npos);
  // The search text UID=" is 5 characters long, so the x lands just inside the quotes and a value
  // of 12, say, would become x12.
  bad_uid.insert(uid + 5, "x");
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"valid", *xml}, {"a UID that is no number", bad_uid}, {"other root", "<?xml version=\"1.0\"?><Other/>"}};
  const auto schema = testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd";
  for (const auto& [name, text] : inputs) {
    SCOPED_TRACE(name);
    const auto file = dir.write("in.xml", text);
    const std::string command = "xmllint --noout --schema '" + schema.string() + "' '" + file.string() + "' 2>/dev/null";
    // Zero means that xmllint ran and accepted the file. A missing xmllint gives a non-zero result
    // as well, which shows up as a mismatch on the valid input.
    const bool lint_ok = std::system(command.c_str()) == 0;
    EXPECT_EQ(service()->to_zvc(bytes_of(text)).has_value(), lint_ok);
  }
}

// ---- read-back ----------------------------------------------------------------

TEST(LoadFromLogger, NoneUnloadableAndLoaded) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "TCP" : "USB");
    {
      AnyLogger logger(network);
      EXPECT_EQ(failure(jobs::load_from_logger(logger.link, service())), "The logger has no configuration.");
    }
    {
      testkit::emu::EmuSetup setup;
      // Five bytes that do not decode. The logger does have a configuration here, so the error
      // must differ from the one for an empty logger.
      setup.config = {1, 2, 3, 4, 5};
      AnyLogger logger(network, setup);
      EXPECT_TRUE(failure(jobs::load_from_logger(logger.link, service()))
                      .starts_with("The logger configuration could not be read: "));
    }
    // Unplugging is a feature of the USB face, so this part runs in one of the two rounds.
    if (!network) {
      device_test::UsbLogger gone;
      gone.face.device()->unplug();
      EXPECT_TRUE(failure(jobs::load_from_logger(gone.link, service()))
                      .starts_with("Reading the logger configuration failed: "));
      // The read comes before any writing, so the save fails with the same text as the load, and
      // the relative path is not meant to be created.
      EXPECT_TRUE(jobs::save_logger_configuration("unused.zvc", gone.link)
                      .error()
                      .starts_with("Reading the logger configuration failed: "));
    }
    testkit::emu::EmuSetup setup;
    setup.config = built(ProjectBuilder().name("On logger").build());
    AnyLogger logger(network, setup);
    auto loaded = jobs::load_from_logger(logger.link, service());
    ASSERT_TRUE(loaded) << loaded.error();
    const Project& p = std::get<jr::LoggerConfigurationLoaded>(*loaded).project;
    // The loaded project came from a logger, so it is tied to no file on disk, and it starts out
    // unedited.
    EXPECT_FALSE(p.source_file.has_value());
    EXPECT_EQ(p.configuration_edited, 0);
    // The load leaves the project's name alone; everything else comes back.
    Project again = p;
    again.name = "On logger";
    // Building the project again must give the logger's bytes exactly, so a setting lost on
    // loading shows up even if no check names it.
    EXPECT_EQ(service()->build_zvc(again).value(), setup.config);
  }
}

// A configuration without a name of its own is named as the logger runs it:
// by the logs made with it, over either link; only with no such log does it
// stay a new project.
TEST(LoadFromLogger, AnUnnamedConfigurationTakesTheNameItRunsUnder) {
  const testkit::emu::Id16 running{7, 7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Differs from the running id from the first byte on; the elements not listed are zero.
  const testkit::emu::Id16 other{9, 9, 9, 9};
  const auto log_of = [](std::string name, testkit::emu::Id16 id) {
    testkit::emu::EmuLog log;
    log.name = std::move(name);
    log.config_id = id;
    return log;
  };
  struct Case {
    std::string what;
    std::string own_name;
    std::vector<testkit::emu::EmuLog> logs;
    std::string want;
  };
  // In the first case the matching log comes second, so taking the newest or first entry without
  // comparing ids would give "Other fleet" and fail.
  const std::vector<Case> cases = {
      {"a log made with it", "", {log_of("Other fleet", other), log_of("Fleet 7", running)}, "Fleet 7"},
      {"no log made with it", "", {log_of("Other fleet", other)}, Project{}.name},
      {"a name of its own wins", "Bench", {log_of("Fleet 7", running)}, "Bench"},
  };
  for (const bool network : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((network ? "TCP: " : "USB: ") + c.what);
      testkit::emu::EmuSetup setup;
      setup.config = built(ProjectBuilder().name(c.own_name).build());
      // The emulator is told which id it runs under, and this is what the ids in the logs are
      // matched against.
      setup.config_id = running;
      setup.partitions = {c.logs};
      AnyLogger logger(network, setup);
      auto loaded = jobs::load_from_logger(logger.link, service());
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_EQ(std::get<jr::LoggerConfigurationLoaded>(*loaded).project.name, c.want);
    }
  }
}

// Sorted because directory iteration has no defined order. Listing the whole folder is how the
// save test notices temporary files left behind.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

TEST(SaveLoggerConfiguration, WritesTheBytesOrLeavesEverythingAsItWas) {
  testkit::TempDir dir;
  {
    AnyLogger logger(false);
    // An empty read is an error of its own, so a save cannot replace a file with nothing.
    EXPECT_EQ(jobs::save_logger_configuration(dir.path() / "a.zvc", logger.link).error(),
              "The logger returned an empty configuration. Nothing was saved.");
  }
  testkit::emu::EmuSetup setup;
  setup.config = encode({gnss_fences(1)});
  AnyLogger logger(true, setup);
  // The parent folder does not exist and must not be created; the check below finds the temporary
  // folder still empty.
  const auto missing = dir.path() / "no folder" / "a.zvc";
  EXPECT_EQ(jobs::save_logger_configuration(missing, logger.link).error(),
            missing.string() + ": No such file or directory");
  EXPECT_TRUE(names_in(dir.path()).empty());

  const auto target = dir.write("a.zvc", "old");
  for (const auto step : {haldora::device::SaveStep::Create, haldora::device::SaveStep::Write,
                          haldora::device::SaveStep::Flush, haldora::device::SaveStep::Move}) {
    SCOPED_TRACE(static_cast<int>(step));
    // The hook is asked at each step and returns an errno value to fail it with, or 0 to let it go
    // on. Here EIO hits the chosen step, which the error text shows as "Input/output error".
    haldora::device::set_save_step_hook([step](haldora::device::SaveStep at) { return at == step ? EIO : 0; });
    const auto failed = jobs::save_logger_configuration(target, logger.link);
    // Cleared before the checks, since the hook is not tied to this call and would also act on
    // later saves.
    haldora::device::set_save_step_hook({});
    EXPECT_EQ(failed.error(), target.string() + ": Input/output error");
    EXPECT_EQ(testkit::TempDir::read(target), "old");
    // A single name in the folder means that the failed attempt removed whatever temporary file it
    // had made.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.zvc"});
  }
  // The old file is still there when the new bytes are flushed.
  std::string at_flush;
  haldora::device::set_save_step_hook([&](haldora::device::SaveStep at) {
    // Reads the target in the middle of the save. It must still hold "old", so the new bytes are
    // written elsewhere and take its place only in the later Move step.
    if (at == haldora::device::SaveStep::Flush) at_flush = testkit::TempDir::read(target);
    return 0;
  });
  const auto saved = jobs::save_logger_configuration(target, logger.link);
  haldora::device::set_save_step_hook({});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->message, "Logger configuration saved to " + target.string());
  EXPECT_EQ(at_flush, "old");
  EXPECT_EQ(bytes_of(testkit::TempDir::read(target)), setup.config);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.zvc"});
}

TEST(SaveLoggerConfiguration, TheFrameStartsTheSaveOnceItsDialogGaveAPath) {
  testkit::gui::FormHarness harness;
  haldora::app::App app;
  // The aliasing constructor with an empty owner gives a pointer that frees nothing. The harness
  // keeps owning the context, and being declared before app it is destroyed after it.
  app.context = std::shared_ptr<haldora::gui::GuiContext>(std::shared_ptr<void>{}, &harness.context());
  auto fake = std::make_shared<testkit::gui::FakeDialogs>();
  // Replaces the real file dialog for the whole process, which is why the last line of the test
  // takes it out again.
  haldora::file_picker::set_dialog_backend(fake);
  testkit::emu::EmuSetup setup;
  setup.config = encode({gnss_fences(1)});
  device_test::UsbLogger usb(setup);
  app.device.link = usb.link;
  testkit::TempDir dir;
  // Plays one save from start to end. The second argument is the running total of dialogs shown,
  // because the fake keeps the earlier ones: 1 for the first save, 2 for the second.
  const auto save_to = [&](const std::filesystem::path& path, std::size_t shown) {
    // Emptied first, otherwise the text left by the previous save would satisfy the wait below too
    // early.
    app.device.status_text = {};
    jobs::start_save_config_dialog(app);
    EXPECT_TRUE(fake->wait_shown(shown));
    fake->answer(std::vector<std::filesystem::path>{path});
    return device_test::run_until([&] { jobs::poll_save_config(app); }, [&] {
      // Dialog and job both being empty could also hold between the two stages, so the wait asks
      // for a status text as well.
      return app.device.save_config_dialog.empty() && app.device.save_config_job.empty() &&
             !app.device.status_text.empty();
    });
  };
  const auto target = dir.path() / "saved.zvc";
  ASSERT_TRUE(save_to(target, 1));
  EXPECT_EQ(fake->shown()[0].dialog.filters.at(0).extensions, std::vector<std::string>{"zvc"});
  EXPECT_EQ(app.device.status_text, "Logger configuration saved to " + target.string());
  EXPECT_EQ(bytes_of(testkit::TempDir::read(target)), setup.config);
  // Success is reported in the status text alone; the notice is kept for failures, as the second
  // save shows.
  EXPECT_FALSE(app.device.notice_message.has_value());

  const auto nowhere = dir.path() / "gone" / "saved.zvc";
  // The wait also ends for a failed save, so a failure has to set the status text and clear the
  // job just as a success does.
  ASSERT_TRUE(save_to(nowhere, 2));
  ASSERT_TRUE(app.device.notice_message.has_value());
  EXPECT_EQ(app.device.notice_message->text.str(), nowhere.string() + ": No such file or directory");
  haldora::file_picker::set_dialog_backend(nullptr);
}

TEST(LoadFromLogger, TheProjectWindowsBodyUsesTheProgramsService) {
  testkit::emu::EmuSetup setup;
  setup.config = built(ProjectBuilder().build());
  device_test::UsbLogger usb(setup);
  auto codec = std::make_shared<haldora::app::ProgramCodec>(service());
  auto body = jobs::logger_load_body(usb.link, codec);
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::project::JobMessage>();
  // The body runs on this thread and has sent its message by the time it returns, so a receive
  // that does not wait is enough.
  body(sender);
  auto message = receiver.try_recv();
  ASSERT_TRUE(message.has_value());
  ASSERT_TRUE(std::holds_alternative<haldora::project::ProjectJobResult>(*message));
  EXPECT_TRUE(std::holds_alternative<jr::LoggerConfigurationLoaded>(std::get<haldora::project::ProjectJobResult>(*message)));
  // Without the program's service there is nothing to load with.
  auto without = jobs::logger_load_body(usb.link, nullptr);
  without(sender);
  auto refused = receiver.try_recv();
  ASSERT_TRUE(refused.has_value());
  // The refusal arrives as a plain string rather than as a job result, so the receiver must handle
  // both kinds of message.
  EXPECT_EQ(std::get<std::string>(*refused), std::string(haldora::project::kSchemaMissing));
}

}  // namespace device_transfer_test
