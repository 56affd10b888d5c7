// Redirects of secure requests, against a local https server. The client
// verifies every certificate against the system's authorities and has no
// way to be told otherwise, so the requests run in a child process with its
// own mount namespace, in which a bundle holding only the test server's
// certificate lies over the system's bundle. Nothing outside the child sees
// that mount.

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "haldora_services/http.hpp"
#include "loopback.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace http = haldora_services::http;
using haldora_services::testing::Loopback;
using haldora_services::testing::read_request_log;
using nlohmann::json;

namespace {

// The CA bundle libcurl reads by default.
std::string default_ca_bundle() {
  CURL* curl = curl_easy_init();
  char* path = nullptr;
  std::string out;
  if (curl != nullptr && curl_easy_getinfo(curl, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) out = path;
  if (curl != nullptr) curl_easy_cleanup(curl);
  return out;
}

bool write_text(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the child: a mount namespace of its own (through a user namespace when
// not privileged), mounts private so nothing propagates back, and `bundle`
// over `target`. An empty text on success, else why not.
std::string trust_only(const std::string& bundle, const std::string& target) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map the user";
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  if (::mount(bundle.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind mount: ") + std::strerror(errno);
  }
  return {};
}

// What one request gave: the status and body, or the error text.
std::string outcome(const std::expected<http::HttpResponse, std::string>& r) {
  if (!r) return "error: " + r.error();
  return std::to_string(r->status) + " " + std::string(r->body.begin(), r->body.end());
}

struct Case {
  std::string target;
  bool follow;
  std::string want;
};

// Runs the requests in a child that trusts only `bundle`; the outcomes in
// order, or one line "unavailable: ..." when the child could not set that up.
std::vector<std::string> run_trusting(const std::string& bundle, const std::string& base,
                                      const std::vector<Case>& cases) {
  const std::string target = default_ca_bundle();
  int fds[2];
  if (target.empty() || ::pipe(fds) != 0) return {"unavailable: no CA bundle path"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (const std::string failure = trust_only(bundle, target); !failure.empty()) {
      out = "unavailable: " + failure + "\n";
    } else {
      for (const auto& c : cases) {
        auto request = http::HttpRequest("GET", base + c.target);
        request.follow_redirects = c.follow;
        request.timeout = std::chrono::seconds(10);
        out += outcome(http::execute(request)) + "\n";
      }
    }
    const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace

TEST(SecureRedirect, NeverLeadsToPlainHttp) {
  testkit::TempDir dir;
  const auto key = dir / "key.pem";
  const auto cert = dir / "cert.pem";
  auto made = testkit::run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
                                    cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(*made, 0);

  Loopback plain(json{{"default", {{"status", 200}, {"body", "plain"}}}});
  ASSERT_TRUE(plain.running());
  const std::string to_plain = plain.url("/target");
  const json scenario{
      {"routes",
       {{"/ok", {{"status", 200}, {"body", "secure"}}},
        {"/to-plain", {{"status", 302}, {"headers", {{"Location", to_plain}}}, {"body", "moved"}}},
        {"/to-plain-capitals",
         {{"status", 301}, {"headers", {{"Location", "HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/target"}}}}},
        {"/to-plain-temporary", {{"status", 307}, {"headers", {{"Location", to_plain}}}}},
        {"/to-secure", {{"status", 302}, {"headers", {{"Location", "/ok"}}}}},
        // A secure first step, then the step down.
        {"/chain", {{"status", 302}, {"headers", {{"Location", "/to-plain"}}}}}}}};
  const auto log = dir / "secure.jsonl";
  auto secure = testkit::ServerProcess::start({testkit::kPython3.string(),
                                               testkit::server_script("http_server.py").string(), "--scenario",
                                               scenario.dump(), "--log", log.string(), "--cert", cert.string(),
                                               "--key", key.string()});
  ASSERT_TRUE(secure) << secure.error();
  const std::string base = "https://127.0.0.1:" + std::to_string(secure->port());

  const std::string refused = "error: 127.0.0.1: the redirect to a plain http:// address was refused";
  const std::vector<Case> cases = {
      // The trust set up for the child holds: a secure request gets through.
      {"/ok", true, "200 secure"},
      {"/to-secure", true, "200 secure"},
      {"/to-plain", true, refused},
      {"/to-plain-capitals", true, refused},
      {"/to-plain-temporary", true, refused},
      {"/chain", true, refused},
      // Not following, the caller gets the redirect itself and decides.
      {"/to-plain", false, "302 moved"},
  };
  const auto got = run_trusting(cert.string(), base, cases);
  ASSERT_FALSE(got.empty());
  if (got[0].starts_with("unavailable: ")) GTEST_SKIP() << "no private mount namespace here: " << got[0];
  ASSERT_EQ(got.size(), cases.size()) << testing::PrintToString(got);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].want) << cases[i].target << (cases[i].follow ? "" : " (not following)");
  }

  // The plain server never heard of any of it; the secure one saw each step
  // up to the refused one.
  EXPECT_TRUE(plain.requests().empty());
  std::vector<std::string> targets;
  for (const auto& r : read_request_log(log)) targets.push_back(r["target"]);
  EXPECT_EQ(targets, (std::vector<std::string>{"/ok", "/to-secure", "/ok", "/to-plain", "/to-plain-capitals",
                                               "/to-plain-temporary", "/chain", "/to-plain", "/to-plain"}));
}
