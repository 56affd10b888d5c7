#include <gtest/gtest.h>

#include <sstream>

#include "fenwyr_core/unicode.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_services/s3.hpp"

namespace s3 = haldora_services::s3;
using haldora_model::accounts::CloudAccount;

namespace {

constexpr std::string_view kBadPortOf = "The endpoint \"";
constexpr std::string_view kGcs =
    "Google Cloud Storage (service-account JSON) can't be tested or published to from here; only AWS S3 and "
    "S3-compatible storage.";
constexpr std::string_view kSealed =
    "The Secret Key in these settings is the encrypted one read back from a logger, and this PC has no key to "
    "decrypt it. Choose the cloud storage account again (or enter the Secret Key) and try again.";

CloudAccount account(std::uint8_t type, std::string endpoint) {
  CloudAccount a;
  a.s3_type = type;
  a.endpoint = std::move(endpoint);
  a.bucket = "logger-data";
  a.access_key = "AKID";
  a.secret_key = "secret";
  // AWS accounts are usually SSL, the compatible ones here plain.
  a.connection_type = type == s3::kTypeAws ? s3::kConnectionSsl : s3::kConnectionPlain;
  return a;
}

std::string bad_port(std::string_view endpoint) { return std::string(kBadPortOf) + std::string(endpoint) + "\" has a bad port"; }

// One account and the client (or the error) it gives.
struct Case {
  std::string name;
  CloudAccount account;
  std::string error;  // empty: a client is expected
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  std::string region;
  bool path_style = false;
  bool is_aws = false;
};

Case ok(std::string name, CloudAccount a, std::string host, std::uint16_t port, bool tls, std::string region,
        bool path_style, bool is_aws) {
  return {std::move(name), std::move(a), "", std::move(host), port, tls, std::move(region), path_style, is_aws};
}
Case fails(std::string name, CloudAccount a, std::string error) { 
  return {std::move(name), std::move(a), std::move(error), "", 0, false, "", false, false};
}

template <typename F>
CloudAccount with(CloudAccount a, F change) {
  change(a);
  return a;
}

TEST(S3Settings, ClientFromSettingsTable) {
  constexpr std::uint8_t AWS = s3::kTypeAws, CMP = s3::kTypeCompatible, GCS = s3::kTypeGcs;
  const std::vector<Case> cases = {
      ok("compatible, upper-case scheme, host case kept, port and path",
         account(CMP, "  HTTPS://MinIO.Example.COM:9000/some/path?x=1 "), "MinIO.Example.COM", 9000, true, "us-east-1",
         true, false),
      ok("compatible, no scheme, plain, Port 0", with(account(CMP, "minio.lan"), [](auto& a) { a.connection_type = 0; }),
         "minio.lan", 80, false, "us-east-1", true, false),
      ok("compatible, Port 9000",
         with(account(CMP, "minio.lan"), [](auto& a) { a.port = 9000; }), "minio.lan", 9000, false, "us-east-1", true,
         false),
      ok("compatible, Port 70000", with(account(CMP, "minio.lan"), [](auto& a) { a.port = 70000; }), "minio.lan", 80,
         false, "us-east-1", true, false),
      ok("compatible, SSL connection type", with(account(CMP, "minio.lan"), [](auto& a) { a.connection_type = 1; }),
         "minio.lan", 443, true, "us-east-1", true, false),
      ok("explicit port wins over Port", with(account(CMP, "http://minio.lan:9001"), [](auto& a) { a.port = 9000; }),
         "minio.lan", 9001, false, "us-east-1", true, false),
      ok("IPv6 literal with port", account(CMP, "http://[fd00::1]:9000/"), "[fd00::1]", 9000, false, "us-east-1", true,
         false),
      ok("IPv6 literal without port", account(CMP, "http://[::1]"), "[::1]", 80, false, "us-east-1", true, false),
      ok("IPv6 literal, other character after bracket ignored", account(CMP, "http://[::1]x"), "[::1]", 80, false,
         "us-east-1", true, false),
      ok("port with one plus", account(CMP, "http://minio.lan:+9000"), "minio.lan", 9000, false, "us-east-1", true,
         false),
      ok("port 0 is accepted", account(CMP, "http://minio.lan:0"), "minio.lan", 0, false, "us-east-1", true, false),
      fails("unclosed bracket", account(CMP, "http://[::1:9000"), bad_port("http://[::1:9000")),
      fails("empty port", account(CMP, "http://minio.lan:"), bad_port("http://minio.lan:")),
      fails("port 65536", account(CMP, " http://minio.lan:65536 "), bad_port("http://minio.lan:65536")),
      fails("port with a letter", account(CMP, "minio.lan:90a0"), bad_port("minio.lan:90a0")),
      fails("lone plus", account(CMP, "minio.lan:+"), bad_port("minio.lan:+")),
      fails("minus", account(CMP, "minio.lan:-1"), bad_port("minio.lan:-1")),
      ok("compatible region kept", with(account(CMP, "minio.lan"), [](auto& a) { a.region = " eu-north-1 "; }),
         "minio.lan", 80, false, "eu-north-1", true, false),
      ok("AWS, no endpoint, region", with(account(AWS, ""), [](auto& a) { a.region = "eu-central-1"; }),
         "s3.eu-central-1.amazonaws.com", 443, true, "eu-central-1", false, true),
      ok("AWS, China region", with(account(AWS, ""), [](auto& a) { a.region = "cn-north-1"; }),
         "s3.cn-north-1.amazonaws.com.cn", 443, true, "cn-north-1", false, true),
      ok("AWS, region from a capital endpoint", account(AWS, "S3-EU-WEST-1.AMAZONAWS.COM"),
         "s3-eu-west-1.amazonaws.com", 443, true, "eu-west-1", false, true),
      ok("AWS, global endpoint", account(AWS, "https://s3.amazonaws.com"), "s3.amazonaws.com", 443, true, "us-east-1",
         false, true),
      ok("AWS, no endpoint, no region", account(AWS, ""), "s3.us-east-1.amazonaws.com", 443, true, "us-east-1", false,
         true),
      ok("AWS, bucket with a dot", with(account(AWS, ""), [](auto& a) { a.bucket = "logs.example"; }),
         "s3.us-east-1.amazonaws.com", 443, true, "us-east-1", true, true),
      ok("AWS, bucket with a capital", with(account(AWS, ""), [](auto& a) { a.bucket = "Logs"; }),
         "s3.us-east-1.amazonaws.com", 443, true, "us-east-1", true, true),
      ok("AWS, two-character bucket", with(account(AWS, ""), [](auto& a) { a.bucket = "ab"; }),
         "s3.us-east-1.amazonaws.com", 443, true, "us-east-1", true, true),
      ok("AWS, 64-byte bucket", with(account(AWS, ""), [](auto& a) { a.bucket = std::string(64, 'a'); }),
         "s3.us-east-1.amazonaws.com", 443, true, "us-east-1", true, true),
      ok("AWS, scheme only", account(AWS, "https://"), "s3.us-east-1.amazonaws.com", 443, true, "us-east-1", false,
         true),
      fails("compatible, scheme only", account(CMP, "https://"), "Please enter Endpoint"),
      fails("compatible, no endpoint", account(CMP, "   "), "Please enter Endpoint"),
      ok("unknown type counts as compatible", account(7, "minio.lan"), "minio.lan", 80, false, "us-east-1", true,
         false),
      fails("GCS", account(GCS, "storage.googleapis.com"), std::string(kGcs)),
      fails("GCS, bucket of spaces", with(account(GCS, ""), [](auto& a) { a.bucket = "   "; }), std::string(kGcs)),
      fails("AWS, bucket of spaces", with(account(AWS, ""), [](auto& a) { a.bucket = "   "; }), "Please enter Bucket"),
      fails("bucket before keys", with(account(CMP, ""), [](auto& a) { a.bucket = a.access_key = a.secret_key = ""; }),
            "Please enter Bucket"),
      fails("blank access key", with(account(CMP, "minio.lan"), [](auto& a) { a.access_key = " \t"; }),
            "Please enter the Access Key and the Secret Key"),
      fails("empty secret", with(account(CMP, "minio.lan"), [](auto& a) { a.secret_key = ""; }),
            "Please enter the Access Key and the Secret Key"),
      fails("sealed secret without a key",
            with(account(CMP, "minio.lan"), [](auto& a) { a.encrypt_pass = 1, a.aes_key = "  "; }),
            std::string(kSealed)),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = s3::client_from_settings(c.account);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->tls, c.tls);
    EXPECT_EQ(got->region, c.region);
    EXPECT_EQ(got->path_style, c.path_style);
    EXPECT_EQ(got->is_aws, c.is_aws);
    EXPECT_EQ(got->bucket, std::string(fenwyr_core::unicode::trim(c.account.bucket)));
  }
}

TEST(S3Settings, SecretKey) {
  const std::string key_text = "00112233445566778899aabbccddeeff";
  const auto key = haldora_model::aes_gcm::key_from_text(key_text);
  ASSERT_TRUE(key.has_value());
  const std::string sealed = haldora_model::aes_gcm::encrypt("opened/Secret+1", *key, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

  struct Case {
    std::string name;
    std::string secret;
    std::string aes_key;
    std::uint8_t encrypt_pass;
    std::string expected;
  };
  const Case cases[] = {
      {"sealed, opened with its key", sealed, key_text, 1, "opened/Secret+1"},
      {"sealed, key with spaces round it", sealed, "  " + key_text + " ", 0, "opened/Secret+1"},
      {"sealed, wrong key: used as stored", sealed, "another pass phrase", 1, sealed},
      {"clear secret with a key set", "typed in clear", key_text, 0, "typed in clear"},
      {"one space", " ", "", 0, " "},
      {"not trimmed", " sec ret ", "", 0, " sec ret "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = account(s3::kTypeCompatible, "minio.lan");
    a.secret_key = c.secret;
    a.aes_key = c.aes_key;
    a.encrypt_pass = c.encrypt_pass;
    const auto got = s3::client_from_settings(a);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->secret_access_key, c.expected);
  }
}

TEST(S3Settings, PrintedClientHidesTheSecret) {
  auto a = account(s3::kTypeCompatible, "minio.lan");
  a.secret_key = "TopSecretValue";
  const auto client = s3::client_from_settings(a);
  ASSERT_TRUE(client.has_value());
  std::ostringstream out;
  out << *client;
  EXPECT_EQ(out.str().find("TopSecretValue"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("secret_access_key=<set>"), std::string::npos) << out.str();
  EXPECT_EQ(::testing::PrintToString(*client).find("TopSecretValue"), std::string::npos);
}

TEST(S3Settings, RegionFromHost) {
  EXPECT_EQ(s3::region_from_host("s3.eu-west-2.amazonaws.com"), "eu-west-2");
  EXPECT_EQ(s3::region_from_host("s3-eu-west-1.amazonaws.com"), "eu-west-1");
  EXPECT_EQ(s3::region_from_host("s3.eu-west-3"), "eu-west-3");
  EXPECT_EQ(s3::region_from_host("s3.amazonaws.com"), std::nullopt);
  EXPECT_EQ(s3::region_from_host("s3..amazonaws.com"), std::nullopt);
  EXPECT_EQ(s3::region_from_host("S3.eu-west-2.amazonaws.com"), std::nullopt);
  EXPECT_EQ(s3::region_from_host("bucket.s3.eu-west-2.amazonaws.com"), std::nullopt);
}

TEST(S3Settings, DnsBucketNames) {
  for (const char* good : {"abc", "logger-data", "a1-b2", "123"}) EXPECT_TRUE(s3::is_dns_bucket_name(good)) << good;
  EXPECT_TRUE(s3::is_dns_bucket_name(std::string(63, 'a')));
  for (const char* bad : {"ab", "-abc", "abc-", "a.bc", "aBc", "a_bc", "", "ab c"}) {
    EXPECT_FALSE(s3::is_dns_bucket_name(bad)) << bad;
  }
  EXPECT_FALSE(s3::is_dns_bucket_name(std::string(64, 'a')));
}

TEST(S3Settings, DefaultHost) {
  EXPECT_EQ(s3::default_host("eu-central-1"), "s3.eu-central-1.amazonaws.com");
  EXPECT_EQ(s3::default_host("cn-northwest-1"), "s3.cn-northwest-1.amazonaws.com.cn");
}

TEST(S3Settings, ConnectionAdvice) {
  s3::S3Client aws;
  aws.is_aws = true;
  s3::S3Client other;
  other.is_aws = false;
  struct Case {
    std::string error;
    std::string aws;    // advice after "Cannot reach the storage: <error>."
    std::string other;
  };
  const std::string firewall =
      " Check the Endpoint, the Port and the Connection Type, and that a firewall does not block it.";
  const Case cases[] = {
      {"minio.lan: the secure (TLS) connection failed",
       " Linux could not set up a secure connection to AWS (check the PC's date and time, and any proxy or "
       "antivirus that inspects HTTPS).",
       " If the server's certificate comes from its own authority, install that authority's certificate on this PC; "
       "choose Connection Type Plain only on a network you trust."},
      {"minio.lan could not be found (check the address)",
       " Check the Region and the bucket name, and that this PC is online.",
       " Check the Endpoint and that this PC is online."},
      {"could not connect to minio.lan:9000", firewall, firewall},
      {"minio.lan did not answer in time", firewall, firewall},
      {"the answer from minio.lan was cut off", "", ""},
      {"cancelled", "", ""},
      {"tls lower case is not the word", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s3::connection_advice(aws, c.error), "Cannot reach the storage: " + c.error + "." + c.aws);
    EXPECT_EQ(s3::connection_advice(other, c.error), "Cannot reach the storage: " + c.error + "." + c.other);
  }
}

}  // namespace
