// The Cloud Settings editor: the storage, FTP and mobile forms' rules and
// checks, and whole frames of the editor over a store (pages, page
// requests, the working copy's life, delete, import hand-over, saving).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "editors/cloud/account_files.hpp"
#include "editors/cloud/look/accounts/combo_options.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "editors/cloud/look/accounts/forms.hpp"
#include "editors/cloud/look/accounts/state.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/file_picker.hpp"
#include "haldora_model/accounts/store.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace cloud_settings_editor_test {

namespace acc = haldora::editors::cloud::look::accounts;
namespace look = haldora::editors::cloud::look;
namespace cloud = haldora::editors::cloud;
namespace designer = haldora::editors::designer;
namespace model = haldora_model::accounts;
using haldora::gui::DrawArea;
using model::CloudAccount;
using model::FtpAccount;
using model::MobileAccount;

// The script takes a mode word, "regions" or "ipv4", and the path of a text file with one item per
// line. Its output is matched to the items by position, so both sides have to keep the same order.
std::filesystem::path check_script() { return std::filesystem::path(HALDORA_TEST_DIR) / "cloud_settings_check.py"; }

// ---- storage account ---------------------------------------------------------

CloudAccount aws_account() {
  // A complete storage account that passes storage_checks as it stands, so a test can break one
  // field and know what caused the message. The key and encrypt_pass are filled in to give a
  // provider switch something to clear. The label stays empty, which lets the checks derive it
  // from the bucket "logs".
  CloudAccount a = acc::new_cloud_account();
  a.region = "eu-west-1";
  a.endpoint = acc::aws_endpoint("eu-west-1");
  a.bucket = "logs";
  a.aes_key = "00112233445566778899aabbccddeeff";
  a.encrypt_pass = 1;
  return a;
}

TEST(StorageForm, ProviderSwitch) {
  // To Google: endpoint, SSL, 443, region and the sealing cleared.
  CloudAccount a = aws_account();
  // In these tests s3_type 0 is AWS, 1 is S3-compatible and 2 is Google. The endpoint here is the
  // one generated from the region, so the switch may replace it; an endpoint typed by hand is
  // kept, as the end of this test shows.
  acc::switch_provider(a, 2);
  EXPECT_EQ(a.s3_type, 2);
  EXPECT_EQ(a.endpoint, cloud::account_files::kGoogleStorageEndpoint);
  EXPECT_EQ(a.connection_type, 1);
  EXPECT_EQ(a.port, 443);
  EXPECT_EQ(a.region, "");
  EXPECT_EQ(a.aes_key, "");
  EXPECT_EQ(a.encrypt_pass, 0);
  // Back to AWS: the region was emptied, so the endpoint stays Google's.
  acc::switch_provider(a, 0);
  EXPECT_EQ(a.endpoint, cloud::account_files::kGoogleStorageEndpoint);
  // A region set gives the endpoint from it.
  a.region = "cn-north-1";
  // The account is already on provider 0 at this point, so the call has to rebuild the endpoint
  // even though the provider does not change.
  acc::switch_provider(a, 0);
  EXPECT_EQ(a.endpoint, "s3.cn-north-1.amazonaws.com.cn");
  // S3-compatible changes nothing else; an own endpoint and port survive a
  // switch to Google.
  CloudAccount own = aws_account();
  own.endpoint = "minio.example.test";
  own.port = 9000;
  // The copy is taken before the switch and then given just the new s3_type. Comparing whole
  // records catches a change to any other field, including ones this test does not name.
  CloudAccount before = own;
  acc::switch_provider(own, 1);
  before.s3_type = 1;
  EXPECT_EQ(own, before);
  acc::switch_provider(own, 2);
  EXPECT_EQ(own.endpoint, "minio.example.test");
  EXPECT_EQ(own.port, 9000);
}

TEST(StorageForm, AwsEndpoints) {
  EXPECT_EQ(acc::aws_endpoint("us-east-1"), "s3.us-east-1.amazonaws.com");
  EXPECT_TRUE(acc::aws_endpoint("cn-north-1").ends_with(".cn"));
  EXPECT_TRUE(acc::aws_endpoint("cn-northwest-1").ends_with(".cn"));
  EXPECT_FALSE(acc::aws_endpoint("us-east-1").ends_with(".cn"));
  // These two lines pin how the table begins and ends; its entries in between are covered by the
  // next test.
  EXPECT_EQ(acc::REGION_TABLE.front().code, "us-east-2");
  EXPECT_EQ(acc::REGION_TABLE.back().code, "us-gov-west-1");
}

TEST(StorageForm, EveryRegionIsInBotocoresEndpointData) {
  // Regions AWS opened after the botocore release Debian ships (1.29, late
  // 2022) are missing from its data; no other partition may claim them.
  const std::set<std::string_view> newer = {"ap-southeast-4", "il-central-1"};
  testkit::TempDir dir;
  std::string codes;
  for (const auto& region : acc::REGION_TABLE) codes += std::string(region.code) + "\n";
  // One script run answers for the whole table, since starting Python per region would be slow.
  // The codes go through a file in the temporary folder, which lives until the test ends.
  const auto run = testkit::run_python(check_script(), {"regions", dir.write("codes", codes).string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  for (const auto& region : acc::REGION_TABLE) {
    std::string partition, version;
    // Each answer is a pair: the partition that knows the region, or "-" for none, and the
    // botocore version. If the output runs short the test stops here, because later rows would
    // otherwise be compared with empty strings.
    ASSERT_TRUE(lines >> partition >> version) << region.code;
    // The partition follows from the code's prefix: "cn-north-1" belongs to aws-cn,
    // "us-gov-west-1" to aws-us-gov and "eu-west-1" to aws.
    const std::string expected = region.code.starts_with("cn-")       ? "aws-cn"
                                 : region.code.starts_with("us-gov-") ? "aws-us-gov"
                                                                      : "aws";
    // A region is skipped only when three things hold together: no partition knows it, it is
    // listed in `newer`, and the data is from a 1.29 release. So "il-central-1" answered with "-"
    // by any other release fails below, and so does one claimed by a wrong partition, even under
    // 1.29.
    if (partition == "-" && newer.contains(region.code) && version.starts_with("1.29.")) continue;
    EXPECT_EQ(partition, expected) << region.code << " (botocore " << version << ")";
    // The China partition is the one whose endpoints end in ".cn".
    EXPECT_EQ(partition == "aws-cn", acc::aws_endpoint(region.code).ends_with(".cn")) << region.code;
  }
}

TEST(StorageForm, ConnectionCouplesOnlyTheStandardPorts) {
  struct Case {
    std::int32_t port;
    std::uint8_t to;
    std::int32_t after;
  };
  // Rows read port before, new connection type (1 for SSL, 0 for plain), port after. Port 80 turns
  // into 443 and back, and 0 counts as not set, so it takes the standard port of the new type. A
  // port such as 8443 was chosen by the user and stays in both directions.
  const Case cases[] = {{80, 1, 443}, {443, 0, 80}, {0, 1, 443}, {0, 0, 80}, {8443, 1, 8443}, {8443, 0, 8443},
                        {9000, 1, 9000}};
  for (const auto& c : cases) {
    CloudAccount a = acc::new_cloud_account();
    a.port = c.port;
    acc::switch_connection(a, c.to);
    EXPECT_EQ(a.port, c.after) << c.port << " -> " << int(c.to);
    EXPECT_EQ(a.connection_type, c.to);
  }
}

TEST(StorageForm, ParsePort) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  // Blanks around the digits are dropped, including the ideographic space U+3000, which a trim
  // that knows just ASCII would miss. Leading zeros are allowed, so "0443" is 443, but a sign, an
  // inner blank or a hex prefix is refused. 65536 would wrap to 0 in sixteen bits and 99999999999
  // does not fit in 32 bits; both have to give no port, not a wrapped one.
  const Case cases[] = {{" 443 ", 443},      {"0443", 443},  {"443", 443},        {"1", 1},
                        {"65535", 65535},    {"\t21\n", 21}, {"\u3000" "80", 80}, {"+443", std::nullopt},
                        {"-443", std::nullopt}, {"4 43", std::nullopt}, {"0", std::nullopt}, {"000", std::nullopt},
                        {"65536", std::nullopt}, {"99999999999", std::nullopt}, {"", std::nullopt},
                        {"  ", std::nullopt},  {"44a", std::nullopt},   {"0x1BB", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(acc::parse_port(c.text), c.port) << "'" << c.text << "'";
}

TEST(StorageForm, ChecksInOrderWithTheirTexts) {
  testkit::TempDir dir;
  const auto key_file = dir.write("service.json", R"({"type": "service_account", "private_key": "x"})");
  // Well-formed JSON of the right type but without a private_key, so the refusal cannot come from
  // a parse error.
  const auto other_json = dir.write("other.json", R"({"type": "service_account"})");
  // The text private_key stands behind more than the allowed number of blanks. A plain search
  // through the whole file would find it, yet the file must be refused.
  const auto big = dir.write("big.json", std::string(acc::kMaxServiceFileBytes + 1, ' ') + "private_key");
  struct Case {
    const char* what;
    std::function<void(CloudAccount&)> change;
    std::optional<std::string> message;
  };
  // Several cases break more than one field, and the message then shows which check runs first.
  // "no region" also empties the endpoint and the bucket but must report the region; "no bucket"
  // also sets port 0 but must report the bucket; a bad service file is reported before port 0.
  // Reordering the checks changes these results. The region is demanded for AWS alone: the
  // compatible and the Google case pass without one.
  const Case cases[] = {
      {"complete", [](CloudAccount&) {}, std::nullopt},
      {"no region", [](CloudAccount& a) { a.region = "  "; a.endpoint.clear(); a.bucket.clear(); }, "Please select Region"},
      {"no endpoint", [](CloudAccount& a) { a.endpoint = " "; a.bucket.clear(); }, "Please enter Endpoint"},
      {"no bucket", [](CloudAccount& a) { a.bucket = "\t"; a.port = 0; }, "Please enter Bucket"},
      {"port 0", [](CloudAccount& a) { a.port = 0; }, "Port must be 1..65535 (80 for Plain, 443 for SSL)"},
      {"port 65536", [](CloudAccount& a) { a.port = 65536; }, "Port must be 1..65535 (80 for Plain, 443 for SSL)"},
      {"compatible without region",
       [](CloudAccount& a) { a.s3_type = 1; a.region.clear(); }, std::nullopt},
      {"google with a key file",
       [&](CloudAccount& a) { a.s3_type = 2; a.region.clear(); a.json_file_path = key_file.string(); }, std::nullopt},
      {"google, no private key", [&](CloudAccount& a) { a.s3_type = 2; a.json_file_path = other_json.string(); a.port = 0; },
       "Not a valid service JSON file"},
      {"google, missing file", [&](CloudAccount& a) { a.s3_type = 2; a.json_file_path = (dir / "none").string(); },
       "Not a valid service JSON file"},
      {"google, a folder", [&](CloudAccount& a) { a.s3_type = 2; a.json_file_path = dir.path().string(); },
       "Not a valid service JSON file"},
      {"google, over 1 MiB", [&](CloudAccount& a) { a.s3_type = 2; a.json_file_path = big.string(); },
       "Not a valid service JSON file"},
  };
  for (const auto& c : cases) {
    // A fresh account per case keeps one case's damage out of the next.
    CloudAccount a = aws_account();
    c.change(a);
    EXPECT_EQ(acc::storage_checks(a, {}, std::nullopt), c.message) << c.what;
  }
}

TEST(StorageForm, LabelsFromTheBucket) {
  // The other accounts share the bucket "logs" and differ in label alone, so what these cases show
  // is uniqueness by label, not by bucket.
  auto labelled = [](std::string label) {
    CloudAccount a = aws_account();
    a.label = std::move(label);
    return a;
  };
  struct Case {
    const char* label;
    std::vector<std::string> others;
    std::optional<std::size_t> replaced;
    const char* result;
  };
  // The checks rewrite the label. "Fleet logs" has the bucket's name in it and is kept, while
  // "Fleet" and the empty label are replaced by "logs". A label already taken gets the first free
  // suffix: with "logs" and "logs_1" present, in either order, the result is "logs_2". `replaced`
  // is the index of the entry being edited, which must not clash with itself, or saving an
  // unchanged account would rename it.
  const Case cases[] = {
      {"", {}, std::nullopt, "logs"},
      {"", {"logs"}, std::nullopt, "logs_1"},
      {"", {"logs", "logs_1"}, std::nullopt, "logs_2"},
      {"", {"logs_1", "logs"}, std::nullopt, "logs_2"},
      {"Fleet logs", {}, std::nullopt, "Fleet logs"},
      {"Fleet", {}, std::nullopt, "logs"},
      // A kept label that another account carries becomes unique too.
      {"Fleet logs", {"Fleet logs"}, std::nullopt, "Fleet logs_1"},
      // The entry being replaced is not another account.
      {"", {"logs"}, 0, "logs"},
      {"Fleet logs", {"x", "Fleet logs"}, 1, "Fleet logs"},
  };
  for (const auto& c : cases) {
    std::vector<CloudAccount> list;
    for (const auto& other : c.others) list.push_back(labelled(other));
    CloudAccount a = labelled(c.label);
    // The new label is a side effect of a check that succeeds, so it is worth comparing only once
    // no message came back.
    ASSERT_EQ(acc::storage_checks(a, list, c.replaced), std::nullopt);
    EXPECT_EQ(a.label, c.result) << "'" << c.label << "' among " << c.others.size();
  }
}

// ---- FTP account -----------------------------------------------------------------

TEST(FtpForm, DottedQuadAgreesWithPythonsIpaddress) {
  // The list mixes plain addresses with near misses: octets out of range, too few or too many
  // parts, empty parts, signs, a full-width digit, a trailing blank and leading zeros. Python's
  // answer is the reference, so no expected values are kept here.
  const std::vector<std::string> texts = {
      "192.168.1.10", "0.0.0.0",     "255.255.255.255", "192.168.001.010", "01.2.3.4",   "256.1.1.1",
      "1.2.3",        "1.2.3.4.5",   "1..2.3",          "1.2.3.",          ".1.2.3",     "a.b.c.d",
      "ftp.example",  "1.2.3.4 ",    "１.2.3.4",        "+1.2.3.4",        "1.2.3.-4",   "10.0.0.1000",
      "",             "0.00.0.0",    "127.0.0.1"};
  testkit::TempDir dir;
  std::string all;
  for (const auto& t : texts) all += t + "\n";
  const auto run = testkit::run_python(check_script(), {"ipv4", dir.write("texts", all).string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  for (const auto& text : texts) {
    std::string answer;
    // Read by whole lines and not with >>, so the position of an answer stays tied to its text.
    // The empty text is also sent, as an empty line, and needs its own answer.
    ASSERT_TRUE(std::getline(lines, answer)) << text;
    EXPECT_EQ(acc::is_dotted_quad(text), answer == "yes") << "'" << text << "'";
  }
  // The loop shows agreement with the script; this line states one answer outright. Leading zeros
  // are ambiguous, since some address parsers read 010 as octal 8.
  EXPECT_FALSE(acc::is_dotted_quad("192.168.001.010"));
}

TEST(FtpForm, ChecksInOrderWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(FtpAccount&)> change;
    std::optional<std::string> message;
  };
  // The order is label, then server, then port, shown by cases that break a later field as well.
  // connection_option decides which server field counts: 0 looks at server_name, 1 at server_ip,
  // and the other one is ignored. That is why a filled-in name does not help a missing IP, and a
  // bad IP does no harm while connecting by name.
  const Case cases[] = {
      {"by name", [](FtpAccount&) {}, std::nullopt},
      {"no label", [](FtpAccount& a) { a.label = "  "; a.server_name.clear(); a.port = 0; }, "Please enter Label"},
      {"no name", [](FtpAccount& a) { a.server_name = " "; a.port = 0; }, "Please enter Server Name"},
      {"by IP, empty, a name filled in", [](FtpAccount& a) { a.connection_option = 1; }, "Not a valid IP address"},
      {"by IP, leading zeros", [](FtpAccount& a) { a.connection_option = 1; a.server_ip = "192.168.001.010"; },
       "Not a valid IP address"},
      {"by IP, a host name", [](FtpAccount& a) { a.connection_option = 1; a.server_ip = "ftp.example.test"; },
       "Not a valid IP address"},
      {"by IP, blanks around", [](FtpAccount& a) { a.connection_option = 1; a.server_ip = " 10.1.2.3 "; }, std::nullopt},
      {"back to name keeps a bad IP ignored", [](FtpAccount& a) { a.server_ip = "bad"; }, std::nullopt},
      {"port 0", [](FtpAccount& a) { a.port = 0; }, "Port must be 1..65535"},
  };
  for (const auto& c : cases) {
    // The new account connects by name, so label and server name are enough to make it complete;
    // the port comes from the defaults.
    FtpAccount a = acc::new_ftp_account();
    a.label = "Depot";
    a.server_name = "ftp.example.test";
    c.change(a);
    EXPECT_EQ(acc::ftp_checks(a), c.message) << c.what;
  }
}

// ---- mobile settings ---------------------------------------------------------------

MobileAccount mobile(std::string label, std::string apn) {
  // An empty apn also switches use_apn off, so such an account is valid. A test that wants the APN
  // on but empty has to set use_apn itself. The remaining fields are the defaults, so two accounts
  // built from the same arguments are equal.
  MobileAccount m = acc::new_mobile_account();
  m.label = std::move(label);
  m.use_apn = apn.empty() ? 0 : 1;
  m.apn = std::move(apn);
  return m;
}

TEST(MobileForm, ChecksAndDuplicates) {
  const std::vector<MobileAccount> stored = {mobile("Office", "internet.example"), mobile("Road", "road.example")};
  struct Case {
    const char* what;
    MobileAccount account;
    std::optional<std::size_t> replaced;
    std::optional<std::string> message;
  };
  // The label is new, and the APN matches "Office" apart from letter case and a trailing blank.
  // With a different NTP server it must still count as a duplicate, so neither the label nor the
  // NTP server sets two mobile settings apart.
  MobileAccount ntp_only = mobile("Depot", "INTERNET.example ");
  ntp_only.ntp_server = "time.example.test";
  MobileAccount apn_on_empty = mobile("New", "");
  apn_on_empty.use_apn = 1;
  // The label clash names the stored spelling: "office " is reported as 'Office'. The fifth case
  // has both the label and the contents of entry 0 and passes only because that entry is the one
  // being replaced.
  const Case cases[] = {
      {"no label", mobile(" ", ""), std::nullopt, "Please enter Label"},
      {"APN on, empty", apn_on_empty, std::nullopt, "Please enter APN"},
      {"case-blind label", mobile("office ", "other.example"), std::nullopt,
       "Mobile settings named 'Office' already exist."},
      {"only the NTP server differs", ntp_only, std::nullopt,
       "These mobile settings are already saved as 'Office'."},
      {"the replaced entry is skipped", mobile("Office", "internet.example"), 0, std::nullopt},
      {"new and different", mobile("Depot", "depot.example"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(acc::mobile_checks(c.account, stored, c.replaced), c.message) << c.what;
}

TEST(MobileForm, TimeoutBoundFollowsTheModelByte) {
  using haldora_model::buses::FieldLimit;
  using haldora_model::buses::LimitModel;
  // Collects the rows the function asks for, so the test can check the model byte's mapping apart
  // from the resulting bound.
  std::vector<LimitModel> asked;
  const acc::FieldLimitLookup lookup = [&](LimitModel row, haldora_model::buses::LimitField field)
      -> std::optional<FieldLimit> {
    EXPECT_EQ(field, haldora_model::buses::LimitField::MobileTimeout);
    asked.push_back(row);
    // No limit for this row makes the function fall back to 71582, the same bound the program's
    // own table gives for model 2 at the end of this test.
    if (row == LimitModel::Zoz) return std::nullopt;
    FieldLimit limit;
    // The limits are chosen for the conversion from double to a 32-bit count: 50.5 is cut to 50,
    // 1000 passes through, and 1e12 is held at 4294967295, the largest value the type can carry.
    limit.upper = row == LimitModel::Zod ? 1000.0 : row == LimitModel::TwoImu ? 1e12 : 50.5;
    return limit;
  };
  struct Case {
    std::uint8_t model;
    LimitModel row;
    std::uint32_t bound;
  };
  // Bytes 1, 2 and 3 have rows of their own. 0 and the unassigned 9 both land on Unknown, so a
  // model byte out of range still gets a bound.
  const Case cases[] = {{0, LimitModel::Unknown, 50},       {1, LimitModel::Zod, 1000},
                        {2, LimitModel::TwoImu, 4294967295u}, {3, LimitModel::Zoz, 71582},
                        {9, LimitModel::Unknown, 50}};
  for (const auto& c : cases) {
    asked.clear();
    EXPECT_EQ(acc::timeout_upper_bound(c.model, lookup), c.bound) << int(c.model);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], c.row) << int(c.model);
  }
  // The program's own table.
  EXPECT_EQ(acc::timeout_upper_bound(2), 71582u);
}

// ---- the editor's frames ------------------------------------------------------------

struct CloudSettingsEditor : ::testing::Test {
  // Identifies this editor in the GUI memory. transfer_state() and the import test build their key
  // from the same value; with another one they would read and write a state the editor never looks
  // at.
  static constexpr std::uint64_t kId = 0x5e771;
  // With the fake backend in place no real file dialog opens, and a test decides itself when and
  // how a dialog is answered.
  void SetUp() override { haldora::file_picker::set_dialog_backend(dialogs); }
  void TearDown() override {
    // Let a pick job end before the test does.
    for (int i = 0; i < 200 && !state.pick.pick_job.empty(); ++i) {
      // Drawing gives the editor the chance to take a finished job's result, so sleeping alone
      // would not do. The loop sleeps for at most 200 times 5 ms, about a second, and then goes on
      // regardless.
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The backend is set through a free function and not per context, so it would otherwise stay
    // in place for the tests that follow.
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  // One pass of the editor, as a host would make it. The area's corner is stored because rect()
  // needs it to turn form positions into screen positions.
  void draw(DrawArea& area) {
    origin = area.rect().Min;
    const acc::EditorFrame editor{handle, kId, request, bound};
    // The result is gathered over frames: a click takes several passes, and the editor may report
    // the change in one that is not the last. A test that needs a fresh answer has to look before
    // the first change.
    changed |= acc::settings_editor(editor, area, state, store);
  }
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& area) { draw(area); };
  }
  void frame() { ui.frame(drawer()); }
  // Asks the editor's own layout where a control is, so tests name controls and hold few
  // coordinates. The layout depends on the current page and on whether it is fixed, so the page
  // has to be shown first. At least one frame must have been drawn too, or `origin` is still zero.
  ImRect rect(std::string_view control) {
    const ImRect form{origin, {origin.x + 509.0f, origin.y + 348.0f}};
    return designer::control_rect(acc::settings_view(state, form), control);
  }
  void click(std::string_view control) { ui.click(rect(control).GetCenter(), drawer()); }
  // Press and release fall into separate frames, so the editor sees the key go down once and a
  // later press counts as a new one.
  void press(ImGuiKey key) {
    ui.headless().press_key(key);
    frame();
    ui.headless().release_key(key);
    frame();
  }
  // `request` stays set after this call, so following frames repeat the same request, as a host
  // with a fixed page does. The second frame draws with the page that the first one switched to.
  void show_page(std::uint8_t page) {
    request = page;
    frame();
    frame();
  }
  // Gives a copy of what the GUI memory holds, or a default state if nothing is stored yet.
  // Changing the copy's plain fields has no effect on the editor until it is inserted again under
  // the same key.
  haldora::editors::cloud::look::transfer::AccountTransferState transfer_state() {
    return ui.context()
        .memory()
        .read<haldora::editors::cloud::look::transfer::AccountTransferState>(acc::transfer_state_key(kId))
        .value_or(haldora::editors::cloud::look::transfer::AccountTransferState{});
  }

  // Declared first because `handle` points into its context: members are built in this order and
  // destroyed in reverse, so the context outlives the handle.
  testkit::gui::FormHarness ui{ImVec2(900.0f, 700.0f)};
  // The aliasing constructor with an empty owner makes a handle that points at the context without
  // owning it. Nothing is counted or freed through it.
  haldora::gui::GuiContextHandle handle{std::shared_ptr<haldora::gui::GuiContext>(), &ui.context()};
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  model::AccountStore store;
  acc::CloudSettingsState state;
  std::uint8_t request = acc::kNoPageRequest;
  std::uint32_t bound = acc::kDefaultTimeoutBound;
  ImVec2 origin{0.0f, 0.0f};
  bool changed = false;
};

TEST_F(CloudSettingsEditor, NewDefaultsPerPage) {
  show_page(acc::kMobilePage);
  click("btnNewMobile");
  // The pointer looks into the variant and is good only until the working copy is replaced, so the
  // blocks below fetch their own after the click.
  const auto* m = std::get_if<acc::MobileCopy>(&state.working_copy);
  ASSERT_TRUE(m);
  // A copy without an index is a new entry, which OK appends; an index names the stored entry to
  // replace.
  EXPECT_FALSE(m->index);
  EXPECT_EQ(m->record.no_communication_restart_timeout, 1u);
  EXPECT_EQ(m->record.real_time_source, 2);
  EXPECT_EQ(m->record.ntp_server, acc::kNtpPoolHost);
  // Checked apart from the constant, so a change to the constant itself is noticed as well.
  EXPECT_EQ(m->record.ntp_server.size(), 12u);
  EXPECT_EQ(m->record.use_apn, 0);

  show_page(acc::kFtpPage);
  click("btnNewFtp");
  const auto* f = std::get_if<acc::FtpCopy>(&state.working_copy);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->record.port, 21);
  EXPECT_EQ(f->record.mode, 1);
  EXPECT_EQ(f->record.type, 0);
  EXPECT_EQ(f->record.connection_option, 0);
  EXPECT_EQ(f->record.status_send_time, 300u);
  EXPECT_EQ(f->record.configuration_check_time, 300u);
  EXPECT_EQ(f->record.firmware_check_time, 300u);

  show_page(acc::kCloudPage);
  click("toolStripButton7");
  const auto* c = std::get_if<acc::CloudCopy>(&state.working_copy);
  ASSERT_TRUE(c);
  CloudAccount expected;  // every text empty
  expected.port = 80;
  expected.upload_logs = 1;
  expected.keep_log_files_on_device = 0;
  // Comparing the whole record shows that no further field has a default of its own, which single
  // checks would miss.
  EXPECT_EQ(c->record, expected);
}

TEST_F(CloudSettingsEditor, EditAndDeleteNeedASelection) {
  show_page(acc::kFtpPage);
  // The store is still empty, so there is nothing to select and both clicks have to be without
  // effect.
  click("btnEdit");
  click("btnDelete");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.working_copy));
  EXPECT_FALSE(state.delete_requested);

  FtpAccount stored = acc::new_ftp_account();
  stored.label = "Depot";
  stored.server_name = "ftp.example.test";
  store.ftp_accounts.push_back(stored);
  // The selection is made while drawing, so it takes a frame after the entry was added.
  frame();
  EXPECT_EQ(state.selection, 0u) << "the first entry is selected as soon as there is one";
  click("btnEdit");
  const auto* f = std::get_if<acc::FtpCopy>(&state.working_copy);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 0u);
  EXPECT_EQ(f->record, stored);
  click("btnDelete");
  // The button only raises the question. The entry stays in the store until the question is
  // answered.
  EXPECT_TRUE(state.delete_requested);
}

TEST_F(CloudSettingsEditor, AFixedPageKeepsItsStateUntilAnotherRequest) {
  // Two entries are needed to tell a kept selection from the automatic one: the first entry would
  // be selected anyway, the second only by a click.
  store.ftp_accounts = {acc::new_ftp_account(), acc::new_ftp_account()};
  store.ftp_accounts[0].label = "A";
  store.ftp_accounts[1].label = "B";
  show_page(acc::kFtpPage);
  EXPECT_TRUE(state.page_fixed);
  EXPECT_EQ(state.page, acc::kFtpPage);
  // The page fills the form: its list moves up into the tab strip's room.
  EXPECT_LT(rect("lbFtp").Min.y, origin.y + 40.0f);
  // 22 pixels below the top of the list lies in its second row.
  ui.click({rect("lbFtp").Min.x + 20.0f, rect("lbFtp").Min.y + 22.0f}, drawer());
  EXPECT_EQ(state.selection, 1u);
  click("btnNewFtp");
  ASSERT_TRUE(std::holds_alternative<acc::FtpCopy>(state.working_copy));
  // The same page is still being requested in these frames. A request that repeats must not count
  // as a new one, or the selection and the open copy would be lost on the next pass.
  frame();
  frame();
  EXPECT_EQ(state.selection, 1u);
  EXPECT_TRUE(std::holds_alternative<acc::FtpCopy>(state.working_copy));
  // Another page asked for: everything resets.
  state.notice = "stale";
  show_page(acc::kCloudPage);
  EXPECT_EQ(state.page, acc::kCloudPage);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.working_copy));
  EXPECT_FALSE(state.selection);
  EXPECT_FALSE(state.notice);
}

TEST_F(CloudSettingsEditor, AOneShotRequestIsConsumed) {
  store.ftp_accounts = {acc::new_ftp_account()};
  // Without a request from the host or from the GUI memory the page is free, and the tabs are
  // available.
  frame();
  EXPECT_FALSE(state.page_fixed);
  state.working_copy = acc::MobileCopy{std::nullopt, acc::new_mobile_account(), acc::new_mobile_account()};
  // This request is left in the GUI memory and not passed by the host. The next frame takes it out
  // again, so it acts once, and the page it chose stays fixed afterwards. Unlike a change of the
  // host's request, it leaves an open working copy alone.
  acc::request_settings_page(ui.context(), acc::kFtpPage);
  frame();
  EXPECT_EQ(state.page, acc::kFtpPage);
  EXPECT_TRUE(state.page_fixed);
  EXPECT_FALSE(ui.context().memory().read<std::uint8_t>(acc::kPageRequestId));
  EXPECT_TRUE(std::holds_alternative<acc::MobileCopy>(state.working_copy)) << "only the selection is cleared";
  frame();
  EXPECT_EQ(state.page, acc::kFtpPage);
}

TEST_F(CloudSettingsEditor, TheWifiPageShowsMobileAndDropsTheCopy) {
  // Set directly, because the tabs lead to Mobile, FTP and Cloud but not to this page.
  state.page = acc::kWifiPage;
  state.working_copy = acc::FtpCopy{std::nullopt, acc::new_ftp_account(), acc::new_ftp_account()};
  frame();
  EXPECT_EQ(state.page, acc::kMobilePage);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.working_copy));
}

TEST_F(CloudSettingsEditor, TheTabsSwitchPagesAndKeepTheCopy) {
  frame();
  // A copy belongs to its own kind and not to the visible page, so looking at another tab must not
  // throw away unsaved input.
  state.working_copy = acc::MobileCopy{std::nullopt, acc::new_mobile_account(), acc::new_mobile_account()};
  state.delete_requested = false;
  frame();
  // The second tab, "FTP Settings", right of "Mobile".
  const ImRect strip = rect("tabControl1");
  ui.click({strip.Min.x + 80.0f, strip.Min.y + 10.0f}, drawer());
  EXPECT_EQ(state.page, acc::kFtpPage);
  EXPECT_TRUE(std::holds_alternative<acc::MobileCopy>(state.working_copy));
}

TEST_F(CloudSettingsEditor, AnInvalidPortOnOkIsTheNoticeAndNothingIsSaved) {
  show_page(acc::kFtpPage);
  FtpAccount ftp = acc::new_ftp_account();
  ftp.label = "Depot";
  ftp.server_name = "ftp.example.test";
  state.working_copy = acc::FtpCopy{std::nullopt, ftp, ftp};
  // The typed port is kept as text beside the record and is parsed on OK. 70000 is above 65535, so
  // the text is refused and record.port keeps its 21.
  state.port_text = "70000";
  frame();
  click("btnOkFtp");
  EXPECT_EQ(state.notice, std::string(acc::kPortMessage));
  EXPECT_TRUE(store.ftp_accounts.empty());
  EXPECT_FALSE(changed);
  ASSERT_TRUE(std::holds_alternative<acc::FtpCopy>(state.working_copy));
  EXPECT_EQ(std::get<acc::FtpCopy>(state.working_copy).record.port, 21) << "the stored port keeps its value";
  // A good port then saves.
  state.notice.reset();
  // The blanks are part of the case: " 2121 " has to be saved as 2121.
  state.port_text = " 2121 ";
  frame();
  click("btnOkFtp");
  ASSERT_EQ(store.ftp_accounts.size(), 1u);
  EXPECT_EQ(store.ftp_accounts[0].port, 2121);
  EXPECT_TRUE(changed);
  // The appended entry becomes the selected one, and the closed copy shows that saving ended the
  // edit.
  EXPECT_EQ(state.selection, 0u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.working_copy));
}

TEST_F(CloudSettingsEditor, AFailedCheckKeepsTheCopyAndCancelDropsIt) {
  show_page(acc::kCloudPage);
  click("toolStripButton7");
  frame();
  // A new storage account has no region, and that is the first thing the checks ask for.
  click("btnOkS3");
  EXPECT_EQ(state.notice, "Please select Region");
  EXPECT_TRUE(std::holds_alternative<acc::CloudCopy>(state.working_copy));
  EXPECT_TRUE(store.cloud_accounts.empty());
  // While the notice is up, Enter answers the notice alone. If it also reached the form, the copy
  // could be closed or checked again.
  press(ImGuiKey_Enter);  // dismisses the notice
  EXPECT_FALSE(state.notice);
  EXPECT_TRUE(std::holds_alternative<acc::CloudCopy>(state.working_copy));
  click("btnCancelS3");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.working_copy));
  EXPECT_TRUE(store.cloud_accounts.empty());
}

TEST_F(CloudSettingsEditor, DeleteAnswers) {
  store.mobile_settings = {mobile("A", "a.example"), mobile("B", "b.example")};
  show_page(acc::kMobilePage);
  // Nothing was clicked in the list, so the automatic selection of the first entry applies: "A" is
  // the one to go and "B" the one to stay.
  click("btnDelMobile");
  ASSERT_TRUE(state.delete_requested);
  frame();
  EXPECT_TRUE(state.delete_requested) << "asked again while unanswered";
  press(ImGuiKey_Escape);  // Cancel
  EXPECT_FALSE(state.delete_requested);
  EXPECT_EQ(store.mobile_settings.size(), 2u);
  // Checked before the second attempt, because `changed` keeps a true value once it has one.
  EXPECT_FALSE(changed);
  click("btnDelMobile");
  press(ImGuiKey_Enter);  // OK
  EXPECT_FALSE(state.delete_requested);
  ASSERT_EQ(store.mobile_settings.size(), 1u);
  EXPECT_EQ(store.mobile_settings[0].label, "B");
  EXPECT_TRUE(changed);
}

TEST_F(CloudSettingsEditor, DeletingAnEarlierEntryWhileEditingOverwritesNoOtherEntry) {
  store.mobile_settings = {mobile("A", "a.example"), mobile("B", "b.example"), mobile("C", "c.example")};
  show_page(acc::kMobilePage);
  // The last entry is edited so that deleting an earlier one moves it: "C" goes from index 2 to
  // index 1.
  state.selection = 2;
  click("btnEditmobile");
  ASSERT_TRUE(std::holds_alternative<acc::MobileCopy>(state.working_copy));
  std::get<acc::MobileCopy>(state.working_copy).record.label = "C2";
  // Selection and question are set directly, which keeps the edit of "C" open while "A" is about
  // to be deleted.
  state.selection = 0;
  state.delete_requested = true;
  frame();
  press(ImGuiKey_Enter);
  ASSERT_EQ(store.mobile_settings.size(), 2u);
  // The copy's index has to follow the shift. [A, B, C] becomes [B, C], and OK then writes to
  // index 1, giving [B, C2]. With the old index 2 it would point past the end of the list.
  click("btnOkMob");
  ASSERT_EQ(store.mobile_settings.size(), 2u) << "replaced, not appended";
  EXPECT_EQ(store.mobile_settings[0].label, "B");
  EXPECT_EQ(store.mobile_settings[0].apn, "b.example");
  EXPECT_EQ(store.mobile_settings[1].label, "C2");
  EXPECT_EQ(state.selection, 1u);

  // The edited entry itself deleted: OK appends.
  state.selection = 0;
  click("btnEditmobile");
  // Now the copy and the selection both mean index 0. Deleting "B" leaves [C2] and the copy
  // without a stored entry, so OK has to append it and give [C2, B2]; writing to index 0 would
  // destroy "C2".
  std::get<acc::MobileCopy>(state.working_copy).record.label = "B2";
  state.delete_requested = true;
  frame();
  press(ImGuiKey_Enter);
  ASSERT_EQ(store.mobile_settings.size(), 1u);
  click("btnOkMob");
  ASSERT_EQ(store.mobile_settings.size(), 2u);
  EXPECT_EQ(store.mobile_settings[0].label, "C2");
  EXPECT_EQ(store.mobile_settings[1].label, "B2");
}

TEST_F(CloudSettingsEditor, AnImportedAccountOpensOnlyOnTheCloudPageWithoutACopy) {
  namespace files = haldora::editors::cloud::account_files;
  namespace transfer = haldora::editors::cloud::look::transfer;
  CloudAccount imported = aws_account();
  imported.label = "imported";
  // Puts the editor in the position of having just finished reading an account file: the outcome
  // already waits in the channel, and the job sits in the transfer state under the editor's key.
  // The next frame finds it there.
  const auto hand_over = [&] {
    transfer::AccountTransferState s = transfer_state();
    // The channel is unbounded, so sending does not wait for a reader. The sender is gone when the
    // lambda returns, and the outcome must still be readable from the receiver after that.
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<files::TransferOutcome>();
    sender.send(files::TransferOutcome(files::Account{imported}));
    // The job cell is guarded by its own mutex. The lock is declared after `s`, so it is released
    // before `s` is destroyed.
    std::lock_guard lock(s.job.cell().mutex);
    s.job.cell().job.emplace(haldora::file_picker::PendingJob<files::TransferOutcome>{std::move(receiver),
                                                                                        "Cloud account file", {}});
    ui.context().memory().insert(acc::transfer_state_key(kId), s);
  };
  struct Case {
    std::uint8_t page;
    bool copy_open;
    bool opens;
  };
  for (const Case c : {Case{acc::kFtpPage, false, false}, Case{acc::kCloudPage, true, false},
                       Case{acc::kCloudPage, false, true}}) {
    // Clears the page, the copy and the selection of the previous case. The GUI memory is not
    // touched by this, which is why the job has to be used up in each case.
    state = {};
    show_page(c.page);
    if (c.copy_open) state.working_copy = acc::CloudCopy{0, aws_account(), aws_account()};
    state.notice = "old";
    hand_over();
    frame();
    // The outcome is taken in all three cases, also when it is not opened. Left in place, it could
    // open later, when the user has moved on to something else.
    EXPECT_TRUE(transfer_state().job.empty());
    const auto* copy = std::get_if<acc::CloudCopy>(&state.working_copy);
    if (c.opens) {
      ASSERT_TRUE(copy);
      EXPECT_FALSE(copy->index) << "OK appends it";
      EXPECT_EQ(copy->record.label, "imported");
      EXPECT_FALSE(state.notice);
    } else {
      // On the FTP page no copy may appear, and on the cloud page the copy that was open stays.
      // That one has an empty label, so "imported" tells the two apart.
      EXPECT_TRUE(!copy || copy->record.label != "imported") << int(c.page);
    }
  }
}

TEST_F(CloudSettingsEditor, TransferButtonsAreOffWhileTheBusySlotIsTaken) {
  store.cloud_accounts = {aws_account()};
  show_page(acc::kCloudPage);
  // The import and export buttons are found from the delete button's right edge: the middle of
  // import is 42 pixels further right and that of export another 84. A change to the width or
  // order of these buttons has to be followed here.
  const ImRect del = rect("btnDelS3");
  const ImVec2 export_at{del.Max.x + 84.0f + 42.0f, del.GetCenter().y};
  auto shared = haldora::file_picker::shared_state(ui.context());
  // The busy flag is shared by whatever uses the file picker in this context. Setting it by hand
  // stands for a dialog that is open elsewhere.
  shared->busy = true;
  ui.click(export_at, drawer());
  EXPECT_FALSE(transfer_state().include_secret);
  shared->busy = false;
  ui.click(export_at, drawer());
  // include_secret holds a value while the export window is open and is empty otherwise. The
  // optional is compared as a whole because its starting value 0 would be easy to confuse with no
  // value.
  EXPECT_EQ(transfer_state().include_secret, std::optional<std::uint8_t>(0));
  // While the export window is open, Import… starts nothing.
  ui.click({del.Max.x + 42.0f, del.GetCenter().y}, drawer());
  EXPECT_TRUE(transfer_state().job.empty());
  // Counts dialogs over the whole test, so the click on the greyed export button is covered as
  // well.
  EXPECT_EQ(dialogs->shown().size(), 0u);
}

TEST_F(CloudSettingsEditor, ThePickedServiceFileReachesOnlyTheCopyItWasPickedFor) {
  testkit::TempDir dir;
  const auto file = dir.write("service.json", R"({"private_key": "k"})");
  show_page(acc::kCloudPage);
  CloudAccount google = acc::new_cloud_account();
  acc::switch_provider(google, 2);
  google.bucket = "fleet";
  // The second round edits the copy while the dialog is open. The file was picked for the copy as
  // it was then, so its path must not be written into the changed one.
  for (const bool edited_meanwhile : {false, true}) {
    state.working_copy = acc::CloudCopy{std::nullopt, google, google};
    frame();
    click("button1");
    // The fake counts dialogs over the whole test, so the second round waits for the second one.
    // Answering before the dialog is shown would leave nothing to answer.
    ASSERT_TRUE(dialogs->wait_shown(edited_meanwhile ? 2 : 1));
    EXPECT_EQ(dialogs->shown().back().dialog.filters.at(0).extensions, std::vector<std::string>{"json"});
    if (edited_meanwhile) std::get<acc::CloudCopy>(state.working_copy).record.bucket = "other";
    dialogs->answer(std::vector{file});
    // The answer travels through a job, so frames are drawn until the editor has taken it, with at
    // most 400 sleeps of 5 ms, about two seconds.
    for (int i = 0; i < 400 && !state.pick.pick_job.empty(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto& copy = std::get<acc::CloudCopy>(state.working_copy);
    EXPECT_EQ(copy.record.json_file_path, edited_meanwhile ? "" : file.string()) << edited_meanwhile;
  }
}

TEST(PageTabs, BottomAlignedTabsAreAtTheBottom) {
  for (const bool bottom : {false, true}) {
    testkit::gui::FormHarness ui{ImVec2(600.0f, 400.0f)};
    std::size_t index = 0;
    const auto draw = [&](DrawArea& area) {
      const ImVec2 o = area.rect().Min;
      designer::FormView view = designer::form(acc::kForm, {o, {o.x + 509.0f, o.y + 348.0f}}, {509.0f, 348.0f});
      // The alignment is overridden in the form's own property text, so the test takes the same
      // route as a form designed with its tabs at the bottom.
      if (bottom) view = designer::with_property_text(std::move(view), "tabControl1", "Alignment",
                                                      "System.Windows.Forms.TabAlignment.Bottom");
      acc::page_tabs(true, view, area, index);
    };
    ui.frame(draw);
    ui.click({80.0f, 10.0f}, draw);
    // The same point near the top hits the second tab when the tabs are there, and must miss them
    // when they are at the bottom.
    EXPECT_EQ(index, bottom ? 0u : 1u) << bottom;
    // Now the roles are swapped: with tabs at the bottom this click moves the index from 0 to 1,
    // and with tabs at the top it must leave the 1 from the first click alone.
    ui.click({80.0f, 348.0f - 10.0f}, draw);
    EXPECT_EQ(index, 1u) << bottom;
  }
}

// ---- the host's body ----------------------------------------------------------------

TEST(CloudSettingsBody, AFailedSaveIsTheNoticeUntilTheNextSuccessAndWifiStays) {
  testkit::TempDir dir;
  const auto folder = dir / "accounts";
  std::filesystem::create_directories(folder);
  // Loading ties the store to its folder, even an empty one; save_store is given no path of its
  // own.
  model::AccountStore store = model::load_store(folder, {});
  // Three accounts allow two deletions, one whose save fails and one whose save succeeds, with an
  // entry left to find at the end.
  for (const char* label : {"A", "B", "C"}) {
    store.cloud_accounts.push_back(aws_account());
    store.cloud_accounts.back().label = label;
  }
  // The editor shows no Wi-Fi page, but the networks share the store with the accounts. Saving
  // after an account edit must carry them along unchanged.
  model::WifiNetwork wifi;
  wifi.name = "Yard";
  wifi.ssid = "yard-net";
  wifi.psk = "yard-secret";
  store.wifi_networks = {wifi};
  ASSERT_TRUE(model::save_store(store));
  // As the program finds it at start-up.
  store = model::load_store(folder, {});
  const auto wifi_before = store.wifi_networks;
  ASSERT_EQ(wifi_before.size(), 1u);
  store.notices = {"first", "second"};

  testkit::gui::FormHarness ui{ImVec2(900.0f, 700.0f)};
  haldora::gui::GuiContextHandle handle{std::shared_ptr<haldora::gui::GuiContext>(), &ui.context()};
  cloud::CloudSettingsWindowState window;
  ImVec2 origin;
  const auto draw = [&](DrawArea& area) {
    origin = area.rect().Min;
    cloud::save_after_edit(handle, area, store, window, 2);
  };
  ui.frame(draw);
  // Notices from loading are joined by line breaks and shown in the first frame. They are then
  // cleared, so that a later notice can only come from saving.
  EXPECT_EQ(window.notice, "first\nsecond");
  window.notice.reset();
  // This state exists only to work out where the delete button is. The window has a state of its
  // own, which the test does not reach into, and `origin` is known from the frame above.
  acc::CloudSettingsState fixed;
  fixed.page = acc::kCloudPage;
  fixed.page_fixed = true;
  const ImVec2 del = designer::control_rect(acc::settings_view(fixed, {origin, {origin.x + 509.0f, origin.y + 348.0f}}), "btnDelS3")
                         .GetCenter();
  // Clicks delete and confirms with Enter. The first entry is the selected one, so "A" goes first
  // and "B" second.
  const auto delete_selected = [&] {
    ui.click(del, draw);
    ui.headless().press_key(ImGuiKey_Enter);
    ui.frame(draw);
    ui.headless().release_key(ImGuiKey_Enter);
    ui.frame(draw);
  };
  // The folder turned into a file: saving fails.
  std::filesystem::rename(folder, dir / "moved");
  std::ofstream(folder) << "not a folder";
  delete_selected();
  // A failed save does not bring the entry back: the store in memory already has two accounts
  // while the files still hold three.
  ASSERT_EQ(store.cloud_accounts.size(), 2u);
  ASSERT_TRUE(window.notice);
  EXPECT_TRUE(window.notice->english().starts_with(cloud::kSaveFailedPrefix)) << *window.notice;
  // The notice has to carry a reason after the fixed prefix, not the prefix alone.
  EXPECT_GT(window.notice->english().size(), cloud::kSaveFailedPrefix.size());
  std::filesystem::remove(folder);
  std::filesystem::rename(dir / "moved", folder);
  // This save writes the whole store, so the deletion that did not reach the files earlier is
  // stored together with this one, and its success takes the notice away.
  delete_selected();
  ASSERT_EQ(store.cloud_accounts.size(), 1u);
  EXPECT_FALSE(window.notice);

  const model::AccountStore again = model::load_store(folder, {});
  ASSERT_EQ(again.cloud_accounts.size(), 1u);
  // Read back from the files: "C" alone shows that both deletions arrived, though only the second
  // save worked.
  EXPECT_EQ(again.cloud_accounts[0].label, "C");
  EXPECT_EQ(again.wifi_networks, wifi_before);
  ASSERT_EQ(again.wifi_networks.size(), 1u);
  EXPECT_EQ(again.wifi_networks[0].psk, "yard-secret");
}

TEST(SettingsState, PagesAndKinds) {
  // The strip has three tabs for the pages 0, 2 and 3; page 1 has none, so page numbers and tab
  // positions must not be mixed. An index past the last tab gives the last page, while an unknown
  // kind gives the first.
  EXPECT_EQ(acc::strip_index(0), 0u);
  EXPECT_EQ(acc::strip_index(2), 1u);
  EXPECT_EQ(acc::strip_index(3), 2u);
  EXPECT_EQ(acc::page_of_strip(0), 0);
  EXPECT_EQ(acc::page_of_strip(1), 2);
  EXPECT_EQ(acc::page_of_strip(2), 3);
  EXPECT_EQ(acc::page_of_strip(7), 3);
  EXPECT_EQ(acc::page_of_kind(0), 0);
  EXPECT_EQ(acc::page_of_kind(1), 2);
  EXPECT_EQ(acc::page_of_kind(2), 3);
  EXPECT_EQ(acc::page_of_kind(3), 0);
}

// ---- the combos' option rows -------------------------------------------------------

// Rows are laid out from the cursor; `pick` clicks row `row` of a list drawn
// by `rows`, and gives what the rows reported on the click's last pass.
bool pick(std::size_t count, std::size_t row, const std::function<bool(DrawArea&)>& rows) {
  testkit::gui::FormHarness ui{ImVec2(300.0f, 300.0f)};
  ImVec2 start, end;
  bool changed = false;
  const auto draw = [&](DrawArea& area) {
    start = ImGui::GetCursorScreenPos();
    // Overwritten and not gathered, so the value returned belongs to the last pass drawn.
    changed = rows(area);
    end = ImGui::GetCursorScreenPos();
  };
  ui.frame(draw);
  // The row height is measured, not assumed, which works as long as the rows are equally high.
  // With three rows over 60 pixels a row is 20 high, and row 1 is clicked at 30, its middle.
  const float height = (end.y - start.y) / static_cast<float>(count);
  ui.click({start.x + 20.0f, start.y + height * (static_cast<float>(row) + 0.5f)}, draw);
  return changed;
}

TEST(ComboOptions, AChoiceWritesTheBoundValue) {
  namespace wf = haldora::editors::winforms;
  // The first number says whether the entry carries a value and the second is that value. So
  // "none" stands for an empty selection, "Office" for 0 and "Road" for 1; "Office" must not be
  // confused with "none".
  const std::vector<wf::ValueOption> entries = {{0, 0, "none"}, {1, 0, "Office"}, {1, 1, "Road"}};
  struct Case {
    std::optional<std::uint64_t> before;
    std::size_t row;
    bool every;
    std::optional<std::uint64_t> after;
    bool changed;
  };
  // With `every` set, choosing the current value again is also reported, as in the third row;
  // without it that gives false. Choosing "none" while nothing is selected reports no change even
  // with `every`.
  const Case cases[] = {{std::nullopt, 2, false, 1, true}, {1, 2, false, 1, false}, {1, 2, true, 1, true},
                        {1, 0, false, std::nullopt, true}, {std::nullopt, 0, true, std::nullopt, false},
                        {0, 1, false, 0, false}};
  for (const auto& c : cases) {
    std::optional<std::uint64_t> selection = c.before;
    const bool changed = pick(entries.size(), c.row, [&](DrawArea& list) {
      return wf::value_combo_options(list, entries, selection, c.every);
    });
    EXPECT_EQ(selection, c.after) << c.row;
    EXPECT_EQ(changed, c.changed) << c.row;
  }

  const std::array<wf::ComboItem<std::uint8_t>, 3> bytes = {{{0, "Not Used"}, {1, "Mobile"}, {2, "NTP"}}};
  for (const bool every : {false, true}) {
    std::uint8_t value = 2;
    // The value is already 2, so this click chooses it again and the answer is `every` itself. The
    // next click moves to 1, a real change, which is reported either way.
    EXPECT_EQ(pick(3, 2, [&](DrawArea& list) { return wf::byte_combo_options(list, bytes, value, every); }), every);
    EXPECT_TRUE(pick(3, 1, [&](DrawArea& list) { return wf::byte_combo_options(list, bytes, value, every); }));
    EXPECT_EQ(value, 1);
  }
  const std::array<std::string_view, 2> texts = {"eu-west-1", "us-east-2"};
  std::string text = "eu-west-1";
  EXPECT_TRUE(pick(2, 1, [&](DrawArea& list) { return wf::text_combo_options(list, texts, text, false); }));
  EXPECT_EQ(text, "us-east-2");
  // The first click already stored "us-east-2", so choosing it again without `every` is no change.
  EXPECT_FALSE(pick(2, 1, [&](DrawArea& list) { return wf::text_combo_options(list, texts, text, false); }));
}

}  // namespace cloud_settings_editor_test
