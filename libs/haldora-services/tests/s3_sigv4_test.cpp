#include "haldora_services/s3/sigv4.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testkit/python.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace s3 = haldora_services::s3;
namespace sigv4 = haldora_services::s3::sigv4;
using nlohmann::json;
using namespace std::chrono;

namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

sys_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// The bucket of the published S3 signing examples.
s3::S3Client example_client() {
  s3::S3Client c;
  c.host = "s3.amazonaws.com";
  c.region = "us-east-1";
  c.bucket = "examplebucket";
  c.access_key_id = "AKIAIOSFODNN7EXAMPLE";
  c.secret_access_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  c.port = 443;
  c.tls = true;
  c.path_style = false;
  c.is_aws = true;
  return c;
}

std::string signature_of(const std::string& authorization) {
  return authorization.substr(authorization.rfind('=') + 1);
}

// Runs tests/servers/s3_sigv4.py over the cases and gives its answers.
json reference(const json& cases) {
  testkit::TempDir dir;
  const auto file = dir.write("cases.json", cases.dump());
  const auto run = testkit::run_python(testkit::server_script("s3_sigv4.py"), {file.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  return json::parse(run.output, nullptr, false);
}

TEST(SigV4, PublishedS3Examples) {
  const auto client = example_client();
  const s3::QueryPair list[] = {{"max-keys", "2"}, {"prefix", "J"}};
  auto s = sigv4::sign(client, "GET", "", list, {}, at(2013, 5, 24, 0, 0, 0));
  EXPECT_EQ(signature_of(s.authorization), "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
  EXPECT_EQ(s.authorization,
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
            "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
  EXPECT_EQ(s.url, "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J");
  EXPECT_EQ(s.payload_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(s.amz_date, "20130524T000000Z");

  const s3::QueryPair lifecycle[] = {{"lifecycle", ""}};
  s = sigv4::sign(client, "GET", "", lifecycle, {}, at(2013, 5, 24, 0, 0, 0));
  EXPECT_EQ(signature_of(s.authorization), "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
  EXPECT_EQ(s.url, "https://examplebucket.s3.amazonaws.com/?lifecycle=");
}

TEST(SigV4, SigningKeyTakesTheServiceName) {
  const auto key = sigv4::signing_key("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20150830", "us-east-1", "iam");
  EXPECT_EQ(sigv4::hex(key), "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
}

TEST(SigV4, HmacSha256Rfc4231) {
  struct Case {
    std::string key_hex;
    std::string data;
    std::string mac;
  };
  const std::string key131(262, 'a');  // 131 bytes of 0xaa in hex
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4a656665", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(40, 'a'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"0102030405060708090a0b0c0d0e0f10111213141516171819", std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {key131, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {key131,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const auto key = unhex(c.key_hex);
    const std::string mac = sigv4::hex(sigv4::hmac_sha256(key, c.data));
    EXPECT_EQ(mac.substr(0, c.mac.size()), c.mac) << c.data;  // case 5 compares the first 128 bits
  }
}

TEST(SigV4, Sha256Fips180Examples) {
  EXPECT_EQ(sigv4::hex_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sigv4::hex_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sigv4::hex_digest(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sigv4::hex_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SigV4, UriEncodeAgreesWithUrllibQuote) {
  // Every single byte, then texts that mix kept and encoded bytes.
  std::vector<std::string> inputs;
  for (int b = 0; b < 256; ++b) inputs.emplace_back(1, static_cast<char>(b));
  for (const char* t : {"a b/c~d", "Grüße/ñ", "x+y=z&q", "", "//", "100%", "\xF0\x9F\x98\x80"}) inputs.emplace_back(t);
  json cases = json::array();
  for (const auto& in : inputs) cases.push_back({{"quote", sigv4::hex(bytes(in))}});
  const json expected = reference(cases);
  ASSERT_TRUE(expected.is_array() && expected.size() == inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(sigv4::uri_encode(inputs[i], false), expected[i][0].get<std::string>()) << sigv4::hex(bytes(inputs[i]));
    EXPECT_EQ(sigv4::uri_encode(inputs[i], true), expected[i][1].get<std::string>()) << sigv4::hex(bytes(inputs[i]));
  }
}

TEST(SigV4, CanonicalUriAndQuery) {
  auto client = example_client();
  EXPECT_EQ(sigv4::canonical_uri(client, "logs/a b~c.txt"), "/logs/a%20b~c.txt");
  EXPECT_EQ(sigv4::canonical_uri(client, "\xC3\xA9+="), "/%C3%A9%2B%3D");
  EXPECT_EQ(sigv4::canonical_uri(client, ""), "/");
  client.path_style = true;
  EXPECT_EQ(sigv4::canonical_uri(client, "logs/a b~c.txt"), "/examplebucket/logs/a%20b~c.txt");
  EXPECT_EQ(sigv4::canonical_uri(client, ""), "/examplebucket");

  const s3::QueryPair query[] = {{"prefix", "logs/2024"}, {"list-type", "2"}, {"empty", ""}, {"a", "z"}, {"a", "b"}};
  EXPECT_EQ(sigv4::canonical_query(query), "a=b&a=z&empty=&list-type=2&prefix=logs%2F2024");
  EXPECT_EQ(sigv4::canonical_query({}), "");
}

TEST(SigV4, HostValue) {
  struct Case {
    bool path_style;
    bool tls;
    std::uint16_t port;
    std::string host;
  };
  const Case cases[] = {
      {false, true, 443, "examplebucket.s3.amazonaws.com"},
      {false, false, 9000, "examplebucket.s3.amazonaws.com:9000"},
      {true, false, 80, "s3.amazonaws.com"},
      {true, false, 443, "s3.amazonaws.com:443"},
      {true, true, 80, "s3.amazonaws.com:80"},
  };
  for (const auto& c : cases) {
    auto client = example_client();
    client.path_style = c.path_style;
    client.tls = c.tls;
    client.port = c.port;
    EXPECT_EQ(sigv4::host_header(client), c.host);
  }
}

TEST(SigV4, MidnightChangesTheScope) {
  const auto client = example_client();
  const auto before = sigv4::sign(client, "GET", "k", {}, {}, at(2024, 2, 29, 23, 59, 59));
  const auto after = sigv4::sign(client, "GET", "k", {}, {}, at(2024, 3, 1, 0, 0, 1));
  EXPECT_EQ(before.amz_date, "20240229T235959Z");
  EXPECT_EQ(after.amz_date, "20240301T000001Z");
  EXPECT_NE(before.authorization.find("/20240229/us-east-1/s3/aws4_request"), std::string::npos);
  EXPECT_NE(after.authorization.find("/20240301/us-east-1/s3/aws4_request"), std::string::npos);
  EXPECT_NE(sigv4::signing_key(client.secret_access_key.view(), "20240229", "us-east-1", "s3"),
            sigv4::signing_key(client.secret_access_key.view(), "20240301", "us-east-1", "s3"));
  // Fractions of a second are dropped, not rounded.
  EXPECT_EQ(sigv4::amz_date(at(2024, 3, 1, 0, 0, 1) + milliseconds(999)), "20240301T000001Z");
}

TEST(SigV4, CanonicalRequestCollapsesWhiteSpace) {
  EXPECT_EQ(sigv4::canonical_request("PUT", "/k", "", "  a   b ", "h", "d"),
            "PUT\n/k\n\nhost:a b\nx-amz-content-sha256:h\nx-amz-date:d\n\nhost;x-amz-content-sha256;x-amz-date\nh");
}

TEST(SigV4, AgreesWithBotocore) {
  struct Case {
    std::string method;
    std::string host;
    bool path_style;
    bool tls;
    std::uint16_t port;
    std::string region;
    std::string key;
    std::vector<s3::QueryPair> query;
    std::string body;
    sys_seconds time;
  };
  const auto noon = at(2026, 12, 17, 12, 0, 0);
  const std::vector<Case> cases = {
      {"GET", "s3.eu-west-2.amazonaws.com", false, true, 443, "eu-west-2", "folder/a file~1.txt", {}, "", noon},
      {"GET", "minio.local", true, false, 9000, "us-east-1", "a+b=c&d.txt", {}, "", noon},
      {"PUT", "minio.local", true, false, 80, "us-east-1", "Grüße/ñ 😀.bin", {}, "payload bytes", noon},
      {"PUT", "s3.amazonaws.com", false, true, 443, "us-east-1", "firmware.sha", {}, std::string("\x00\xff\x10", 3),
       noon},
      {"GET", "s3.amazonaws.com", false, true, 443, "us-east-1", "",
       {{"list-type", "2"}, {"prefix", "logs/2024 06/"}, {"delimiter", "/"}, {"continuation-token", "a+b=/c"}},
       "",
       noon},
      {"GET", "127.0.0.1", true, false, 443, "ap-southeast-1", "", {{"uploads", ""}, {"key-marker", "ü"}}, "", noon},
      {"GET", "127.0.0.1", true, true, 80, "us-east-1", "x", {{"a", "2"}, {"a", "10"}, {"a", ""}}, "", noon},
      {"GET", "s3.amazonaws.com", false, true, 443, "us-east-1", "k", {}, "", at(2024, 12, 31, 23, 59, 59)},
      {"GET", "s3.amazonaws.com", false, true, 443, "us-east-1", "k", {}, "", at(2025, 1, 1, 0, 0, 0)},
      {"PUT", "[::1]", true, false, 9000, "us-east-1", "~/-._", {{"~", "-._"}}, "x", noon},
  };
  json requests = json::array();
  std::vector<std::string> ours;
  for (const auto& c : cases) {
    s3::S3Client client = example_client();
    client.host = c.host;
    client.path_style = c.path_style;
    client.tls = c.tls;
    client.port = c.port;
    client.region = c.region;
    const auto s = sigv4::sign(client, c.method, c.key, c.query, bytes(c.body), c.time);
    ours.push_back(s.authorization);
    json params = json::array();
    for (const auto& [n, v] : c.query) params.push_back({n, v});
    const std::uint16_t default_port = c.tls ? 443 : 80;
    const std::string authority =
        (c.path_style ? "" : client.bucket + ".") + c.host +
        (c.port != default_port ? ":" + std::to_string(c.port) : std::string());
    requests.push_back({{"method", c.method},
                        {"scheme", c.tls ? "https" : "http"},
                        {"authority", authority},
                        {"path", (c.path_style ? "/" + client.bucket + (c.key.empty() ? "" : "/") : "/") + c.key},
                        {"params", params},
                        {"body_hex", sigv4::hex(bytes(c.body))},
                        {"amz_date", sigv4::amz_date(c.time)},
                        {"access_key", client.access_key_id},
                        {"secret_key", client.secret_access_key.text()},
                        {"region", c.region}});
  }
  const json expected = reference(requests);
  ASSERT_TRUE(expected.is_array() && expected.size() == cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ours[i], expected[i].get<std::string>()) << "case " << i << ": " << cases[i].key;
  }
}

}  // namespace
