/*
 * Tests the file of remembered SSH hosts: its path, the parser, and remembering and forgetting
 * entries. A line holds host, key fingerprint and user name, separated by TABs. The fixture points
 * LOCALAPPDATA at a temporary folder, so the functions under test and the helpers work on the same
 * private file. Remembering and forgetting rewrite the whole file from the entries that could be
 * read, so lines the parser skips disappear.
 */
#include "pro_health/hosts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"

namespace pro_health_hosts_test {

namespace ph = haldora::pro_health;
using ph::RememberedSshHost;

// Shaped like the fingerprints OpenSSH prints: 32 hash bytes in base64 without padding take 43
// characters.
const std::string kFp1 = "SHA256:" + std::string(43, 'a');
const std::string kFp2 = "SHA256:" + std::string(43, 'b');

// The order of the members matters: the environment guard is initialized from dir, so dir must be
// declared first. It is then also destroyed last.
class ProHealthHosts : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  testkit::EnvGuard local{"LOCALAPPDATA", dir.path().string()};
  std::filesystem::path file() const { return *ph::ssh_hosts_path(); }
  void write(std::string_view text) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read() const { return testkit::TempDir::read(file()); }
};

// Lets the forget tests compare content without depending on the order of the lines.
std::vector<std::string> sorted_lines(std::string text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(ProHealthHosts, PathIsInThePerUserDataFolder) {
  EXPECT_EQ(file(), dir.path() / "Fenwyr Technology" / "Haldora-rs" / "pro_ssh_hosts.txt");
}

TEST(ProHealthHostsParse, LinesTable) {
  struct Case {
    std::string text;
    ph::RememberedSshHosts expected;
    const char* what;
  };
  // A carriage return is dropped only in front of a line feed; without one it stays in the user
  // name. A missing user field reads as empty, and fields after the third are ignored. A line
  // needs at least one TAB, but its host may be empty.
  const std::vector<Case> cases = {
      {"a\tfp\tu\r\nb\tfp2\tv\r\n", {{"a", {"fp", "u"}}, {"b", {"fp2", "v"}}}, "CR LF"},
      {"a\tfp\n", {{"a", {"fp", ""}}}, "one TAB"},
      {"a\tfp\tu\textra\tmore\n", {{"a", {"fp", "u"}}}, "four fields"},
      {"no tab\n\n\tfp\tu", {{"", {"fp", "u"}}}, "no TAB and empty skipped, last line without LF, empty host"},
      {"a\tfp\tu\na\t\tw\n", {{"a", {"", "w"}}}, "last duplicate wins"},
      {"a\tfp\tu\r", {{"a", {"fp", "u\r"}}}, "a CR without LF stays"},
      {"a\tfp\t\xff\n", {}, "not UTF-8"},
      {"", {}, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(ph::parse_ssh_hosts(c.text), c.expected) << c.what;
}

TEST_F(ProHealthHosts, RememberWritesSortedOwnerOnlyLinesInANewFolder) {
  ASSERT_FALSE(std::filesystem::exists(file().parent_path()));
  ph::remember_ssh_host("10.0.0.2", kFp1, "root");
  // Only the permission bits are compared: the folder must be 0700 and the file 0600.
  struct stat st {};
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(), "10.0.0.2\t" + kFp1 + "\troot\n");

  ph::remember_ssh_host("10.0.0.10", kFp2, "");
  ph::remember_ssh_host("10.0.0.1", kFp1, "admin");
  EXPECT_EQ(read(), "10.0.0.1\t" + kFp1 + "\tadmin\n10.0.0.10\t" + kFp2 + "\t\n10.0.0.2\t" + kFp1 + "\troot\n");
  ph::remember_ssh_host("10.0.0.2", kFp2, "pi");
  EXPECT_EQ(ph::read_ssh_hosts().at("10.0.0.2"), (RememberedSshHost{kFp2, "pi"}));
}

TEST_F(ProHealthHosts, ForgetKeepsTheUserNameAndSkippedLinesVanish) {
  // Host a appears twice and the later line wins, so after forgetting its key the user name is w,
  // not v. The junk line is gone after the rewrite.
  write("junk line\nb\t" + kFp1 + "\tu\na\t" + kFp2 + "\tv\na\t" + kFp1 + "\tw\n");
  ph::forget_ssh_host_key("a");
  EXPECT_EQ(sorted_lines(read()), (std::vector<std::string>{"a\t\tw", "b\t" + kFp1 + "\tu"}));
  EXPECT_EQ(ph::read_ssh_hosts().at("a"), (RememberedSshHost{"", "w"}));
  // Forgetting an unknown host must not add an entry for it.
  ph::forget_ssh_host_key("unknown");
  EXPECT_EQ(sorted_lines(read()), (std::vector<std::string>{"a\t\tw", "b\t" + kFp1 + "\tu"}));
}

// With the folder present, forgetting writes the file even when there are no entries; an empty
// list comes out as a single line feed.
TEST_F(ProHealthHosts, ForgettingInAnEmptyOrMissingFileWritesOneLineFeed) {
  std::filesystem::create_directories(file().parent_path());
  ph::forget_ssh_host_key("a");
  EXPECT_EQ(read(), "\n");
  write("");
  ph::forget_ssh_host_key("a");
  EXPECT_EQ(read(), "\n");
}

TEST_F(ProHealthHosts, ForgetDoesNotCreateTheFolder) {
  ph::forget_ssh_host_key("a");
  EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
}

TEST_F(ProHealthHosts, NonUtf8FileReadsEmptyAndIsReplaced) {
  // The byte c3 opens a two-byte UTF-8 character, but 28 cannot continue it. The file therefore
  // reads as empty, and the next remembered host replaces its content instead of being added to
  // it.
  write("old\t" + kFp1 + "\t\xc3\x28\n");
  EXPECT_TRUE(ph::read_ssh_hosts().empty());
  ph::remember_ssh_host("new", kFp2, "u");
  EXPECT_EQ(read(), "new\t" + kFp2 + "\tu\n");
}

TEST_F(ProHealthHosts, AnotherUsersFileIsNotTrusted) {
  write("a\t" + kFp1 + "\tu\n");
  // Only root may give a file to another user, so without root the test ends here and the link
  // check below is skipped too.
  if (::geteuid() != 0) GTEST_SKIP() << "handing the file to another user needs root";
  ASSERT_EQ(::chown(file().c_str(), 12345, 12345), 0);
  EXPECT_TRUE(ph::read_ssh_hosts().empty());
  // A symbolic link planted under the name is not followed either.
  std::filesystem::remove(file());
  // The link target has valid content and belongs to the current user, so an empty result can only
  // come from refusing the link.
  const auto elsewhere = dir.write("elsewhere.txt", "a\t" + kFp1 + "\tu\n");
  std::filesystem::create_symlink(elsewhere, file());
  EXPECT_TRUE(ph::read_ssh_hosts().empty());
}

TEST_F(ProHealthHosts, FieldsWithLineBreaksOrTabsAreNeverWritten) {
  // Written as it is, this host would put an extra line for b into the file. The second call tries
  // the same through the user name. Both are dropped whole, so not even the file is created.
  ph::remember_ssh_host("a\nb\t" + kFp2 + "\tx", kFp1, "u");
  ph::remember_ssh_host("a", kFp1, "u\nc\t" + kFp2);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace pro_health_hosts_test
