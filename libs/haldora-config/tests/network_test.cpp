/*
 * Checks both directions of the network settings: build::network_blocks turns a project's FTP, S3,
 * mobile and Wi-Fi settings into configuration blocks, and load_network_settings reads such blocks
 * back into a project. The build tests fill a Project from the sample accounts, run it through
 * Step, and inspect the slots of the build context as well as the project, because the step writes
 * some values back into it. The load tests go the other way, from hand-made blocks, some holding
 * values of the wrong kind. The last test joins both by building, loading and building again, and
 * another has a Python script open the sealed texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <testkit/config_build.hpp>
#include <testkit/python.hpp>
#include <testkit/temp_dir.hpp>

#include "haldora_config/build.hpp"
#include "haldora_config/build/network.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/load/network.hpp"
#include "haldora_config/rx.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "zvd/zvd.hpp"

#include "block_checks.hpp"

namespace {

namespace b = zvd::blocks;
namespace build = haldora_config::build;
namespace load = haldora_config::load;
namespace nk = build::kind;
using b::PropValue;
using haldora_model::accounts::CloudAccount;
using haldora_model::accounts::FtpAccount;
using haldora_model::accounts::IpAddress;
using haldora_model::accounts::MobileAccount;
using haldora_model::project::Project;
using testkit::config_build::ProjectBuilder;
using namespace haldora_config::error;

using block_checks::text;

// 32 hex digits, so 16 bytes when read as hex. A key text may also be a pass phrase; the tests use
// both forms.
constexpr std::string_view kHexKey = "00112233445566778899aabbccddeeff";

// The three times are in seconds, while the block holds milliseconds. No AES key is set here, so
// the password is written in plain text unless a test adds a key. A changed value must also be
// changed in the tests that compare against it.
FtpAccount ftp_account() {
  FtpAccount ftp;
  ftp.label = "Depot";
  ftp.server_ip = "10.0.0.7";
  ftp.server_name = "ftp.example.org";
  ftp.user = "logger";
  ftp.password = "hunter22";
  ftp.status_send_time = 30;
  ftp.configuration_check_time = 600;
  ftp.firmware_check_time = 3600;
  ftp.port = 21;
  ftp.connection_option = 1;
  ftp.type = 1;
  ftp.automatic_firmware_update = 1;
  return ftp;
}

// The endpoint has a scheme and capitals on purpose: for S3 type 0 the build must reduce it to
// "s3.example.com", and for types 1 and 2 it must leave it alone. An endpoint already in the short
// form would make the two cases look the same.
CloudAccount cloud_account() {
  CloudAccount cloud;
  cloud.enabled = 1;
  cloud.endpoint = "HTTPS://S3.Example.COM";
  cloud.bucket = "fleet";
  cloud.region = "eu-central-1";
  cloud.access_key = "AKIDEXAMPLE";
  cloud.secret_key = "wJiejBTlvKCXP/J8GAMUQ";
  cloud.port = 443;
  cloud.connection_type = 1;
  return cloud;
}

// The restart time-out is in minutes, so 1 becomes 60000 ms in the block. Time source 2 is the one
// for which the NTP server is written; with source 1 the block gets an empty server. use_pin is
// left for the tests to set.
MobileAccount mobile_account() {
  MobileAccount mobile;
  mobile.apn = "internet.example";
  mobile.user = "m";
  mobile.password = "mpass";
  mobile.pin = "1234";
  mobile.ntp_server = "pool.ntp.example";
  mobile.no_communication_restart_timeout = 1;
  mobile.use_apn = 1;
  mobile.real_time_source = 2;
  return mobile;
}

// Sets the length and the first four bytes and leaves the rest as IpAddress initialises them, so a
// whole-object comparison with a loaded address works.
IpAddress v4(std::uint8_t a, std::uint8_t b_, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.length = 4;
  ip.bytes[0] = a, ip.bytes[1] = b_, ip.bytes[2] = c, ip.bytes[3] = d;
  return ip;
}

// Runs the network step on a fresh context; the context keeps the slots.
struct Step {
  block_checks::Assembly assembly;
  // Kept instead of asserted here, so that a test can also expect a refusal and look into the
  // error.
  build::Result<> result;
  // Takes the project by mutable reference because the step changes it, for example the S3
  // endpoint, the Wi-Fi storage type and an unused PIN. Running a second Step on the same project
  // therefore starts from the changed values.
  Step(Project& project, bool compat = false) : assembly(compat) {
    // The config block has to be there before the step runs, since the NTP server and its size are
    // written into it and not into the mobile block.
    assembly.context.config_block = haldora_config::rx::new_block(b::kConfigKind, 8, 0);
    result = build::network_blocks(assembly.context, project);
  }
  build::BuildContext& context() { return assembly.context; }
};

// Gives the UIDs in the fixed order FTP, mobile, S3, Wi-Fi, with 0 for an empty slot. This is not
// the order in which the UIDs are handed out.
std::vector<std::uint16_t> slot_uids(build::BuildContext& context) {
  std::vector<std::uint16_t> uids;
  for (auto* slot : {&context.ftp, &context.mobile, &context.s3, &context.wifi}) uids.push_back(*slot ? (*slot)->uid : 0);
  return uids;
}

TEST(NetworkBlocks, BothPassesKeepTheS3PassMobileAndWifi) {
  Project project = ProjectBuilder().build();
  auto& g = project.general;
  // With S3 enabled as well, both storage kinds are in use, and the step makes mobile and Wi-Fi
  // blocks once for each. The slots keep the later pair, which is why UIDs 3 and 4 vanish from the
  // result.
  g.use_ftp = g.use_mobile = g.use_wifi = 1;
  g.ftp = ftp_account();
  g.mobile = mobile_account();
  g.cloud = cloud_account();
  Step step(project);
  ASSERT_TRUE(step.result) << step.result.error().text();
  // FTP 2, mobile 3, Wi-Fi 4 in the first pass; mobile 5, Wi-Fi 6, S3 7.
  EXPECT_EQ(slot_uids(step.context()), (std::vector<std::uint16_t>{2, 5, 7, 6}));
  // Storage type 1 marks the Wi-Fi block of the S3 pass; an FTP pass would have left 0.
  EXPECT_EQ(b::get_u64(step.context().wifi->props, "RemoteStorageType"), 1u);
  EXPECT_EQ(g.wifi.storage_type, 1);
  // The network blocks stay in their own slots and not in the general list. These checks must come
  // before the context is moved into finish_config.
  EXPECT_TRUE(step.context().blocks.empty());
  // The replaced first-pass UIDs are used by no block at all.
  const build::Result<b::ZvdConfig> finished = build::finish_config(std::move(step.assembly.context));
  ASSERT_TRUE(finished);
  // Index 0 is the answer for a UID that belongs to no block.
  for (std::uint16_t uid : {3, 4}) EXPECT_EQ(finished->uid_index(uid), 0u);
}

// Mobile and Wi-Fi blocks are made only to carry a remote storage: without FTP or S3, switching
// them on yields no block at all.
TEST(NetworkBlocks, SwitchesDecideWhichBlocksAreMade) {
  struct Row {
    const char* name;
    bool ftp, s3, mobile, wifi;
    std::vector<bool> slots;  // ftp, mobile, s3, wifi
    std::uint8_t wifi_storage;
  };
  const Row rows[] = {
      {"only Wi-Fi", false, false, false, true, {false, false, false, false}, 0},
      {"only mobile", false, false, true, false, {false, false, false, false}, 0},
      {"FTP over Wi-Fi", true, false, false, true, {true, false, false, true}, 0},
      {"S3 over mobile", false, true, true, false, {false, true, true, false}, 0},
      {"S3 over Wi-Fi", false, true, false, true, {false, false, true, true}, 1},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    auto& g = project.general;
    g.use_ftp = row.ftp;
    g.use_mobile = row.mobile;
    g.use_wifi = row.wifi;
    g.ftp = ftp_account();
    g.mobile = mobile_account();
    g.cloud.enabled = row.s3;
    // Starts at 1 so that the rows expecting 0 prove that the step wrote the value, and did not
    // merely leave a default.
    g.wifi.storage_type = 1;
    Step step(project);
    ASSERT_TRUE(step.result) << row.name;
    const auto& c = step.context();
    EXPECT_EQ((std::vector<bool>{c.ftp.has_value(), c.mobile.has_value(), c.s3.has_value(), c.wifi.has_value()}),
              row.slots)
        << row.name;
    if (c.wifi) {
      EXPECT_EQ(b::get_u64(c.wifi->props, "RemoteStorageType"), row.wifi_storage) << row.name;
    }
    // Tests the switch and not the slot: in the "only Wi-Fi" row no block exists, yet the
    // project's storage type must still be reset from 1 to 0.
    if (row.wifi) {
      EXPECT_EQ(g.wifi.storage_type, row.wifi_storage) << row.name;
    }
  }
}

// "EncryptPass" follows from the key and the text, not from the project's flag alone. With a key
// it is set, even for an empty password. With a blank key it is set only if the flag is on and the
// text really is sealed, so a plain password is never announced as encrypted.
TEST(NetworkBlocks, FtpBlockValuesAndSealing) {
  struct Row {
    const char* name;
    std::string password;
    std::string key;
    std::uint8_t encrypted_flag;
    // False also for a text that was sealed beforehand: it must reach the block unchanged, since
    // sealing it twice would leave the reader with a sealed text after decryption.
    bool expect_sealed;  // "Pass" differs from the password and opens with the key
    bool encrypt_pass;
  };
  // Sealed once up front, because the rows need the same text both as input and as the expected
  // output.
  const std::string already = *haldora_model::aes_gcm::seal_unless_sealed("hunter22", kHexKey);
  const Row rows[] = {
      {"sealed with a hex key", "hunter22", std::string(kHexKey), 0, true, true},
      {"sealed with a pass phrase", "hunter22", "correct horse", 0, true, true},
      {"already sealed", already, std::string(kHexKey), 0, false, true},
      {"empty password", "", std::string(kHexKey), 0, false, true},
      {"blank key", "hunter22", "  \t", 0, false, false},
      {"blank key, sealed text and flag", already, "", 1, false, true},
      {"blank key, plain text and flag", "hunter22", "", 1, false, false},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    project.general.use_ftp = 1;
    project.general.ftp = ftp_account();
    project.general.ftp->password = row.password;
    project.general.ftp->aes_key = row.key;
    project.general.ftp->encrypted_password = row.encrypted_flag;
    Step step(project);
    ASSERT_TRUE(step.result) << row.name << ": " << step.result.error().text();
    const b::ConfigBlock& ftp = *step.context().ftp;
    const std::string written = text(ftp, "Pass");
    // The size counts the text as written, so for a sealed password it is the length of the sealed
    // text and not of the secret.
    EXPECT_EQ(b::get_u64(ftp.props, "PassSize"), written.size()) << row.name;
    EXPECT_EQ(b::get_u64(ftp.props, "EncryptPass") != 0, row.encrypt_pass) << row.name;
    if (row.expect_sealed) {
      EXPECT_NE(written, row.password) << row.name;
      // Sealing uses a fresh nonce, so the sealed text can't be compared with a fixed string. It
      // is opened with the key derived from the same key text instead.
      auto key = haldora_model::aes_gcm::key_from_text(row.key);
      ASSERT_TRUE(key);
      EXPECT_EQ(haldora_model::aes_gcm::decrypt(written, *key).value_or("<no>"), row.password) << row.name;
    } else {
      EXPECT_EQ(written, row.password) << row.name;
    }
  }

  Project project = ProjectBuilder().build();
  project.general.use_ftp = 1;
  project.general.ftp = ftp_account();
  Step step(project);
  const b::ConfigBlock& ftp = *step.context().ftp;
  // Seconds times 1000: 30 becomes 30000, 600 becomes 600000 and 3600 becomes 3600000.
  EXPECT_EQ(b::get_u64(ftp.props, "StatusSendTime"), 30000u);
  EXPECT_EQ(b::get_u64(ftp.props, "ConfigurationCheckTime"), 600000u);
  EXPECT_EQ(b::get_u64(ftp.props, "FirmwareCheckTime"), 3600000u);
  EXPECT_EQ(b::get_u64(ftp.props, "UploadResume"), 0u);
  EXPECT_EQ(text(ftp, "Name"), "Depot");
  EXPECT_EQ(text(ftp, "ServerIP"), "10.0.0.7");
  EXPECT_EQ(b::get_u64(ftp.props, "ServerName_IP_Connection_Option"), 1u);
}

// Type 0 has its endpoint cut down to the lower-case host; types 1 and 2 keep it as typed. The
// last row shows that the encrypt flag is dropped when there is no key and the secret is plain.
TEST(NetworkBlocks, S3EndpointSecretAndEncryptFlag) {
  struct Row {
    const char* name;
    std::uint8_t type;
    std::string key;
    std::uint8_t encrypt_flag;
    const char* endpoint;
    bool sealed;
    bool encrypt_pass;
  };
  const Row rows[] = {
      {"AWS, plain", 0, "", 0, "s3.example.com", false, false},
      {"compatible keeps the endpoint", 1, "", 0, "HTTPS://S3.Example.COM", false, false},
      {"sealed under a key", 0, std::string(kHexKey), 0, "s3.example.com", true, true},
      {"flag without a key, plain secret", 2, "", 1, "HTTPS://S3.Example.COM", false, false},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    // No mobile or Wi-Fi is switched on here: an enabled cloud account is enough for the S3 block.
    project.general.cloud = cloud_account();
    project.general.cloud.s3_type = row.type;
    project.general.cloud.aes_key = row.key;
    project.general.cloud.encrypt_pass = row.encrypt_flag;
    Step step(project);
    ASSERT_TRUE(step.result) << row.name;
    const b::ConfigBlock& s3 = *step.context().s3;
    EXPECT_EQ(text(s3, "EndPoint"), row.endpoint) << row.name;
    EXPECT_EQ(project.general.cloud.endpoint, row.endpoint) << row.name;  // written back
    // A secret that differs from the plain one counts as sealed. That it opens again is checked in
    // the Python test.
    EXPECT_EQ(text(s3, "SecretKey") != "wJiejBTlvKCXP/J8GAMUQ", row.sealed) << row.name;
    EXPECT_EQ(b::get_u64(s3.props, "EncryptPass") != 0, row.encrypt_pass) << row.name;
    EXPECT_EQ(b::get_u64(s3.props, "ConnectionPort"), 443u);
    EXPECT_EQ(b::get_u64(s3.props, "S3Type"), row.type);
  }
}

TEST(NetworkBlocks, MobileAndWifiValues) {
  Project project = ProjectBuilder().build();
  auto& g = project.general;
  g.use_ftp = g.use_mobile = g.use_wifi = 1;
  g.ftp = ftp_account();
  g.mobile = mobile_account();
  // Even with the PIN in use, the block gets an empty PIN of size 0; the switch decides only
  // whether the project keeps its PIN.
  g.mobile->use_pin = 1;
  g.wifi.name = "yard";
  g.wifi.psk = "wifipsk";
  g.wifi.timeout = 3;
  g.wifi.static_ip.length = 16;  // IPv6
  g.wifi.static_ip.bytes[15] = 1;
  g.wifi.gateway = v4(192, 168, 1, 1);
  Step step(project);
  ASSERT_TRUE(step.result);
  const b::ConfigBlock& mobile = *step.context().mobile;
  EXPECT_EQ(b::get_u64(mobile.props, "PinSize"), 0u);
  EXPECT_EQ(text(mobile, "PIN"), "");
  EXPECT_EQ(text(mobile, "Pass"), "mpass");  // as stored: the logger reads it
  EXPECT_EQ(b::get_u64(mobile.props, "NoCommunicationRestartTimeOut"), 60000u);
  // "UsePIN" rides with the extra properties, false, never in the stream.
  EXPECT_FALSE(b::find_prop(mobile.props, "UsePIN"));
  ASSERT_TRUE(b::find_prop(mobile.extra, "UsePIN"));
  EXPECT_EQ(b::get_u64(mobile.extra, "UsePIN"), 0u);
  EXPECT_EQ(g.mobile->pin, "1234");  // a used PIN stays in the project
  EXPECT_EQ(text(step.context().config_block, "NTPServer"), "pool.ntp.example");
  // The length of "pool.ntp.example" without a terminator.
  EXPECT_EQ(b::get_u64(step.context().config_block.props, "NTPServerSize"), 16u);

  const b::ConfigBlock& wifi = *step.context().wifi;
  EXPECT_EQ(text(wifi, "Name"), "yard");
  // The SSID was not set and is not filled in from the name.
  EXPECT_EQ(text(wifi, "SSID"), "");
  EXPECT_EQ(text(wifi, "PSK"), "wifipsk");
  EXPECT_EQ(*b::get_value(wifi.props, "StaticIP"), PropValue::ipv4({0, 0, 0, 0}));
  EXPECT_EQ(*b::get_value(wifi.props, "Gateway"), PropValue::ipv4({192, 168, 1, 1}));
  // 3 minutes times 60000.
  EXPECT_EQ(b::get_u64(wifi.props, "NoCommunicationRestartTimeOut"), 180000u);

  // Another time source writes an empty NTP server; an unused PIN leaves
  // the project.
  g.mobile->real_time_source = 1;
  g.mobile->use_pin = 0;
  // A new Step gives a fresh config block, so an empty NTP server here can't be a leftover of the
  // first run.
  Step again(project);
  ASSERT_TRUE(again.result);
  EXPECT_EQ(text(again.context().config_block, "NTPServer"), "");
  EXPECT_EQ(b::get_u64(again.context().config_block.props, "NTPServerSize"), 0u);
  EXPECT_EQ(g.mobile->pin, "");
}

// Values are checked after conversion to the stored unit. 4294968 s gives 4294968000 ms, just
// above the 32-bit maximum of 4294967295, and 71583 min gives 4294980000 ms. A value that doesn't
// fit must end the build with a Limit error naming the property, not wrap round. The 200-character
// password would fit in 255 by itself; its sealed form is longer and does not.
TEST(NetworkBlocks, ValuesTheConfigurationCannotHoldAreRefused) {
  struct Row {
    const char* name;
    std::function<void(Project&)> change;
    bool compat;
    const char* property;
  };
  const Row rows[] = {
      {"interval past 32 bits", [](Project& p) { p.general.ftp->status_send_time = 4294968; }, false, "StatusSendTime"},
      {"restart time-out in the older mode", [](Project& p) { p.general.mobile->no_communication_restart_timeout = 71583; },
       true, "NoCommunicationRestartTimeOut"},
      {"sealed password past 255", [](Project& p) {
         p.general.ftp->password = std::string(200, 'p');
         p.general.ftp->aes_key = std::string(kHexKey);
       }, false, "PassSize"},
      {"port past 16 bits", [](Project& p) { p.general.cloud.port = 70000; }, false, "ConnectionPort"},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    auto& g = project.general;
    g.use_ftp = g.use_mobile = 1;
    g.ftp = ftp_account();
    g.mobile = mobile_account();
    g.cloud = cloud_account();
    // Runs after the sample accounts are filled in, since the changes dereference the optional FTP
    // and mobile accounts and would otherwise be overwritten.
    row.change(project);
    Step step(project, row.compat);
    ASSERT_FALSE(step.result) << row.name;
    // The error is a variant; get_if gives null for another alternative, which the next check
    // reports with the error's text.
    const auto* limit = std::get_if<Limit>(&step.result.error().value());
    ASSERT_NE(limit, nullptr) << row.name << ": " << step.result.error().text();
    EXPECT_THAT(limit->value, testing::HasSubstr(row.property)) << row.name;
    // No secret in the error's text.
    EXPECT_THAT(step.result.error().text(), testing::Not(testing::HasSubstr("ppppp"))) << row.name;
  }
  // Restart 71582 minutes still fits.
  Project project = ProjectBuilder().build();
  project.general.use_ftp = project.general.use_mobile = 1;
  project.general.ftp = ftp_account();
  project.general.mobile = mobile_account();
  project.general.mobile->no_communication_restart_timeout = 71582;
  Step step(project, true);
  ASSERT_TRUE(step.result);
  // 4294920000, which still fits in 32 bits, so the unsigned product does not wrap.
  EXPECT_EQ(b::get_u64(step.context().mobile->props, "NoCommunicationRestartTimeOut"), 71582u * 60000u);
}

// Proves that sealed texts are compatible in both directions: the script opens what the build
// sealed, and the build recognises and keeps what the script sealed.
TEST(NetworkBlocks, PythonOpensWhatWeSealAndWeKeepWhatPythonSealed) {
  testkit::TempDir dir;
  const auto script = testkit::source_dir() / "libs/haldora-config/tests/open_sealed.py";
  // Sealed by Python under the pass phrase: written unchanged.
  const auto python_sealed = testkit::run_python(script, {"--seal", "harbour lights", "from python"});
  ASSERT_EQ(python_sealed.status, 0) << python_sealed.output;
  // Takes the first line without its line break, which would otherwise become part of the
  // password.
  const std::string foreign = python_sealed.output.substr(0, python_sealed.output.find('\n'));

  // One line per sealed text: the key text, a tab, the sealed text. The script gets the key text
  // and not the derived key, so deriving a key from a pass phrase is tested too.
  std::ofstream lines(dir / "sealed.tsv");
  std::vector<std::string> expected;
  for (const auto& [secret, key] : std::vector<std::pair<std::string, std::string>>{
           {"hunter22", std::string(kHexKey)}, {"ünïcode secret", "harbour lights"}, {foreign, "harbour lights"}}) {
    Project project = ProjectBuilder().build();
    project.general.use_ftp = 1;
    project.general.ftp = ftp_account();
    project.general.ftp->password = secret;
    project.general.ftp->aes_key = key;
    project.general.cloud = cloud_account();
    project.general.cloud.secret_key = secret;
    project.general.cloud.aes_key = key;
    Step step(project);
    ASSERT_TRUE(step.result);
    if (secret == foreign) {
      EXPECT_EQ(text(*step.context().ftp, "Pass"), foreign);
      EXPECT_EQ(text(*step.context().s3, "SecretKey"), foreign);
      // The script is to print the inner secret, not the sealed text passed in. Each round adds
      // two entries, FTP then S3, in the order in which the lines are written below.
      expected.insert(expected.end(), {"from python", "from python"});
    } else {
      expected.insert(expected.end(), {secret, secret});
    }
    lines << key << '\t' << text(*step.context().ftp, "Pass") << '\n';
    lines << key << '\t' << text(*step.context().s3, "SecretKey") << '\n';
  }
  // Flushes the file before the script reads it; without this, lines could still sit in the
  // stream's buffer.
  lines.close();
  const auto opened = testkit::run_python(script, {(dir / "sealed.tsv").string()});
  ASSERT_EQ(opened.status, 0) << opened.output;
  std::string want;
  for (const auto& e : expected) want += e + '\n';
  EXPECT_EQ(opened.output, want);
}

// ---------------------------------------------------------------------------
// Loading

b::ZvdConfig config_with(std::initializer_list<b::ConfigBlock> network) {
  b::ZvdConfig config;
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value.
  for (const auto& block : network) EXPECT_TRUE(config.add_block(block));
  return config;
}

// Starts from the properties that the kind has at this version and overwrites the named ones. A
// name missing from that version fails the test instead of adding a property.
b::ConfigBlock block_of(std::uint16_t kind, std::uint16_t version, std::uint16_t uid,
                        std::initializer_list<std::pair<std::string_view, PropValue>> values) {
  b::ConfigBlock block = haldora_config::rx::new_block(kind, version, uid);
  for (const auto& [name, value] : values) {
    const auto at = b::find_prop(block.props, name);
    EXPECT_TRUE(at) << name;
    // The kind is deliberately not checked: the loader tests store a number in "Pass" and a text
    // in "StaticIP" to see how the loader copes.
    if (at) block.props[*at].value = value;  // as stored, whatever its kind
  }
  return block;
}

// Without network blocks the loader must leave existing settings alone, and not clear them or turn
// the switches off.
TEST(LoadNetwork, NothingToLoadChangesNothing) {
  Project project = ProjectBuilder().build();
  project.general.use_ftp = 1;
  project.general.ftp = ftp_account();
  const Project before = project;
  load::network::load_network_settings(config_with({}), project);
  EXPECT_EQ(project.general, before.general);
}

// A stored name becomes the label. If it is empty, the connection option chooses the substitute: 1
// takes the server IP, 0 the server name. The last row has option 0 and no server name, so the
// label stays empty although an IP is stored.
TEST(LoadNetwork, FtpFields) {
  struct Row {
    const char* name;
    const char* label_name;
    std::uint8_t option;
    const char* server_name;
    const char* label;
  };
  const Row rows[] = {
      {"named", "Depot", 1, "ftp.example.org", "Depot"},
      {"by IP", "", 1, "ftp.example.org", "10.0.0.7"},
      {"by name", "", 0, "ftp.example.org", "ftp.example.org"},
      {"nothing", "", 0, "", ""},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    load::network::load_network_settings(
        config_with({block_of(nk::kFtp, 5, 2,
                              {{"Name", PropValue::text(row.label_name)},
                               {"ServerIP", PropValue::text("10.0.0.7")},
                               {"ServerName", PropValue::text(row.server_name)},
                               {"ServerName_IP_Connection_Option", PropValue::u8(row.option)},
                               {"StatusSendTime", PropValue::u32(1500)},
                               {"Port", PropValue::u32(70000)},
                               {"UploadResume", PropValue::boolean(true)},
                               {"Pass", PropValue::u32(7)}})}),
        project);
    ASSERT_TRUE(project.general.ftp) << row.name;
    const FtpAccount& ftp = *project.general.ftp;
    EXPECT_EQ(ftp.label, row.label) << row.name;
    // 1500 ms divided by 1000, with the remainder dropped.
    EXPECT_EQ(ftp.status_send_time, 1u) << row.name;
    // Loading is more lenient than building: the build refuses a port of 70000, while the loader
    // keeps 70000 - 65536 = 4464.
    EXPECT_EQ(ftp.port, 4464) << row.name;  // the low 16 bits of 70000
    EXPECT_EQ(ftp.resume_supported, 1) << row.name;
    EXPECT_EQ(ftp.password, "") << row.name;  // a number is no text
    EXPECT_EQ(ftp.aes_key, "") << row.name;
    EXPECT_EQ(project.general.use_ftp, 1) << row.name;
  }
}

// An unknown type such as 3 is loaded as 0, and its endpoint is then shortened like any other of
// type 0. A boolean true counts as 1. The encryption choice is locked when the block is encrypted
// and the loaded type is 0 or 1; type 2 stays unlocked even when encrypted.
TEST(LoadNetwork, S3TypesEndpointsAndFlags) {
  struct Row {
    const char* name;
    PropValue type;
    std::uint8_t encrypt;
    std::uint8_t loaded_type;
    const char* endpoint;
    std::uint8_t lock;
  };
  const Row rows[] = {
      {"AWS", PropValue::u8(0), 0, 0, "s3.example.com", 0},
      {"compatible", PropValue::u8(1), 1, 1, "HTTPS://S3.Example.COM", 1},
      {"GCS", PropValue::u8(2), 1, 2, "HTTPS://S3.Example.COM", 0},
      {"unknown 3", PropValue::u32(3), 1, 0, "s3.example.com", 1},
      {"flag true", PropValue::boolean(true), 0, 1, "HTTPS://S3.Example.COM", 0},
  };
  for (const Row& row : rows) {
    Project project = ProjectBuilder().build();
    project.general.use_ftp = 0;
    load::network::load_network_settings(
        config_with({block_of(nk::kS3, 3, 2,
                              {{"S3Type", row.type},
                               {"EndPoint", PropValue::text("HTTPS://S3.Example.COM")},
                               {"Bucket", PropValue::text("fleet")},
                               {"EncryptPass", PropValue::boolean(row.encrypt != 0)}})}),
        project);
    const CloudAccount& cloud = project.general.cloud;
    EXPECT_EQ(cloud.s3_type, row.loaded_type) << row.name;
    EXPECT_EQ(cloud.endpoint, row.endpoint) << row.name;
    EXPECT_EQ(cloud.lock_encryption_selection, row.lock) << row.name;
    EXPECT_EQ(cloud.encrypt_pass, row.encrypt) << row.name;
    EXPECT_EQ(cloud.enabled, 1) << row.name;
    EXPECT_EQ(cloud.upload_logs, 1) << row.name;
    // The label is taken from the bucket.
    EXPECT_EQ(cloud.label, "fleet") << row.name;
    // An S3 block by itself must not switch FTP on.
    EXPECT_EQ(project.general.use_ftp, 0) << row.name;
  }
}

TEST(LoadNetwork, MobileAndWifi) {
  Project project = ProjectBuilder().build();
  b::ZvdConfig config = config_with(
      {block_of(nk::kMobile, 1, 2,
                {{"NoCommunicationRestartTimeOut", PropValue::u32(59999)}, {"PIN", PropValue::text("9999")}}),
       block_of(nk::kWifi, 1, 3,
                {{"StaticIP", PropValue::text("10.0.0.1")},
                 {"Gateway", PropValue::ipv4({192, 168, 0, 1})},
                 {"RemoteStorageType", PropValue::u8(2)},
                 {"NoCommunicationRestartTimeOut", PropValue::u32(60000)}})});
  load::network::load_network_settings(config, project);
  ASSERT_TRUE(project.general.mobile);
  const MobileAccount& mobile = *project.general.mobile;
  EXPECT_EQ(mobile.label, "Mobile Config 1");
  EXPECT_EQ(mobile.apn, "");
  // The PIN stored in the block is ignored, and use_pin stays off with it.
  EXPECT_EQ(mobile.pin, "");
  EXPECT_EQ(mobile.use_pin, 0);
  EXPECT_EQ(mobile.no_communication_restart_timeout, 0u);
  EXPECT_EQ(mobile.ntp_server, "");
  EXPECT_EQ(project.general.use_mobile, 1);
  const auto& wifi = project.general.wifi;
  EXPECT_EQ(wifi.static_ip, v4(0, 0, 0, 0));
  EXPECT_EQ(wifi.gateway, v4(192, 168, 0, 1));
  // Stored storage type 2 is not carried over; it falls back to 0.
  EXPECT_EQ(wifi.storage_type, 0);
  EXPECT_EQ(wifi.timeout, 1u);
  // The optional is set and holds an empty string, which is not equal to an unset one.
  EXPECT_EQ(wifi.name, std::optional<std::string>(""));
  EXPECT_EQ(wifi.ntp_server, std::optional<std::string>(""));
  EXPECT_EQ(project.general.use_wifi, 1);
}

// Built, loaded and built again: the same network blocks, apart from what
// a configuration does not carry (key texts, labels, the PIN).
TEST(NetworkRoundTrip, BuildLoadBuild) {
  Project project = ProjectBuilder().build();
  auto& g = project.general;
  g.use_ftp = g.use_mobile = g.use_wifi = 1;
  g.ftp = ftp_account();
  g.ftp->aes_key = std::string(kHexKey);
  g.mobile = mobile_account();
  g.cloud = cloud_account();
  g.cloud.aes_key = "a pass phrase";
  g.wifi.ssid = "yard";
  g.wifi.static_ip = v4(10, 1, 2, 3);
  const testkit::config_build::FixedRandom random;
  auto first = build::build_zvc_bytes(project, false, {}, random.source());
  ASSERT_TRUE(first) << first.error().text();

  Project loaded = ProjectBuilder().build();
  auto summary = load::load_project(block_checks::schema(), false, loaded, *first, false);
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_EQ(loaded.general.use_ftp, 1);
  // The key is not part of the configuration, so the loaded password remains sealed and the flag
  // is what tells a later build that it is.
  EXPECT_EQ(loaded.general.ftp->aes_key, "");
  EXPECT_EQ(loaded.general.ftp->encrypted_password, 1);
  EXPECT_EQ(loaded.general.ftp->label, "Depot");
  EXPECT_EQ(loaded.general.cloud.encrypt_pass, 1);
  EXPECT_EQ(loaded.general.mobile->ntp_server, "pool.ntp.example");
  // The server was set only in the mobile account, yet both accounts get it on loading.
  EXPECT_EQ(loaded.general.wifi.ntp_server, std::optional<std::string>("pool.ntp.example"));
  EXPECT_EQ(loaded.general.wifi.static_ip, v4(10, 1, 2, 3));
  EXPECT_EQ(loaded.general.wifi.storage_type, 1);

  // Built again from the loaded project: the sealed texts stay as they are
  // (no key), and the encrypted flags come back from the stored values.
  Project again = loaded;
  auto again_config = build::assemble_blocks(again, {}, false, false, random.source());
  ASSERT_TRUE(again_config);
  Project original = project;
  auto first_config = build::assemble_blocks(original, {}, false, false, random.source());
  ASSERT_TRUE(first_config);
  // Pointers to members let one loop body compare the four optional slots.
  for (auto slot : {&b::ZvdConfig::ftp, &b::ZvdConfig::mobile, &b::ZvdConfig::s3, &b::ZvdConfig::wifi}) {
    ASSERT_TRUE((*first_config.*slot).has_value());
    ASSERT_TRUE((*again_config.*slot).has_value());
    const auto& a = (*first_config.*slot)->props;
    const auto& c = (*again_config.*slot)->props;
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(a.size(), c.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // A fresh nonce seals anew in the first build; the rebuild keeps the
      // first build's text. Both open to the same secret.
      if (a[i].name == "Pass" || a[i].name == "SecretKey") continue;
      EXPECT_EQ(a[i].value, c[i].value) << (*first_config.*slot)->kind << " " << a[i].name;
    }
  }
  // With no key and the flag set, the rebuild must pass the sealed text through untouched.
  EXPECT_EQ(text(*again_config->ftp, "Pass"), loaded.general.ftp->password);
  auto key = haldora_model::aes_gcm::key_from_text(kHexKey);
  ASSERT_TRUE(key);
  // The original key still opens the text after the trip through the file, so neither writing nor
  // loading altered it.
  EXPECT_EQ(haldora_model::aes_gcm::decrypt(loaded.general.ftp->password, *key).value_or("<no>"), "hunter22");
  EXPECT_EQ(text(*again_config->s3, "SecretKey"), loaded.general.cloud.secret_key);
  EXPECT_EQ(b::get_bytes(again_config->config_block.props, "NTPServer"), std::optional<std::string_view>("pool.ntp.example"));
}

}  // namespace
