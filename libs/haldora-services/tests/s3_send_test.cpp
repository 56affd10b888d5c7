/*
 * Sends signed requests through send_signed and get to a local S3Storage, then compares the
 * answers with what the storage recorded and stored. Both ways of addressing a bucket are covered,
 * along with wrong credentials, the headers sent, downloads into a sink and a port where nothing
 * answers. The two calls report failure differently: send_signed hands back an HTTP error status
 * as a normal answer and fails when the exchange does not complete, while get turns such a status
 * into an error text.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "haldora_services/s3.hpp"
#include "s3_storage.hpp"

namespace s3 = haldora_services::s3;
namespace http = haldora_services::http;
using haldora_services::testing::S3Storage;

namespace {

// Gives a view of the caller's text, which must stay alive until the request has been sent.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Returns the answer whatever its status, so callers can check a 403 and its body. The last two
// arguments leave out the byte range and the download sink.
std::expected<http::HttpResponse, std::string> put(const s3::S3Client& client, std::string_view key,
                                                   std::string_view body) {
  return s3::send_signed(client, "PUT", key, {}, bytes(body), "application/octet-stream",
                         std::chrono::system_clock::now(), std::nullopt, nullptr);
}

// The two addressing styles against the same storage: a compatible account
// is path style; an AWS account with a DNS-style bucket addresses
// "<bucket>.localhost", which resolves to the loopback interface.
std::vector<std::pair<std::string, s3::S3Client>> both_styles(const S3Storage& storage) {
  std::vector<std::pair<std::string, s3::S3Client>> out;
  // The order is relied on: the first test expects path style at index 0 and virtual-hosted at
  // index 1.
  for (const auto type : {s3::kTypeCompatible, s3::kTypeAws}) {
    auto client = s3::client_from_settings(storage.account(type));
    // The message is evaluated only if the check fails, so error() is not read from a valid
    // client. A failed account is then skipped, and the list comes back shorter.
    EXPECT_TRUE(client.has_value()) << client.error();
    if (client) out.emplace_back(type == s3::kTypeAws ? "virtual-hosted" : "path style", *client);
  }
  return out;
}

TEST(S3Send, PutAndGetInBothStyles) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto clients = both_styles(storage);
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_TRUE(clients[0].second.path_style);
  EXPECT_FALSE(clients[1].second.path_style);
  // Spaces, "+", "=", "&" and letters outside ASCII must be encoded alike in the signature and in
  // the path sent; if the two differ, the storage answers 403. The slashes have to remain
  // separators.
  const std::string keys[] = {"plain.txt", "folder/a file~1.txt", "Grüße/ñ+=&.bin", "deep/er/key"};
  for (const auto& [style, client] : clients) {
    for (const auto& key : keys) {
      SCOPED_TRACE(style + " " + key);
      // Both styles write the same keys into the same storage. With the style in the body, an
      // object left by the first round cannot pass for one written by the second.
      const std::string body = "body of " + style + " " + key;
      const auto answer = put(client, key, body);
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->status, 200) << text(answer->body);
      // The storage is asked for the plain key, which proves that it decoded the path back to the
      // original name.
      EXPECT_EQ(storage.stored("logs", key), body);
      const auto read = s3::get(client, key);
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(text(*read), body);
    }
  }
  // The server saw the virtual-hosted requests under the bucket's host name.
  bool saw_bucket_host = false;
  for (const auto& r : storage.requests()) {
    for (const auto& h : r["headers"]) {
      // The port follows the host name, so the colon ends the comparison there.
      if (h[0] == "Host" && h[1].get<std::string>().starts_with("logs.localhost:")) saw_bucket_host = true;
    }
  }
  EXPECT_TRUE(saw_bucket_host);
}

TEST(S3Send, MissingKeyGives404) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  for (const auto& [style, client] : both_styles(storage)) {
    SCOPED_TRACE(style);
    const auto read = s3::get(client, "no such/key.txt");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "GET no such/key.txt: HTTP 404");
    // The same request through send_signed keeps the status and the XML body, where get leaves
    // just the key and the status in its error text.
    const auto answer = s3::send_signed(client, "GET", "no such/key.txt", {}, {}, std::nullopt,
                                        std::chrono::system_clock::now(), std::nullopt, nullptr);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 404);
    EXPECT_NE(text(answer->body).find("<Code>NoSuchKey</Code>"), std::string::npos);
  }
}

TEST(S3Send, WrongSecretIsRefused) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  for (const auto type : {s3::kTypeCompatible, s3::kTypeAws}) {
    auto account = storage.account(type);
    // The access key stays right, so the refusal is about the signature and not about an unknown
    // account.
    account.secret_key = "not the secret";
    const auto client = s3::client_from_settings(account);
    ASSERT_TRUE(client.has_value());
    const auto answer = put(*client, "x.txt", "data");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 403);
    EXPECT_NE(text(answer->body).find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos);
    // A refused upload must leave no object behind.
    EXPECT_EQ(storage.stored("logs", "x.txt"), std::nullopt);
    const auto read = s3::get(*client, "x.txt");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "GET x.txt: HTTP 403");
    // Error texts can reach the user, so the secret must not appear in them.
    EXPECT_EQ(read.error().find("not the secret"), std::string::npos);
  }
  // The same request with the right secret but signed for another region.
  auto account = storage.account(s3::kTypeCompatible);
  // The region is part of what a version 4 signature covers, so the right secret alone is not
  // enough.
  account.region = "us-west-1";
  const auto answer = put(*s3::client_from_settings(account), "x.txt", "data");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 403);
}

TEST(S3Send, RequestCarriesTheSignedHeaders) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = *s3::client_from_settings(storage.account(s3::kTypeCompatible));
  // The space in the value must be sent as %20. Version 4 signing does not allow "+" for it, so a
  // form-style encoding would break the signature.
  const s3::QueryPair query[] = {{"x-id", "a b"}};
  const auto answer = s3::send_signed(client, "GET", "k", query, {}, "text/plain", std::chrono::system_clock::now(),
                                      "bytes=0-9", nullptr);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 404);  // signature held; the object is missing
  const auto requests = storage.requests();
  ASSERT_EQ(requests.size(), 1u);
  // In path style the bucket is the first part of the path.
  EXPECT_EQ(requests[0]["target"], "/logs/k?x-id=a%20b");
  std::vector<std::string> names;
  for (const auto& h : requests[0]["headers"]) names.push_back(h[0]);
  // Headers ahead of x-amz-date belong to the HTTP layer and are not compared. If x-amz-date were
  // missing, the list would be empty and the comparison would fail.
  const std::vector<std::string> ours(std::find(names.begin(), names.end(), "x-amz-date"), names.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"x-amz-date", "x-amz-content-sha256", "Authorization", "Content-Type",
                                            "Range"}));
  for (const auto& h : requests[0]["headers"]) {
    if (h[0] == "x-amz-content-sha256") {
      // A GET has no body, but the digest of the empty body is sent all the same.
      EXPECT_EQ(h[1], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
    // The secret goes into the signature calculation only, so no header value may contain it.
    EXPECT_EQ(h[1].get<std::string>().find(S3Storage::kSecretKey), std::string::npos);
  }
}

TEST(S3Send, ProgressStopAtZeroSendsNothing) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = *s3::client_from_settings(storage.account(s3::kTypeCompatible));
  std::size_t writes = 0;
  http::DownloadSink sink{[&](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
                            ++writes;
                            return {};
                          },
                          [](std::uint64_t) -> std::expected<void, std::string> {
                            // Progress is reported with 0 before anything is sent. An error
                            // returned at that moment ends the call, and its text appears after
                            // "Cannot reach the storage: ".
                            return std::unexpected(std::string("cancelled"));
                          }};
  const auto answer = s3::send_signed(client, "GET", "k", {}, {}, std::nullopt, std::chrono::system_clock::now(),
                                      std::nullopt, &sink);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Cannot reach the storage: cancelled.");
  EXPECT_EQ(writes, 0u);
  // An empty request list shows that the stop came before the request and not after its answer.
  EXPECT_TRUE(storage.requests().empty());
}

TEST(S3Send, DownloadIntoSink) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  const auto client = *s3::client_from_settings(storage.account(s3::kTypeAws));
  const std::string body(200000, 'z');
  ASSERT_EQ(put(client, "big.bin", body)->status, 200);

  std::string written;
  std::vector<std::uint64_t> totals;
  http::DownloadSink sink{[&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
                            written.append(chunk.begin(), chunk.end());
                            return {};
                          },
                          [&](std::uint64_t total) -> std::expected<void, std::string> {
                            // Collects the totals to show that a download reports 0 first.
                            totals.push_back(total);
                            return {};
                          }};
  auto answer = s3::send_signed(client, "GET", "big.bin", {}, {}, std::nullopt, std::chrono::system_clock::now(),
                                std::nullopt, &sink);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  // On success the data goes to the sink alone, so a caller that passes a sink must not look for
  // it in the answer.
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(written, body);
  ASSERT_FALSE(totals.empty());
  EXPECT_EQ(totals.front(), 0u);

  // A refused download writes nothing and hands back the error answer.
  auto wrong = storage.account(s3::kTypeAws);
  wrong.secret_key = "wrong";
  // The sink is used again and appends to the same string. Without this the check below would see
  // the first download.
  written.clear();
  answer = s3::send_signed(*s3::client_from_settings(wrong), "GET", "big.bin", {}, {}, std::nullopt,
                           std::chrono::system_clock::now(), std::nullopt, &sink);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 403);
  EXPECT_TRUE(written.empty());
  EXPECT_NE(text(answer->body).find("SignatureDoesNotMatch"), std::string::npos);
}

TEST(S3Send, RefusedConnectionGetsAdvice) {
  // A port on which nothing listens.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0, which asks the system to pick a free one at bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // The chosen port is read back with getsockname, in network byte order. The socket never listens
  // and is closed before the request, so a connection to this port is refused.
  const std::uint16_t port = ntohs(a.sin_port);
  ::close(fd);

  haldora_model::accounts::CloudAccount account;
  account.s3_type = s3::kTypeCompatible;
  // A numeric address needs no name lookup, so the failure comes from the connection itself.
  account.endpoint = "http://127.0.0.1:" + std::to_string(port);
  account.bucket = "logs";
  account.access_key = "AKID";
  account.secret_key = "SecretNeverShown";
  const auto read = s3::get(*s3::client_from_settings(account), "k");
  ASSERT_FALSE(read.has_value());
  // The whole sentence is compared. It names the address that was tried, followed by the settings
  // to check, and has no room for the secret.
  EXPECT_EQ(read.error(), "Cannot reach the storage: could not connect to 127.0.0.1:" + std::to_string(port) +
                              ". Check the Endpoint, the Port and the Connection Type, and that a firewall does not "
                              "block it.");
}

}  // namespace
