// Redirects of secure requests, against a local https server. The client
// verifies every certificate against the system's authorities and has no
// way to be told otherwise, so the requests run in a child process with its
// own mount namespace, in which a bundle holding only the test server's
// certificate lies over the system's bundle. Nothing outside the child sees
// that mount.

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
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

// A child that trusts only `bundle` and runs `cases`. It is forked before the
// test starts its servers: their output readers are threads, and a child
// forked beside a thread that holds the allocator's lock hangs in its first
// allocation. It waits for the servers' base address, then writes back the
// outcomes in order, or one line "unavailable: ..." when it could not set its
// trust up.
class TrustingChild {
 public:
  TrustingChild(const std::string& bundle, const std::vector<Case>& cases) {
    const std::string target = default_ca_bundle();
    int to_child[2];
    int from_child[2];
    if (target.empty() || ::pipe2(to_child, O_CLOEXEC) != 0) return;
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
      ::close(to_child[0]);
      ::close(to_child[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      std::string base;
      char c = 0;
      while (::read(to_child[0], &c, 1) == 1 && c != '\n') base.push_back(c);
      if (c != '\n') ::_exit(0);  // the test ended before its servers ran
      std::string out;
      if (const std::string failure = trust_only(bundle, target); !failure.empty()) {
        out = "unavailable: " + failure + "\n";
      } else {
        for (const auto& one : cases) {
          auto request = http::HttpRequest("GET", base + one.target);
          request.follow_redirects = one.follow;
          request.timeout = std::chrono::seconds(10);
          out += outcome(http::execute(request)) + "\n";
        }
      }
      const bool ok = ::write(from_child[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      ::_exit(ok ? 0 : 1);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (pid_ < 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      return;
    }
    to_child_ = to_child[1];
    from_child_ = from_child[0];
  }
  TrustingChild(const TrustingChild&) = delete;
  TrustingChild& operator=(const TrustingChild&) = delete;
  ~TrustingChild() { finish(); }

  bool started() const { return pid_ > 0; }

  // Hands the child `base` and reads its outcome lines; a child still busy
  // after `limit` is killed and its lines are what it wrote by then.
  std::vector<std::string> run(const std::string& base, std::chrono::seconds limit) {
    const std::string line = base + "\n";
    if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    ::close(std::exchange(to_child_, -1));
    std::string text;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        text += "timeout: the child was still running\n";
        break;
      }
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    finish();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

 private:
  // Closes the pipes and reaps the child, killing it first if it still runs.
  void finish() {
    if (to_child_ >= 0) ::close(std::exchange(to_child_, -1));
    if (from_child_ >= 0) ::close(std::exchange(from_child_, -1));
    if (pid_ <= 0) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace

TEST(SecureRedirect, NeverLeadsToPlainHttp) {
  testkit::TempDir dir;
  const auto key = dir / "key.pem";
  const auto cert = dir / "cert.pem";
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
  TrustingChild child(cert.string(), cases);
  ASSERT_TRUE(child.started()) << "no CA bundle path or no child";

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

  const auto got = child.run(base, std::chrono::seconds(120));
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
