/*
 * Checks how account records are read from and written to GroBuf objects, and how passwords inside
 * them are sealed and opened. The read tests put values into small objects, read a whole record
 * and compare single fields, so the rules for converting between stored kinds can be seen one by
 * one. The write tests compare the order and the kinds of the members produced, then read some
 * results back. The password tests run in a fixture that first points XDG_DATA_HOME at a temporary
 * folder, because sealing and opening depend on the key kept under it.
 */
#include "haldora_model/accounts/encoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fenwyr_core/base64.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/hash.hpp"
#include "haldora_model/accounts/project_folders.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace ha = haldora_model::accounts;
namespace enc = haldora_model::accounts::encoding;
namespace codec = grobuf::codec;
using codec::GroValue;

// Objects hold the hash of a member's name and not the name itself, so members are found and
// ordered here by comparing hashes.
std::uint64_t h(std::string_view name) { return grobuf::hash::hash_name(name).value(); }

// The object gets this one member and no other, so whatever else the record holds after a read
// comes from its defaults.
GroValue object_with(std::string_view member, GroValue value) {
  codec::Object o;
  o.members.push_back({h(member), std::move(value)});
  return GroValue(std::move(o));
}

// Takes raw UTF-16 units instead of UTF-8, which lets a case hold a text that is not valid
// Unicode, such as a lone 0xD800.
GroValue text(std::u16string units) { return codec::String{std::move(units)}; }
GroValue enum_of(std::string_view name) { return codec::Enum{h(name)}; }

// NaN compares unequal even to itself, so it can serve as input only; the expected result of such
// a case is a plain number.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One member of one stored kind, and what the field reads as.
struct ReadCase {
  // Printed when the case fails, since the check itself yields only true or false.
  const char* what;
  std::string member;
  GroValue value;
  // Hides the record and field types behind one signature, so that cloud, FTP and Wi-Fi cases fit
  // in the same vector.
  std::function<bool(const GroValue& object)> check;
};

// Builds a check from a reader, a pointer to a member of its record and the value that member must
// have.
template <class T, class Read, class Field>
std::function<bool(const GroValue&)> reads(Read read, Field field, auto expected) {
  // Captures by copy, because the returned function is called long after the parameters of this
  // call are gone.
  return [=](const GroValue& object) {
    auto r = read(object);
    // The order matters: a failed read has no record to look into, so it must end the test as
    // false before the dereference.
    return r.has_value() && (*r).*field == expected;
  };
}

// Integers keep their low bits: UInt64 0x1'0000'0007 reads as 7 in a u32, Int32 0x12345 as 0x2345
// in a u16, and Int8 -1 is sign-extended to all ones. Floating-point values drop the fraction
// towards zero and are held within the field's range: 12.9 gives 12, -2.9 gives -2, -3 in a u32
// gives 0, 300 in a byte gives 255. NaN gives 0.
TEST(AccountEncoding, AcceptedKinds) {
  using C = ha::CloudAccount;
  using F = ha::FtpAccount;
  using W = ha::WifiNetwork;
  // Each of these three lambdas fixes the reader, so a row names just the field and the expected
  // value, whose type should be that of the field.
  const auto cloud = [](auto field, auto expected) { return reads<C>(enc::read_cloud_account, field, expected); };
  const auto ftp = [](auto field, auto expected) { return reads<F>(enc::read_ftp_account, field, expected); };
  const auto wifi = [](auto field, auto expected) { return reads<W>(enc::read_wifi_network, field, expected); };
  const auto address = [](const char* text) { return ha::parse_ip_address(text); };
  // The Single 4294967040 lies 255 below this maximum and still reads as the maximum, not as
  // itself.
  constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

  // A member of an unusable kind does not fail the read: a String in Mode leaves 1, the value an
  // empty object gives too. Enum names that are not known read as 0. Integers in enum-like fields
  // follow different rules: Type turns 3 into 0 and StorageType turns 2 into 0, while
  // ConnectionType keeps the low byte, so 0x105 becomes 5. Addresses may have blanks around them,
  // but a host name or a number reads as 0.0.0.0.
  const std::vector<ReadCase> cases = {
      {"text", "Region", text(u"eu"), cloud(&C::region, std::string("eu"))},
      {"text, unpaired surrogate", "Region", text(u"a\xD800"), cloud(&C::region, std::string("a\xEF\xBF\xBD"))},
      {"text, wrong kind", "Region", codec::Int32{5}, cloud(&C::region, std::string())},
      {"flag from Int32 2", "Enabled", codec::Int32{2}, cloud(&C::enabled, std::uint8_t{1})},
      {"flag from Double 0", "UploadLogs", codec::Double{0.0}, cloud(&C::upload_logs, std::uint8_t{0})},
      {"flag from a String", "UploadLogs", text(u"no"), cloud(&C::upload_logs, std::uint8_t{1})},
      {"flag, Empty", "UploadLogs", codec::Empty{}, cloud(&C::upload_logs, std::uint8_t{1})},
      {"u32 from Int8 -1", "StatusSendTime", codec::Int8{-1}, cloud(&C::status_send_time, kU32Max)},
      {"u32 from Int16 -2", "StatusSendTime", codec::Int16{-2}, cloud(&C::status_send_time, kU32Max - 1)},
      {"u32 from UInt64", "StatusSendTime", codec::UInt64{0x1'0000'0007}, cloud(&C::status_send_time, 7u)},
      {"u32 from Boolean", "StatusSendTime", codec::Boolean{true}, cloud(&C::status_send_time, 1u)},
      {"u32 from Single near the top", "StatusSendTime", codec::Single{4294967040.0f},
       cloud(&C::status_send_time, kU32Max)},
      {"u32 from Single", "StatusSendTime", codec::Single{12.9f}, cloud(&C::status_send_time, 12u)},
      {"u32 from negative Single", "StatusSendTime", codec::Single{-3.0f}, cloud(&C::status_send_time, 0u)},
      {"u32 from NaN Single", "StatusSendTime", codec::Single{kNaNf}, cloud(&C::status_send_time, 0u)},
      {"u32 from big Double", "StatusSendTime", codec::Double{1e12}, cloud(&C::status_send_time, kU32Max)},
      {"i32 from Int64", "Port", codec::Int64{12345}, cloud(&C::port, 12345)},
      {"i32 from UInt32 max", "Port", codec::UInt32{kU32Max}, cloud(&C::port, -1)},
      {"i32 from Double -3e10", "Port", codec::Double{-3e10}, cloud(&C::port, kI32Min)},
      {"i32 from Single 3e10", "Port", codec::Single{3e10f}, cloud(&C::port, kI32Max)},
      {"i32 from Double -2.9", "Port", codec::Double{-2.9}, cloud(&C::port, -2)},
      {"i32 from NaN", "Port", codec::Double{kNaN}, cloud(&C::port, 0)},
      {"type from Enum", "Type", enum_of("GCS"), cloud(&C::s3_type, std::uint8_t{2})},
      {"type from unknown Enum", "Type", enum_of("AZURE"), cloud(&C::s3_type, std::uint8_t{0})},
      {"type from Int32 2", "Type", codec::Int32{2}, cloud(&C::s3_type, std::uint8_t{2})},
      {"type from Int32 3", "Type", codec::Int32{3}, cloud(&C::s3_type, std::uint8_t{0})},
      {"type from Boolean", "Type", codec::Boolean{true}, cloud(&C::s3_type, std::uint8_t{1})},
      {"connection from Enum", "ConnectionType", enum_of("SSL"), cloud(&C::connection_type, std::uint8_t{1})},
      {"connection from unknown Enum", "ConnectionType", enum_of("TLS"), cloud(&C::connection_type, std::uint8_t{0})},
      {"connection from Int32 0x105", "ConnectionType", codec::Int32{0x105},
       cloud(&C::connection_type, std::uint8_t{5})},
      {"connection from Double", "ConnectionType", codec::Double{1.0}, cloud(&C::connection_type, std::uint8_t{0})},
      {"byte from Int16", "Mode", codec::Int16{0x1234}, ftp(&F::mode, std::uint8_t{0x34})},
      {"byte from Double 300", "Mode", codec::Double{300.0}, ftp(&F::mode, std::uint8_t{255})},
      {"byte from NaN", "Mode", codec::Double{kNaN}, ftp(&F::mode, std::uint8_t{0})},
      {"byte, wrong kind", "Mode", text(u"2"), ftp(&F::mode, std::uint8_t{1})},
      {"u16 from Int8 -1", "Port", codec::Int8{-1}, ftp(&F::port, std::uint16_t{0xFFFF})},
      {"u16 from Int32", "Port", codec::Int32{0x12345}, ftp(&F::port, std::uint16_t{0x2345})},
      {"u16 from Double", "Port", codec::Double{1e6}, ftp(&F::port, std::uint16_t{0xFFFF})},
      {"optional text, Empty", "Name", codec::Empty{}, wifi(&W::name, std::optional<std::string>())},
      {"optional text", "Name", text(u"n"), wifi(&W::name, std::optional<std::string>("n"))},
      {"address with blanks", "Gateway", text(u" 10.0.0.1 "), wifi(&W::gateway, address("10.0.0.1"))},
      {"address IPv6", "Gateway", text(u"fe80::1"), wifi(&W::gateway, address("fe80::1"))},
      {"address, not text", "Gateway", codec::Int32{1}, wifi(&W::gateway, address("0.0.0.0"))},
      {"address, host name", "Gateway", text(u"router"), wifi(&W::gateway, address("0.0.0.0"))},
      {"storage from Enum", "StorageType", enum_of("S3"), wifi(&W::storage_type, std::uint8_t{1})},
      {"storage from Int32 1", "StorageType", codec::Int32{1}, wifi(&W::storage_type, std::uint8_t{1})},
      {"storage from Int32 2", "StorageType", codec::Int32{2}, wifi(&W::storage_type, std::uint8_t{0})},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check(object_with(c.member, c.value))) << c.what;
}

// Two rules at the level of the object: a repeated name does not fail the read, and a value that
// is no object at all does, unlike a member of the wrong kind.
TEST(AccountEncoding, LastMemberOfANameCountsAndNonObjectsFail) {
  codec::Object o;
  o.members.push_back({h("Label"), text(u"first")});
  o.members.push_back({h("Label"), text(u"last")});
  EXPECT_EQ(enc::read_mobile_account(GroValue(o))->label, "last");
  const auto r = enc::read_ftp_account(codec::Int32{1});
  ASSERT_FALSE(r.has_value());
  // The text names both the wanted and the found kind; other code shows it to the user behind a
  // file name.
  EXPECT_EQ(r.error().text(), "expected object, found Int32");
}

// An empty object is valid input and reads as a record made of defaults, several of which are not
// zero.
TEST(AccountEncoding, StoredDefaults) {
  const ha::CloudAccount c = enc::read_cloud_account(codec::Object{}).value();
  // Ties the reader to stored_cloud_account(), so the defaults of a new record and those of absent
  // members cannot drift apart.
  EXPECT_EQ(c, enc::stored_cloud_account());
  EXPECT_EQ(c.upload_logs, 1);
  EXPECT_EQ(c.keep_log_files_on_device, 0);
  EXPECT_EQ(c.status_send_time, 300u);
  const ha::FtpAccount f = enc::read_ftp_account(codec::Object{}).value();
  EXPECT_EQ(f.port, 21);
  EXPECT_EQ(f.mode, 1);
  EXPECT_EQ(f.firmware_check_time, 300u);
  EXPECT_EQ(enc::read_mobile_account(codec::Object{})->no_communication_restart_timeout, 1u);
  const ha::WifiNetwork w = enc::read_wifi_network(codec::Object{}).value();
  EXPECT_EQ(ha::ip_address_text(w.static_ip), "0.0.0.0");
  // Optional texts stay absent instead of becoming empty strings, whereas an absent address
  // becomes 0.0.0.0.
  EXPECT_FALSE(w.name || w.ssid || w.psk || w.ntp_server);
}

// The value must hold an Object, as the result of get is used without a check.
std::vector<std::uint64_t> member_hashes(const GroValue& object) {
  std::vector<std::uint64_t> out;
  for (const auto& m : object.get<codec::Object>()->members) out.push_back(m.hash);
  return out;
}

// Keeps the order given, so comparing with member_hashes checks the sequence and not just which
// members are present.
std::vector<std::uint64_t> hashes(std::initializer_list<std::string_view> names) {
  std::vector<std::uint64_t> out;
  for (auto n : names) out.push_back(h(n));
  return out;
}

// The null second argument means there is no stored object to write over, so the order comes from
// the writer alone.
TEST(AccountEncoding, NewObjectsHaveTheFileOrder) {
  EXPECT_EQ(member_hashes(enc::write_cloud_account(enc::stored_cloud_account(), nullptr)),
            hashes({"Enabled", "Type", "EndPoint", "Bucket", "Region", "ConnectionType", "Port", "AccessKey",
                    "SecretKey", "RootCertificate", "ConfigurationCheckTime", "FirmwareCheckTime", "StatusSendTime",
                    "AutomaticFirmwareUpdate", "EncryptPass", "KeepLogFileOnDevice", "UploadAllLogsBeforeSleep",
                    "UploadLogs", "Label", "JsonFilePath", "AesKey", "LockEncryptionSelection"}));
  EXPECT_EQ(member_hashes(enc::write_ftp_account(enc::stored_ftp_account(), nullptr)),
            hashes({"Label", "ConnectionOption", "ServerIP", "ServerName", "Mode", "Type", "Port", "User", "Pass",
                    "StatusSendTime", "ConfigurationCheckTime", "FirmwareCheckTime", "AutomaticFirmwareUpdate",
                    "ResumeSupported", "UploadAllLogsBeforeSleep", "AesKey"}));
  EXPECT_EQ(member_hashes(enc::write_mobile_account(enc::stored_mobile_account(), nullptr)),
            hashes({"Label", "UseAPN", "APN", "User", "Pass", "PinSize", "PIN", "RealTimeSource",
                    "NoCommunicationRestartTimeOut", "UsePIN", "NtpServer"}));
  ha::WifiNetwork w = enc::stored_wifi_network();
  EXPECT_EQ(member_hashes(enc::write_wifi_network(w, nullptr)),
            hashes({"UseDHCP", "StaticIP", "Mask", "Gateway", "DNS", "Security", "RealTimeSource", "Timeout",
                    "StorageType"}));  // absent texts write nothing
  // Setting the four optional texts takes the object from nine members to thirteen. Each goes to
  // its own place, SSID between UseDHCP and StaticIP for instance, and is not appended at the end.
  w.name = "n";
  w.ssid = "s";
  w.psk = "p";
  w.ntp_server = "t";
  EXPECT_EQ(member_hashes(enc::write_wifi_network(w, nullptr)),
            hashes({"Name", "UseDHCP", "SSID", "StaticIP", "Mask", "Gateway", "DNS", "Security", "PSK",
                    "RealTimeSource", "NtpServer", "Timeout", "StorageType"}));
}

TEST(AccountEncoding, WrittenKinds) {
  ha::CloudAccount c = enc::stored_cloud_account();
  c.port = -5;
  c.s3_type = 1;
  c.connection_type = 1;
  c.enabled = 7;  // any non-zero flag is true
  const GroValue written = enc::write_cloud_account(c, nullptr);
  // Refers into `written`, which has to stay alive as long as `o` and the lambda below are used.
  const auto& o = *written.get<codec::Object>();
  // Finds the first member with the name's hash; when there is none, the caller gets a default
  // GroValue to compare.
  const auto member = [&](std::string_view name) {
    for (const auto& m : o.members) {
      if (m.hash == h(name)) return m.value;
    }
    return GroValue();
  };
  EXPECT_EQ(member("Port"), GroValue(codec::Int32{-5}));
  EXPECT_EQ(member("Type"), enum_of("COMPATIBLE"));
  EXPECT_EQ(member("ConnectionType"), enum_of("SSL"));
  EXPECT_EQ(member("Enabled"), GroValue(codec::Boolean{true}));
  EXPECT_EQ(member("StatusSendTime"), GroValue(codec::UInt32{300}));
  // The 7 was stored as Boolean true, so it comes back as 1: a flag's exact non-zero value does
  // not survive a round trip.
  EXPECT_EQ(enc::read_cloud_account(written)->enabled, 1);

  ha::WifiNetwork w = enc::stored_wifi_network();
  // Written in mixed case with a spare zero group, to show that the stored text is the normal form
  // 2001:db8::1.
  w.dns = ha::parse_ip_address("2001:DB8::0:1");
  w.storage_type = 1;
  const GroValue wifi = enc::write_wifi_network(w, nullptr);
  const auto& wo = *wifi.get<codec::Object>();
  // Index 4 is DNS only while Name and SSID are absent: UseDHCP, StaticIP, Mask and Gateway take 0
  // to 3.
  EXPECT_EQ(wo.members.at(4).value, text(u"2001:db8::1"));
  EXPECT_EQ(wo.members.back().value, enum_of("S3"));
  EXPECT_EQ(enc::read_wifi_network(wifi).value(), w);
}

// The protected form: "zvdpapi:" and Base64, opened only by the same user.
class ProtectedPasswords : public ::testing::Test {
 protected:
  // Must be declared before data_home_, whose initializer uses its path; members are built in this
  // order and destroyed in reverse.
  testkit::TempDir dir_;
  testkit::EnvGuard data_home_{"XDG_DATA_HOME", dir_.path().string()};
};

TEST_F(ProtectedPasswords, FormAndOpening) {
  // An empty password has no sealed form and stays empty.
  EXPECT_EQ(enc::protect_password(""), std::string());
  // The prefix alone marks a text as sealed, so such a text is returned unchanged and is not
  // sealed twice.
  EXPECT_EQ(enc::protect_password("zvdpapi:anything"), std::string("zvdpapi:anything"));
  const auto sealed = enc::protect_password("pässword");
  ASSERT_TRUE(sealed.has_value());
  ASSERT_TRUE(sealed->starts_with("zvdpapi:"));
  EXPECT_EQ(sealed->find("pässword"), std::string::npos);
  EXPECT_EQ(enc::open_password(*sealed), "pässword");

  // White space inside the Base64 text is ignored.
  std::string spaced = *sealed;
  // The prefix takes 8 characters, so position 12 falls after the first four Base64 characters.
  spaced.insert(12, " \r\n\t");
  EXPECT_EQ(enc::open_password(spaced), "pässword");

  // The damaged case keeps the length and replaces the last four characters with valid Base64
  // ones, so it is the content that fails to open, not the decoding.
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"no prefix", "pässword"},
      {"not Base64", "zvdpapi:!!!!"},
      {"damaged", sealed->substr(0, sealed->size() - 4) + "AAAA"},
  };
  for (const auto& b : bad) EXPECT_EQ(enc::open_password(b.text), std::nullopt) << b.what;

  // Bytes that open but are not UTF-8 are refused too.
  const std::vector<std::uint8_t> broken = {0xFF, 0xFE};
  // Seals the raw bytes directly with the entropy that open_password uses, so opening succeeds and
  // the UTF-8 check is what refuses them.
  const auto blob = ha::dpapi_transform(broken, enc::kSecretsEntropy, ha::Protection::Protect);
  ASSERT_TRUE(blob.has_value());
  const std::string b64 = "zvdpapi:" + fenwyr_core::base64::encode(*blob);
  EXPECT_EQ(enc::open_password(b64), std::nullopt);
}

// Covers two members of one name in an object, an empty text, a password that is not text, and an
// array item that is no object.
TEST_F(ProtectedPasswords, ArraysAreProtectedAndOpenedMemberByMember) {
  codec::Object a;
  a.members.push_back({h("Pass"), text(u"one")});
  a.members.push_back({h("Pass"), text(u"")});
  a.members.push_back({h("User"), text(u"plain-user")});
  codec::Object b;
  b.members.push_back({h("Pass"), codec::Int32{3}});
  codec::Array array;
  array.items = {GroValue(a), GroValue(b), codec::Int32{1}};
  const GroValue value(array);

  const auto sealed = enc::protect_passwords(value, "Pass");
  ASSERT_TRUE(sealed.has_value());
  const auto& items = sealed->get<codec::Array>()->items;
  const auto& members = items[0].get<codec::Object>()->members;
  // Every "Pass" member is handled, not just the last one that a read would take.
  EXPECT_TRUE(members[0].value.get<codec::String>()->units.starts_with(u"zvdpapi:"));
  EXPECT_EQ(members[1].value, text(u""));
  EXPECT_EQ(members[2].value, text(u"plain-user"));
  EXPECT_EQ(items[1], GroValue(b));
  EXPECT_EQ(items[2], GroValue(codec::Int32{1}));
  // Protecting again leaves the protected forms alone.
  EXPECT_EQ(enc::protect_passwords(*sealed, "Pass"), *sealed);

  // Opening changes its argument in place, so it works on a copy and `sealed` stays as it was.
  GroValue opened = *sealed;
  const auto facts = enc::open_protected_passwords(opened, "Pass");
  EXPECT_EQ(facts.failed, 0u);
  EXPECT_TRUE(facts.held_protected);
  // Neither the empty text nor the Int32 under "Pass" counts as a plain password.
  EXPECT_FALSE(facts.held_plain);
  EXPECT_EQ(opened, value);

  GroValue plain = value;
  const auto plain_facts = enc::open_protected_passwords(plain, "Pass");
  EXPECT_TRUE(plain_facts.held_plain);
  EXPECT_FALSE(plain_facts.held_protected);
}

}  // namespace
