#include "kolven_link/discovery/tailscale.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::discovery {
namespace {

DiscoveredLogger peer(const std::string& name, const std::string& address) {
  return {"ts:" + name, name, address, "source=tailscale;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav", 5053};
}

// Peers are read in ascending order of their keys, whatever the text's order.
constexpr std::string_view kStatus = R"({
  "Self": {"HostName": "pc"},
  "Peer": {
    "nodekey:f": {"Online": true, "Tags": ["tag:DezudiVav-fleet"], "TailscaleIPs": ["fd7a::1", "100.101.1.6"],
                  "DNSName": "zoz-6.tail.ts.net.", "HostName": "h6"},
    "nodekey:a": {"Tags": ["tag:other", "tag:x-dezudivav"], "TailscaleIPs": ["100.101.1.1"], "DNSName": "", "HostName": " h1 "},
    "nodekey:b": {"Online": false, "Tags": ["tag:dezudivav"], "TailscaleIPs": ["100.101.1.2"], "DNSName": "off."},
    "nodekey:c": {"Online": "no", "Tags": ["tag:dezudivav"], "TailscaleIPs": ["100.101.1.3"], "DNSName": " . ", "HostName": ""},
    "nodekey:d": {"Online": true, "Tags": "tag:dezudivav", "TailscaleIPs": ["100.101.1.4"], "DNSName": "d"},
    "nodekey:e": {"Online": true, "Tags": [], "TailscaleIPs": ["100.101.1.5"], "DNSName": "e"},
    "nodekey:g": {"Online": true, "Tags": ["tag:dezudivav"], "TailscaleIPs": ["fd7a::7"], "DNSName": "g"},
    "nodekey:h": {"Online": true, "Tags": ["tag:laptop"], "TailscaleIPs": ["100.101.1.8"], "DNSName": "h"},
    "nodekey:i": {"Online": true, "Tags": ["tag:dezudivav"], "TailscaleIPs": "100.101.1.9", "DNSName": "i"},
    "nodekey:j": {"Online": true, "Tags": [7, "TAG:DEZUDIVAV"], "TailscaleIPs": [1, "100.1.2", "100.101.1.10"]}
  }
})";

TEST(TailscaleStatus, PeersAcceptedAndSkipped) {
  const std::vector<DiscoveredLogger> want = {
      peer("h1", "100.101.1.1"),            // no Online member
      peer("100.101.1.3", "100.101.1.3"),   // Online not boolean; names blank -> address
      peer("zoz-6.tail.ts.net", "100.101.1.6"),  // IPv6 first, trailing dot cut
      peer("100.101.1.10", "100.101.1.10"),      // tag case; only strings count
  };
  EXPECT_EQ(read_status(kStatus), want);
}

TEST(TailscaleStatus, BadShapesGiveNothing) {
  for (std::string_view text : {"", "[]", "{}", R"({"Peer": []})", R"({"Peer": {}} x)", "{\"Peer\": {", "null"})
    EXPECT_TRUE(read_status(text).empty()) << text;
  EXPECT_EQ(read_status(std::string(" \n") + std::string(kStatus) + "\n").size(), 4u);
}

TEST(ExpandPercentVars, Table) {
  testkit::EnvGuard a("HALDORA_TS_A", "alpha");
  ::unsetenv("HALDORA_TS_UNSET");
  const std::pair<const char*, const char*> cases[] = {
      {"%HALDORA_TS_A%\\x", "alpha\\x"},
      {"a%HALDORA_TS_UNSET%b", "a%HALDORA_TS_UNSET%b"},
      {"100%", "100%"},
      {"%%HALDORA_TS_A%", "%alpha"},
      {"%HALDORA_TS_UNSET%HALDORA_TS_A%", "%HALDORA_TS_UNSETalpha"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(expand_percent_vars(in), want) << in;
}

TEST(ReadRegistryText, NothingOnThisSystem) {
  EXPECT_FALSE(read_registry_text(RegistryHive::LocalMachine, "SOFTWARE", "").has_value());
}

class FakeTool : public ::testing::Test {
 protected:
  // A `tailscale` program in `folder` running the shell `body`.
  std::filesystem::path tool(const std::filesystem::path& folder, const std::string& body) {
    std::filesystem::create_directories(folder);
    const auto p = folder / "tailscale";
    std::ofstream(p) << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  std::filesystem::path fixture(const std::string& text) {
    const auto p = dir.path() / "status.json";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  testkit::TempDir dir;
};

TEST_F(FakeTool, FindPeersRunsToolOnPath) {
  const auto json = fixture(std::string(kStatus));
  tool(dir.path() / "bin", "[ \"$1 $2\" = \"status --json\" ] || exit 9\ncat '" + json.string() + "'");
  testkit::EnvGuard path("PATH", "::" + (dir.path() / "empty").string() + ":\"" + (dir.path() / "bin").string() + "\"");
  EXPECT_EQ(find_peers().size(), 4u);
}

TEST_F(FakeTool, CurrentFolderAndRelativeEntriesNeverRun) {
  const auto marker = dir.path() / "ran";
  const std::string body = "touch '" + marker.string() + "'\necho '{\"Peer\":{}}'";
  tool(dir.path(), body);
  tool(dir.path() / "rel", body);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    testkit::EnvGuard path("PATH", ":.:rel::./rel");
    EXPECT_FALSE(find_tailscale(":.:rel::./rel").has_value());
    EXPECT_TRUE(find_peers().empty());
  }
  std::filesystem::current_path(old);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A folder named like the tool is not the tool.
  std::filesystem::create_directories(dir.path() / "d" / "tailscale");
  EXPECT_FALSE(find_tailscale((dir.path() / "d").string()).has_value());
}

TEST_F(FakeTool, FailedRunsGiveNothing) {
  const auto good = fixture(std::string(kStatus));
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"exit code", "cat '" + good.string() + "'\nexit 3"},
      {"over 8 MiB", "head -c 8388600 /dev/zero | tr '\\000' ' '\ncat '" + good.string() + "'"},
      {"invalid UTF-8", "printf '\\377'\ncat '" + good.string() + "'"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(run_status(tool(dir.path() / "x", c.body), kTailscaleDeadline, kTailscaleOutputLimit).has_value())
        << c.what;
  // Endless output stops at the cap without waiting for the deadline.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_status(tool(dir.path() / "x", "cat /dev/zero"), kTailscaleDeadline, kTailscaleOutputLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  const auto text = run_status(tool(dir.path() / "x", "echo hello"), kTailscaleDeadline, kTailscaleOutputLimit);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "hello\n");
  EXPECT_TRUE(read_status(*text).empty());
  const auto missing = run_status(dir.path() / "none", kTailscaleDeadline, kTailscaleOutputLimit);
  EXPECT_FALSE(missing.has_value());
  // Just under the cap is read in full.
  const auto t = tool(dir.path() / "x", "head -c 8000000 /dev/zero | tr '\\000' ' '\ncat '" + good.string() + "'");
  const auto out = run_status(t, kTailscaleDeadline, kTailscaleOutputLimit);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(read_status(*out).size(), 4u);
}

TEST_F(FakeTool, SlowToolKilledAtDeadline) {
  const auto marker = dir.path() / "late";
  // The sleep is a child of the script: the whole group must go.
  tool(dir.path() / "bin", "sleep 10\ntouch '" + marker.string() + "'\necho '{}'");
  testkit::EnvGuard path("PATH", (dir.path() / "bin").string());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(find_peers().empty());
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(6500));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace kolven_link::discovery
