#include "haldora_model/accounts/values.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "haldora_model/accounts/project_folders.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace ha = haldora_model::accounts;

std::string hex(std::string_view s) {
  return fenwyr_core::common::bytes_to_hex(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The reference script's output lines for the texts.
std::vector<std::string> reference(const std::string& command, const std::vector<std::string>& texts) {
  std::vector<std::string> args = {command};
  for (const auto& t : texts) args.push_back(hex(t));
  const auto run =
      testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/accounts_reference.py", args);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AccountValues, WillSealSecret) {
  struct Case {
    const char* aes_key;
    const char* secret_key;
    std::uint8_t encrypt_pass;
    bool sealed;
  };
  const Case cases[] = {
      {"k", "s", 0, true},          {"k", "", 1, true},           {"k", "", 0, false},
      {"   ", "s", 1, false},       {"\t\u3000", "s", 1, false},  {"", "s", 1, false},
  };
  for (const auto& c : cases) {
    ha::CloudAccount a;
    a.aes_key = c.aes_key;
    a.secret_key = c.secret_key;
    a.encrypt_pass = c.encrypt_pass;
    EXPECT_EQ(ha::will_seal_secret(a), c.sealed) << '"' << c.aes_key << "\" " << int(c.encrypt_pass);
  }
}

TEST(AccountValues, EndpointWithoutScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://S3.Example.COM/Bucket", "s3.example.com/bucket"},
      {"http://", ""},
      {"Http://host:9000", "host:9000"},
      {"ftp://Host", "ftp://host"},
      {" https://host", " https://host"},
      {"host", "host"},
      {"HTTPS://ÄRGER.Example/ΣΊΣ", "ärger.example/σίς"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ha::endpoint_without_scheme(in), out) << in;
}

// Python's str.lower() is the full Unicode mapping too: both agree on hosts
// beyond ASCII, the dotted capital I and final sigma included.
TEST(AccountValues, EndpointAgreesWithPythonLower) {
  const std::vector<std::string> endpoints = {
      "HTTPS://ÄRGER.Example/ΣΊΣ", "http://İSTANBUL.example", "HTTP://ＦＵＬＬ.example", "https://ǅ.example/Ω",
      "http://ΌΣΟΣ ΣΑ", "https://DŽ.example", "plain.ÉXAMPLE"};
  const auto lines = reference("endpoint", endpoints);
  ASSERT_EQ(lines.size(), endpoints.size());
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const std::string ours = ha::endpoint_without_scheme(endpoints[i]);
    std::string theirs_hex = lines[i];
    for (char& c : theirs_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex(ours), theirs_hex) << endpoints[i];
  }
}

TEST(AccountValues, EndpointForConfig) {
  ha::CloudAccount a;
  a.endpoint = "HTTPS://S3.Example.com";
  a.s3_type = 0;
  EXPECT_EQ(ha::endpoint_for_config(a), "s3.example.com");
  for (std::uint8_t type : {1, 2}) {
    a.s3_type = type;
    EXPECT_EQ(ha::endpoint_for_config(a), "HTTPS://S3.Example.com");
  }
}

TEST(AccountValues, NameOrFallback) {
  struct Case {
    const char* name;
    std::uint8_t option;
    const char* label;
  };
  const Case cases[] = {{"Config", 1, "Config"}, {"", 1, "10.0.0.1"}, {"", 2, "10.0.0.1"}, {"", 0, "ftp.host"}};
  for (const auto& c : cases) {
    ha::FtpAccount a;
    a.label = "old";
    a.server_ip = "10.0.0.1";
    a.server_name = "ftp.host";
    a.connection_option = c.option;
    ha::name_or_fallback(a, c.name);
    EXPECT_EQ(a.label, c.label) << c.name << int(c.option);
  }
  ha::FtpAccount empty;
  empty.label = "old";
  ha::name_or_fallback(empty, "");
  EXPECT_EQ(empty.label, "");
}

TEST(IpAddress, ParseAndText) {
  const std::pair<const char*, const char*> cases[] = {
      {" 192.168.1.10\t", "192.168.1.10"},
      {"fe80::1", "fe80::1"},
      {"192.168.1", "0.0.0.0"},
      {"logger.example.net", "0.0.0.0"},
      {"", "0.0.0.0"},
      {"192.168.001.1", "0.0.0.0"},
      {"256.1.1.1", "0.0.0.0"},
      {"1.2.3.4.5", "0.0.0.0"},
      {"1.2.3.4 x", "0.0.0.0"},
      {"FE80:0000:0000:0000:0000:0000:0000:0001", "fe80::1"},
      {"1:0:0:1:0:0:0:1", "1:0:0:1::1"},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      {"1::2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
      {"::", "::"},
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {":::1", "0.0.0.0"},
      {"1::2::3", "0.0.0.0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ha::ip_address_text(ha::parse_ip_address(in)), out) << in;
  EXPECT_EQ(ha::parse_ip_address("10.0.0.1").length, 4);
  EXPECT_EQ(ha::parse_ip_address("::1").length, 16);
  EXPECT_EQ(ha::parse_ip_address("nonsense").length, 4);
  EXPECT_EQ(ha::parse_ip_address(std::string("1.2.3.4\0", 8)).length, 4);
  EXPECT_EQ(ha::ip_address_text(ha::parse_ip_address(std::string("1.2.3.4\0", 8))), "0.0.0.0");
  EXPECT_EQ(ha::ip_address_text(ha::IpAddress{}), "0.0.0.0");
}

TEST(IpAddress, AgreesWithPythonIpaddress) {
  const std::vector<std::string> texts = {
      "192.168.1.10", " 10.0.0.255 ", "0.0.0.0", "255.255.255.255", "192.168.1", "01.2.3.4", "1.2.3.256",
      "host.example", "", "fe80::1", "FE80::0:0:1", "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1",
      "::ffff:192.0.2.1", "::192.0.2.1", "1:2:3:4:5:6:7:8", "1::", "::1", "::", "1:0:0:0:0:0:0:0",
      "0:0:1:0:0:0:1:0", "12345::1", "1:2:3:4:5:6:7:8:9", "g::1", "1.2.3.4/24", "\u00a01.2.3.4\u2003"};
  const auto lines = reference("ip", texts);
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(ha::ip_address_text(ha::parse_ip_address(texts[i])), lines[i]) << '"' << texts[i] << '"';
  }
}

TEST(AxisLetter, Names) {
  const std::pair<std::uint8_t, const char*> cases[] = {{0, "X"}, {1, "Y"}, {2, "Z"}, {3, "3"}, {10, "10"}, {255, "255"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(ha::axis_letter(value), text) << int(value);
}

}  // namespace
