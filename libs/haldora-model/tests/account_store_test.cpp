#include "haldora_model/accounts/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grobuf/codec.hpp"
#include "grobuf/hash.hpp"
#include "haldora_model/accounts/encoding.hpp"
#include "haldora_model/accounts/project_folders.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/grobuf_bytes.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ha = haldora_model::accounts;
namespace enc = haldora_model::accounts::encoding;
namespace codec = grobuf::codec;
using testkit::GroBytes;
using Bytes = std::vector<std::uint8_t>;

std::uint64_t h(std::string_view name) { return grobuf::hash::hash_name(name).value(); }

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An ASCII text as the UTF-16 bytes a GroBuf String holds, to look for it in
// a file.
std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// The last member `name` of element `index` of a file's Array.
std::optional<codec::GroValue> member_of(const std::string& file_bytes, std::size_t index, std::string_view name) {
  auto value = codec::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(file_bytes.data()), file_bytes.size()));
  if (!value || !value->is<codec::Array>()) return std::nullopt;
  const auto& items = value->get<codec::Array>()->items;
  if (index >= items.size() || !items[index].is<codec::Object>()) return std::nullopt;
  std::optional<codec::GroValue> found;
  for (const auto& m : items[index].get<codec::Object>()->members) {
    if (m.hash == h(name)) found = m.value;
  }
  return found;
}

// A folder for the account files and one for UpdateFlags.txt, with the
// user's protection key kept inside the test's own folder.
class AccountStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "Fenwyr Technology"; }
  fs::path ini() const { return dir_ / "Ini"; }
  fs::path file(std::string_view name) const { return folder() / name; }

  void put(std::string_view name, const Bytes& bytes) const {
    fs::create_directories(folder());
    dir_.write("Fenwyr Technology/" + std::string(name), as_text(bytes));
  }
  std::string read(std::string_view name) const { return testkit::TempDir::read(file(name)); }
  // Marks the upload-logs change as done, so that loading changes nothing.
  void upload_logs_done() const {
    fs::create_directories(ini());
    dir_.write("Ini/UpdateFlags.txt", "UploadLogsToS3Updated=true\r\n");
  }
  ha::AccountStore load() const { return ha::load_store(folder(), ini()); }

  testkit::TempDir dir_;
  testkit::EnvGuard data_home_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
};

// One GroBuf object of text members.
GroBytes& texts(GroBytes& b, std::initializer_list<std::pair<std::string_view, std::u16string_view>> members) {
  b.begin(1);
  for (const auto& [name, text] : members) b.member(h(name)).string(text);
  return b.end();
}

Bytes array_of_text_objects(
    std::initializer_list<std::initializer_list<std::pair<std::string_view, std::u16string_view>>> objects) {
  GroBytes b;
  b.begin(2).u32(static_cast<std::uint32_t>(objects.size()));
  for (const auto& o : objects) texts(b, o);
  return b.end().bytes();
}

std::vector<std::string> labels(const std::vector<ha::MobileAccount>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.label);
  return out;
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(AccountStoreTest, EmptyFolderGivesEmptyListsAndWritesNothing) {
  fs::create_directories(folder());
  const ha::AccountStore s = load();
  EXPECT_EQ(ha::clone_account_lists(s), ha::AccountLists{});
  EXPECT_TRUE(s.notices.empty());
  EXPECT_FALSE(s.protection_on);
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_FALSE(fs::exists(ini()));  // no "aws" was read: no upload-logs change
}

// Damaged files: the list stays empty, the notice says why, the file is kept
// as it is and is never written while the program runs.
TEST_F(AccountStoreTest, DamagedFilesAreShownAndKept) {
  upload_logs_done();
  const Bytes not_array = GroBytes().string(u"x").bytes();
  const Bytes element_not_object = GroBytes().begin(2).u32(1).int32(7).end().bytes();
  Bytes trailing = GroBytes().begin(2).u32(0).end().bytes();
  trailing.push_back(0);
  struct Case {
    std::string_view file;
    Bytes bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"aws", {}, "unexpected end of data at offset 0"},
      {"ftps", not_array, "expected array, found String"},
      {"mobiles", element_not_object, "expected object, found Int32"},
      {"wifilist", trailing, "1 bytes left after the value"},
  };
  for (const auto& c : cases) put(c.file, c.bytes);

  ha::AccountStore s = load();
  ASSERT_EQ(s.notices.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(s.notices[i], file(cases[i].file).string() + ": " + cases[i].error +
                                ". The saved accounts in it are not shown; the file is kept.");
    EXPECT_TRUE(s.unreadable[i]);
    EXPECT_EQ(read(cases[i].file), as_text(cases[i].bytes));
  }
  EXPECT_EQ(ha::clone_account_lists(s), ha::AccountLists{});

  // Saving without a change to them leaves them alone.
  ASSERT_TRUE(ha::save_store(s).has_value());
  s.cloud_accounts.push_back(enc::stored_cloud_account());
  s.wifi_networks.push_back(enc::stored_wifi_network());
  const auto r = ha::save_store(s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "aws, wifilist could not be read when HALDORA started, so the change to it was not saved. Close other "
            "programs using it and restart HALDORA.");
  for (const auto& c : cases) EXPECT_EQ(read(c.file), as_text(c.bytes));
}

// A file that cannot be read at all is kept too; changes to the other files
// are still saved, and the save reports the refused one.
TEST_F(AccountStoreTest, UnreadableFileRefusesChangesOthersAreSaved) {
  upload_logs_done();
  fs::create_directories(file("ftps"));  // reading a folder fails
  ha::AccountStore s = load();
  ASSERT_EQ(s.notices.size(), 1u);
  EXPECT_TRUE(s.notices[0].starts_with(file("ftps").string() + ": ")) << s.notices[0];
  EXPECT_TRUE(s.unreadable[ha::kFtpFile]);

  ha::FtpAccount ftp = enc::stored_ftp_account();
  ftp.label = "f";
  s.ftp_accounts.push_back(ftp);
  ha::CloudAccount cloud = enc::stored_cloud_account();
  cloud.label = "c";
  s.cloud_accounts.push_back(cloud);
  ha::MobileAccount mobile = enc::stored_mobile_account();
  mobile.label = "m";
  s.mobile_settings.push_back(mobile);
  const auto r = ha::save_store(s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("ftps could not be read when HALDORA started")) << r.error().text();
  EXPECT_TRUE(fs::is_directory(file("ftps")));
  EXPECT_EQ(ha::load_store(folder(), ini()).cloud_accounts, std::vector{cloud});
  EXPECT_EQ(ha::load_store(folder(), ini()).mobile_settings, std::vector{mobile});
}

TEST_F(AccountStoreTest, EmptyArrayIsRewrittenOnlyAfterAChange) {
  upload_logs_done();
  const Bytes empty = GroBytes().begin(2).u32(0).end().bytes();
  put("aws", empty);
  ha::AccountStore s = load();
  EXPECT_TRUE(s.notices.empty());
  EXPECT_TRUE(s.cloud_accounts.empty());
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(read("aws"), as_text(empty));

  ha::CloudAccount a = enc::stored_cloud_account();
  a.label = "A";
  s.cloud_accounts.push_back(a);
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(load().cloud_accounts, std::vector{a});
}

// ---------------------------------------------------------------------------
// Writing over the stored objects

// The cloud object "A" as another writer stored it: Port as Int64, a member
// this program does not know, the storage type as an Enum, the connection
// type as an integer. `region` is inserted after Bucket when given.
Bytes cloud_file(std::u16string_view b_region, std::optional<std::u16string_view> a_region = std::nullopt) {
  GroBytes b;
  b.begin(2).u32(2);
  b.begin(1);
  b.member(h("Label")).string(u"A");
  b.member(h("Port")).u8(9).u64(12345);
  b.member(h("Extra")).int32(7);
  b.member(h("Type")).enum_hash(h("COMPATIBLE"));
  b.member(h("ConnectionType")).uint8(1);
  b.member(h("Bucket")).string(u"b1");
  if (a_region) b.member(h("Region")).string(*a_region);
  b.member(h("UploadLogs")).boolean(0);
  b.end();
  texts(b, {{"Label", u"B"}, {"Bucket", u"b2"}, {"Region", b_region}});
  return b.end().bytes();
}

TEST_F(AccountStoreTest, StoredEncodingsAndUnknownMembersSurviveChanges) {
  upload_logs_done();
  put("aws", cloud_file(u"r"));
  ha::AccountStore s = load();
  EXPECT_TRUE(s.notices.empty());
  ASSERT_EQ(s.cloud_accounts.size(), 2u);
  const ha::CloudAccount& a = s.cloud_accounts[0];
  EXPECT_EQ(a.port, 12345);
  EXPECT_EQ(a.s3_type, 1);
  EXPECT_EQ(a.connection_type, 1);
  EXPECT_EQ(a.bucket, "b1");
  EXPECT_EQ(a.upload_logs, 0);
  EXPECT_EQ(a.configuration_check_time, 300u);
  EXPECT_EQ(s.cloud_accounts[1].upload_logs, 1);  // the default of a stored record
  EXPECT_EQ(read("aws"), as_text(cloud_file(u"r")));  // nothing to repair: not written

  // Another account changes: "A" keeps every byte.
  s.cloud_accounts[1].region = "r2";
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(read("aws"), as_text(cloud_file(u"r2")));

  // "A" itself changes: its unknown member stays in place, Port stays Int64,
  // and the new member comes right after the one written before it.
  s.cloud_accounts[0].region = "ra";
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(read("aws"), as_text(cloud_file(u"r2", u"ra")));
}

TEST_F(AccountStoreTest, EachRecordTakesTheFirstStoredObjectOfItsLabel) {
  upload_logs_done();
  GroBytes first;
  texts(first, {{"Label", u"A"}, {"Region", u"one"}});
  const Bytes stored = array_of_text_objects({{{"Label", u"A"}, {"Region", u"one"}}, {{"Label", u"A"}, {"Region", u"two"}}});
  put("aws", stored);
  ha::AccountStore s = load();
  ASSERT_EQ(s.cloud_accounts.size(), 2u);
  s.cloud_accounts.pop_back();
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(read("aws"), as_text(GroBytes().begin(2).u32(1).raw(first.bytes()).end().bytes()));
}

TEST_F(AccountStoreTest, ConnectionTypeWithoutAName) {
  upload_logs_done();
  ha::AccountStore s = load();
  ha::CloudAccount a = enc::stored_cloud_account();
  a.label = "A";
  a.connection_type = 5;
  s.cloud_accounts.push_back(a);
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(member_of(read("aws"), 0, "ConnectionType"), codec::GroValue(codec::Int32{5}));
  EXPECT_EQ(load().cloud_accounts.at(0).connection_type, 5);

  // A stored member that still reads as 5 is kept in its own kind.
  put("aws", GroBytes()
                 .begin(2).u32(1)
                 .begin(1).member(h("Label")).string(u"A").member(h("ConnectionType")).uint8(5).end()
                 .end()
                 .bytes());
  s = load();
  ASSERT_EQ(s.cloud_accounts.at(0).connection_type, 5);
  s.cloud_accounts[0].bucket = "b";
  ASSERT_TRUE(ha::save_store(s).has_value());
  // Bucket is written before Label and ConnectionType, and nothing stored
  // was written before it: it comes first.
  const Bytes expected = GroBytes()
                             .begin(2).u32(1)
                             .begin(1).member(h("Bucket")).string(u"b").member(h("Label")).string(u"A")
                             .member(h("ConnectionType")).uint8(5).end()
                             .end()
                             .bytes();
  EXPECT_EQ(read("aws"), as_text(expected));
}

// The Wi-Fi network "home" as another writer stored it: an Empty SSID, an
// address with blanks, an upper-case IPv6 address, the storage type as an
// Enum, Security as a UInt32. `changed`: Security 3 written by us and the
// PSK gone.
Bytes wifi_file(bool changed) {
  GroBytes b;
  b.begin(2).u32(1).begin(1);
  b.member(h("Name")).string(u"home");
  b.member(h("SSID")).empty();
  b.member(h("StaticIP")).string(u" 192.168.0.5 ");
  b.member(h("DNS")).string(u"FE80:0::1");
  b.member(h("StorageType")).enum_hash(h("S3"));
  if (changed) {
    b.member(h("Security")).uint8(3);
  } else {
    b.member(h("Security")).uint32(0x102);
    b.member(h("PSK")).string(u"wifi-key");
  }
  return b.end().end().bytes();
}

// The four files as another writer made them: integer, Boolean, Double and
// Enum forms, an address with blanks, an Empty text. Rewriting them without
// a change keeps every byte.
TEST_F(AccountStoreTest, GoldenFilesReadAndRewriteUnchanged) {
  upload_logs_done();
  const Bytes ftps = GroBytes()
                         .begin(2).u32(1)
                         .begin(1)
                         .member(h("Label")).string(u"ftp one")
                         .member(h("Port")).int32(2121)
                         .member(h("Mode")).boolean(1)
                         .member(h("ResumeSupported")).int32(3)
                         .member(h("StatusSendTime")).u8(3).u8(0xFF)  // Int8 -1
                         .member(h("Pass")).string(u"pw")
                         .member(h("Unknown")).dbl(1.5)
                         .end()
                         .end()
                         .bytes();
  const Bytes mobiles = GroBytes()
                            .begin(2).u32(1)
                            .begin(1)
                            .member(h("Label")).string(u"m")
                            .member(h("PinSize")).dbl(4.9)
                            .member(h("UseAPN")).int32(1)
                            .member(h("NoCommunicationRestartTimeOut")).uint16(9)
                            .end()
                            .end()
                            .bytes();
  const Bytes wifilist = wifi_file(false);
  put("ftps", ftps);
  put("mobiles", mobiles);
  put("wifilist", wifilist);
  put("aws", cloud_file(u"r"));

  ha::AccountStore s = load();
  EXPECT_TRUE(s.notices.empty());
  const ha::FtpAccount& f = s.ftp_accounts.at(0);
  EXPECT_EQ(f.port, 2121);
  EXPECT_EQ(f.mode, 1);
  EXPECT_EQ(f.resume_supported, 1);
  EXPECT_EQ(f.status_send_time, 0xFFFFFFFFu);
  EXPECT_EQ(f.configuration_check_time, 300u);
  EXPECT_EQ(f.password, "pw");
  const ha::MobileAccount& m = s.mobile_settings.at(0);
  EXPECT_EQ(m.pin_size, 4);
  EXPECT_EQ(m.use_apn, 1);
  EXPECT_EQ(m.no_communication_restart_timeout, 9u);
  const ha::WifiNetwork& w = s.wifi_networks.at(0);
  EXPECT_EQ(w.name, "home");
  EXPECT_EQ(w.ssid, std::nullopt);
  EXPECT_EQ(ha::ip_address_text(w.static_ip), "192.168.0.5");
  EXPECT_EQ(ha::ip_address_text(w.dns), "fe80::1");
  EXPECT_EQ(ha::ip_address_text(w.mask), "0.0.0.0");
  EXPECT_EQ(w.storage_type, 1);
  EXPECT_EQ(w.security, 2);

  s.force_write = {true, true, true, true};
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(read("aws"), as_text(cloud_file(u"r")));
  EXPECT_EQ(read("ftps"), as_text(ftps));
  EXPECT_EQ(read("mobiles"), as_text(mobiles));
  EXPECT_EQ(read("wifilist"), as_text(wifilist));
  for (std::string_view name : ha::kAccountFileNames) {
    struct stat st {};
    ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  // An absent text drops its stored member; an Empty one stays while the
  // text stays absent.
  EXPECT_EQ(w.psk, "wifi-key");
  s.wifi_networks[0].psk.reset();
  s.wifi_networks[0].security = 3;
  ASSERT_TRUE(ha::save_store(s).has_value());
  const Bytes changed = wifi_file(true);
  EXPECT_EQ(read("wifilist"), as_text(changed));
}

// ---------------------------------------------------------------------------
// Repairs and migration

TEST_F(AccountStoreTest, RepairsAtLoad) {
  upload_logs_done();
  put("aws", array_of_text_objects({{{"Bucket", u"logs"}, {"AesKey", u"k"}}, {{"Label", u"logs"}}}));
  put("ftps", array_of_text_objects({{{"ServerName", u"ftp.example.net"}, {"ServerIP", u"10.0.0.1"}}}));
  GroBytes mobiles;
  mobiles.begin(2).u32(7);
  const auto mobile = [&](std::u16string_view label, std::u16string_view apn, std::u16string_view user) {
    texts(mobiles, {{"Label", label}, {"APN", apn}, {"User", user}});
  };
  mobile(u"Mobile Config", u"internet", u"u");
  mobile(u"Mobile Config 2", u" INTERNET ", u"u");  // the same entry: dropped
  mobile(u"Mobile Config 2x", u"internet", u"u");   // not a numbered copy: kept
  mobile(u"internet 12", u"internet", u"u");        // numbered copy of the APN: dropped
  mobile(u"Mobile Config 3", u"internet", u"v");    // another user: kept
  mobile(u"Mobile Config", u"internet", u"u");      // the same label alone does not count
  mobile(u"Mobile Config 2x 4", u"internet", u"u");  // numbered copy of a kept label: dropped
  put("mobiles", mobiles.end().bytes());

  const ha::AccountStore s = load();
  EXPECT_TRUE(s.notices.empty());
  ASSERT_EQ(s.cloud_accounts.size(), 2u);
  EXPECT_EQ(s.cloud_accounts[0].label, "logs_1");
  EXPECT_EQ(s.cloud_accounts[0].aes_key, "");
  EXPECT_EQ(s.ftp_accounts.at(0).label, "ftp.example.net");
  EXPECT_EQ(labels(s.mobile_settings),
            (std::vector<std::string>{"Mobile Config", "Mobile Config 2x", "Mobile Config 3", "Mobile Config"}));

  // The repairs were saved at once.
  const ha::AccountStore again = load();
  EXPECT_EQ(ha::clone_account_lists(again), ha::clone_account_lists(s));
  EXPECT_EQ(member_of(read("aws"), 0, "AesKey"), codec::GroValue(codec::String{}));
}

TEST_F(AccountStoreTest, UploadLogsChangeIsMadeOnce) {
  fs::create_directories(ini());
  dir_.write("Ini/UpdateFlags.txt", "A=1");
  GroBytes b;
  b.begin(2).u32(2);
  b.begin(1).member(h("Label")).string(u"x").member(h("UploadLogs")).boolean(0).end();
  b.begin(1).member(h("Label")).string(u"y").member(h("UploadLogs")).int32(0).end();
  put("aws", b.end().bytes());

  ha::AccountStore s = load();
  EXPECT_TRUE(s.notices.empty());
  EXPECT_EQ(testkit::TempDir::read(ini() / "UpdateFlags.txt"), "A=1\r\nUploadLogsToS3Updated=true\r\n");
  for (const auto& a : s.cloud_accounts) EXPECT_EQ(a.upload_logs, 1);
  EXPECT_EQ(load().cloud_accounts, s.cloud_accounts);  // saved at load

  // Once done, a cleared flag stays cleared.
  s.cloud_accounts[0].upload_logs = 0;
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(load().cloud_accounts[0].upload_logs, 0);
  EXPECT_EQ(testkit::TempDir::read(ini() / "UpdateFlags.txt"), "A=1\r\nUploadLogsToS3Updated=true\r\n");
}

TEST_F(AccountStoreTest, UpdateFlagsThatCannotBeWrittenIsANotice) {
  fs::create_directories(ini());
  fs::create_directories(ini() / "UpdateFlags.txt");  // a folder: neither read nor replaced
  put("aws", array_of_text_objects({{{"Label", u"x"}}}));
  const ha::AccountStore s = load();
  ASSERT_EQ(s.notices.size(), 1u);
  EXPECT_TRUE(s.notices[0].starts_with("UpdateFlags.txt: ")) << s.notices[0];
  EXPECT_EQ(s.cloud_accounts.at(0).upload_logs, 1);
}

// ---------------------------------------------------------------------------
// Protected passwords

TEST_F(AccountStoreTest, PasswordOfAnotherUserLoadsEmpty) {
  upload_logs_done();
  auto sealed = enc::protect_password("s3-secret");
  ASSERT_TRUE(sealed.has_value()) << sealed.error().text();
  const std::u16string units(sealed->begin(), sealed->end());  // ASCII
  const Bytes aws = array_of_text_objects({{{"Label", u"A"}, {"SecretKey", units}}});
  put("aws", aws);

  // The same user opens it, and protection is on from then on.
  ha::AccountStore mine = load();
  EXPECT_EQ(mine.cloud_accounts.at(0).secret_key, "s3-secret");
  EXPECT_TRUE(mine.protection_on);
  EXPECT_TRUE(mine.notices.empty());

  // Another user's key (another data folder) does not.
  data_home_.set((dir_ / "other-user").string());
  ha::AccountStore s = load();
  EXPECT_EQ(s.cloud_accounts.at(0).secret_key, "");
  EXPECT_TRUE(s.protection_on);
  ASSERT_EQ(s.notices.size(), 1u);
  EXPECT_EQ(s.notices[0], file("aws").string() +
                              ": 1 protected password(s) could not be opened (they were saved by another Linux user "
                              "or on another PC). Enter them again.");
  EXPECT_EQ(read("aws"), as_text(aws));  // not written back at load

  s.cloud_accounts[0].region = "r";
  ASSERT_TRUE(ha::save_store(s).has_value());
  const auto back = load();
  EXPECT_EQ(back.cloud_accounts.at(0).secret_key, "");
  EXPECT_EQ(back.cloud_accounts.at(0).region, "r");
}

TEST_F(AccountStoreTest, PlainPasswordsBesideProtectedOnesAreProtectedAtLoad) {
  upload_logs_done();
  auto sealed = enc::protect_password("one");
  ASSERT_TRUE(sealed.has_value());
  const std::u16string units(sealed->begin(), sealed->end());
  put("ftps", array_of_text_objects({{{"Label", u"a"}, {"Pass", units}}, {{"Label", u"b"}, {"Pass", u"two-plain"}}}));
  const ha::AccountStore s = load();
  EXPECT_TRUE(s.protection_on);
  EXPECT_EQ(s.ftp_accounts.at(1).password, "two-plain");
  EXPECT_EQ(read("ftps").find(utf16("two-plain")), std::string::npos);
  const auto back = load();
  EXPECT_EQ(back.ftp_accounts.at(0).password, "one");
  EXPECT_EQ(back.ftp_accounts.at(1).password, "two-plain");
}

TEST_F(AccountStoreTest, OfferAcceptAndDecline) {
  upload_logs_done();
  const Bytes aws = array_of_text_objects({{{"Label", u"A"}}});
  put("aws", aws);
  ha::AccountStore s = load();
  EXPECT_FALSE(ha::should_offer_protection(s));  // no passwords, no offer
  ASSERT_TRUE(ha::mark_protect_declined(s).has_value());
  EXPECT_FALSE(ha::should_offer_protection(s));

  s.cloud_accounts[0].secret_key = "plain-secret";
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_FALSE(ha::should_offer_protection(s));  // declined
  EXPECT_EQ(read(ha::kProtectDeclinedFileName), "1");
  fs::remove(file(ha::kProtectDeclinedFileName));
  EXPECT_TRUE(ha::should_offer_protection(s));  // the offer comes back
  ASSERT_TRUE(ha::mark_protect_declined(s).has_value());
  const std::string before = read("aws");
  ASSERT_NE(before.find(utf16("plain-secret")), std::string::npos);  // in clear

  // Accepting: "ftps" is missing, so only "aws" is backed up.
  auto backups = ha::protect_stored_secrets(s);
  ASSERT_TRUE(backups.has_value()) << backups.error().text();
  EXPECT_EQ(*backups, std::vector<fs::path>{file("aws.bak-before-protect")});
  EXPECT_EQ(read("aws.bak-before-protect"), before);
  EXPECT_FALSE(fs::exists(file("ftps.bak-before-protect")));
  EXPECT_FALSE(fs::exists(file(ha::kProtectDeclinedFileName)));
  EXPECT_TRUE(s.protection_on);
  EXPECT_FALSE(ha::should_offer_protection(s));
  EXPECT_EQ(read("aws").find(utf16("plain-secret")), std::string::npos);
  EXPECT_NE(read("aws").find(utf16("zvdpapi:")), std::string::npos);
  for (std::string_view name : {"aws", "aws.bak-before-protect"}) {
    struct stat st {};
    ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(load().cloud_accounts.at(0).secret_key, "plain-secret");

  // A new plain password is protected at the next save; a second accept
  // makes no second backup.
  ha::FtpAccount ftp = enc::stored_ftp_account();
  ftp.label = "f";
  ftp.password = "ftp-plain";
  s.ftp_accounts.push_back(ftp);
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(read("ftps").find(utf16("ftp-plain")), std::string::npos);
  backups = ha::protect_stored_secrets(s);
  ASSERT_TRUE(backups.has_value());
  EXPECT_EQ(*backups, std::vector<fs::path>{file("ftps.bak-before-protect")});
  EXPECT_EQ(read("aws.bak-before-protect"), before);
  EXPECT_EQ(load().ftp_accounts.at(0).password, "ftp-plain");
}

// When protection cannot work, nothing is written in clear instead: the
// accept fails and leaves the files and the store as they were, and a save
// with protection on fails rather than write the password.
TEST_F(AccountStoreTest, ProtectFailureWritesNoSecret) {
  upload_logs_done();
  put("aws", array_of_text_objects({{{"Label", u"A"}, {"SecretKey", u"plain-secret"}}}));
  ha::AccountStore s = load();
  const std::string before = read("aws");
  dir_.write("blocker", "");
  data_home_.set((dir_ / "blocker").string());  // no key folder can be made

  const auto r = ha::protect_stored_secrets(s);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(s.protection_on);
  EXPECT_EQ(s.force_write, (std::array<bool, 4>{}));
  EXPECT_EQ(read("aws"), before);
  EXPECT_EQ(read("aws.bak-before-protect"), before);  // the backup stays

  s.protection_on = true;
  s.cloud_accounts[0].secret_key = "new-secret";
  ASSERT_FALSE(ha::save_store(s).has_value());
  EXPECT_EQ(read("aws"), before);
  EXPECT_EQ(s.snapshot.cloud_accounts.at(0).secret_key, "plain-secret");  // still counts as changed
}

// ---------------------------------------------------------------------------
// The store in memory and the list helpers

TEST(AccountStore, InMemoryStoreNeverWrites) {
  ha::AccountStore s;
  s.cloud_accounts.push_back(enc::stored_cloud_account());
  ASSERT_TRUE(ha::save_store(s).has_value());
  EXPECT_EQ(s.snapshot, ha::clone_account_lists(s));
  EXPECT_TRUE(ha::protect_stored_secrets(s).value().empty());
  EXPECT_FALSE(ha::should_offer_protection(s));
  EXPECT_TRUE(ha::mark_protect_declined(s).has_value());
  const ha::AccountStore empty = ha::load_store({}, {});
  EXPECT_FALSE(empty.folder.has_value());
}

TEST(AccountStore, ListEqualityComparesEveryField) {
  std::vector<ha::CloudAccount> a(1), b(1);
  EXPECT_TRUE(ha::cloud_lists_equal(a, b));
  b[0].lock_encryption_selection = 1;
  EXPECT_FALSE(ha::cloud_lists_equal(a, b));
  std::vector<ha::WifiNetwork> w1(1), w2(1);
  w2[0].dns = ha::parse_ip_address("1.1.1.1");
  EXPECT_FALSE(ha::wifi_lists_equal(w1, w2));
  EXPECT_FALSE(ha::ftp_lists_equal({}, std::vector<ha::FtpAccount>(1)));
  std::vector<ha::MobileAccount> m1(1), m2(1);
  m2[0].pin_size = 4;
  EXPECT_FALSE(ha::mobile_lists_equal(m1, m2));
}

TEST(AccountStore, MobileComparisons) {
  ha::MobileAccount base;
  base.label = "L";
  base.apn = "internet";
  base.user = "u";
  base.password = "p";
  base.pin = "1234";
  struct Case {
    const char* what;
    void (*change)(ha::MobileAccount&);
    bool same_entry;
    bool settings_equal;
  };
  const Case cases[] = {
      {"label", [](ha::MobileAccount& m) { m.label = "other"; }, true, true},
      {"apn case and blanks", [](ha::MobileAccount& m) { m.apn = "\tINTERNET "; }, true, false},
      {"apn", [](ha::MobileAccount& m) { m.apn = "web"; }, false, false},
      {"pin", [](ha::MobileAccount& m) { m.pin = "0000"; }, true, false},
      {"pin size", [](ha::MobileAccount& m) { m.pin_size = 4; }, true, true},
      {"use pin", [](ha::MobileAccount& m) { m.use_pin = 1; }, true, true},
      {"ntp server", [](ha::MobileAccount& m) { m.ntp_server = "ntp"; }, true, true},
      {"user case", [](ha::MobileAccount& m) { m.user = "U"; }, false, false},
      {"password", [](ha::MobileAccount& m) { m.password = "q"; }, false, false},
      {"use apn", [](ha::MobileAccount& m) { m.use_apn = 1; }, false, false},
      {"real-time source", [](ha::MobileAccount& m) { m.real_time_source = 2; }, false, false},
      {"time-out", [](ha::MobileAccount& m) { m.no_communication_restart_timeout = 5; }, false, false},
  };
  for (const auto& c : cases) {
    ha::MobileAccount other = base;
    c.change(other);
    EXPECT_EQ(ha::same_account_entry(base, other), c.same_entry) << c.what;
    EXPECT_EQ(ha::mobile_settings_equal(base, other), c.settings_equal) << c.what;
  }
}

TEST(AccountStore, UniqueLabel) {
  std::vector<ha::CloudAccount> list(3);
  list[0].label = "logs";
  list[1].label = "logs_1";
  list[2].label = "x";
  EXPECT_EQ(ha::unique_label(list, "logs", false, 0), "logs_2");
  EXPECT_EQ(ha::unique_label(list, "logs", true, 0), "logs");    // its own label does not count
  EXPECT_EQ(ha::unique_label(list, "Logs", false, 0), "Logs");   // exact comparison
  EXPECT_EQ(ha::unique_label(list, "x", true, 0), "x_1");
  EXPECT_EQ(ha::unique_label({}, "", false, 0), "");
}

TEST(AccountStore, AccountFolderIsTheMakerFolderOfLocalData) {
  fenwyr_core::common::AppFolders folders;
  EXPECT_EQ(ha::account_folder(folders), std::nullopt);
  folders.local = "/home/u/.local/share";
  EXPECT_EQ(ha::account_folder(folders), fs::path("/home/u/.local/share/Fenwyr Technology"));
}

}  // namespace
