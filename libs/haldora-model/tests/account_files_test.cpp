/*
 * Checks the file operations below the account store: atomic writing, text lines, removal, and
 * protection of bytes by a per-user key. The tests work in temporary folders and mostly compare
 * the exact bytes on disk or the result returned. The working folder and XDG_DATA_HOME belong to
 * the whole process, so the tests that change them restore them afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "haldora_model/accounts/files.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ha = haldora_model::accounts;

// Looks at one folder without descending, so callers pass the folder that holds the target, where
// a leftover would lie.
std::vector<std::string> temp_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename().string());
  }
  return out;
}

// Runs a test body with the working folder changed, and puts it back.
class InFolder {
 public:
  // The initializer saves the old folder before the body changes it; in the other order the old
  // path would be lost.
  explicit InFolder(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  // Runs on an early return from a failed ASSERT too, so later tests do not inherit the changed
  // folder.
  ~InFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(WriteFileAtomically, CreatesTheFolderChainAndLeavesNoTemporary) {
  testkit::TempDir dir;
  const fs::path target = dir / "a" / "b" / "c" / "file.bin";
  ASSERT_TRUE(ha::write_file_atomically(target, std::string_view("first")));
  EXPECT_EQ(testkit::TempDir::read(target), "first");
  // The folders and the target exist by now, so this covers replacing a file, where the first
  // write covered creating it.
  ASSERT_TRUE(ha::write_file_atomically(target, std::string_view("second")));
  EXPECT_EQ(testkit::TempDir::read(target), "second");
  EXPECT_TRUE(temp_files(target.parent_path()).empty());
}

TEST(WriteFileAtomically, BareNameUsesTheWorkingFolder) {
  testkit::TempDir dir;
  // Declared after `dir`, so it is destroyed first and the process leaves the folder before that
  // is removed.
  InFolder in(dir.path());
  // A bare name has an empty parent path, which must not be treated as a folder to create.
  ASSERT_TRUE(ha::write_file_atomically("bare.txt", std::string_view("x")));
  EXPECT_EQ(testkit::TempDir::read(dir / "bare.txt"), "x");
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(WriteFileAtomically, OwnerOnlyForSecrets) {
  testkit::TempDir dir;
  ASSERT_TRUE(ha::write_file_atomically(dir / "k.bin", std::string_view("k"), platform::atomic_file::FileMode::OwnerOnly));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "k.bin").c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The rename fails (the target is a folder that is not empty): the old
// content stays and the temporary file is gone.
TEST(WriteFileAtomically, FailedMoveKeepsTargetAndRemovesTemporary) {
  testkit::TempDir dir;
  fs::create_directories(dir / "target" / "inside");
  auto r = ha::write_file_atomically(dir / "target", std::string_view("new"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().find(" at path \"") != std::string::npos) << r.error().text();
  EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
  // The temporary file would lie beside the target, in `dir` itself, so that is the folder
  // searched.
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(WriteFileAtomically, FolderThatCannotBeMadeIsAnError) {
  testkit::TempDir dir;
  // A plain file stands where the write needs a folder, so creating the chain has to fail without
  // replacing it.
  dir.write("plain", "a file, not a folder");
  auto r = ha::write_file_atomically(dir / "plain" / "x.txt", std::string_view("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(testkit::TempDir::read(dir / "plain"), "a file, not a folder");
}

// The last line gets its CR LF too, which keeps a list of one empty line (two bytes) apart from an
// empty list (no bytes).
TEST(TextLines, WrittenWithCrLfEach) {
  testkit::TempDir dir;
  const struct {
    std::vector<std::string> lines;
    std::string bytes;
  } cases[] = {
      {{"a", "b"}, "a\r\nb\r\n"},
      {{}, ""},
      {{""}, "\r\n"},
      {{"\u00E4"}, "\xC3\xA4\r\n"},  // UTF-8, no byte-order mark
  };
  // The cases share one file, so each write must replace the whole content: the empty list has to
  // leave nothing of the six bytes before it.
  for (const auto& c : cases) {
    ASSERT_TRUE(ha::write_text_lines(dir / "lines.txt", c.lines));
    EXPECT_EQ(testkit::TempDir::read(dir / "lines.txt"), c.bytes);
  }
}

// An LF ends a line and does not start another, so "\n" is one empty line and "" is none. A last
// line without an LF still counts, a leading byte-order mark is dropped, and an invalid byte
// becomes U+FFFD.
TEST(TextLines, ReadBack) {
  testkit::TempDir dir;
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"\xEF\xBB\xBFx\r\ny", {"x", "y"}},
      {"\n", {""}},
      {"", {}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\r\n", {"a\rb"}},  // only a CR right before LF ends a line
      {"\xFF\n", {"\uFFFD"}},
      {"\xEF\xBB\xBF", {}},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.write("in.txt", c.bytes);
    auto lines = ha::read_text_lines(p);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines) << c.bytes;
  }
  // A missing file is an error the caller can tell from an empty one, which succeeds with no
  // lines.
  auto missing = ha::read_text_lines(dir / "missing.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST(RemoveFileIfPresent, MissingIsSuccessOtherErrorsAreNot) {
  testkit::TempDir dir;
  const fs::path p = dir.write("gone.txt", "x");
  EXPECT_TRUE(ha::remove_file_if_present(p));
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(ha::remove_file_if_present(p));
  // A folder with something in it cannot be removed like a file, which gives an error other than
  // "missing".
  fs::create_directories(dir / "full" / "child");
  EXPECT_FALSE(ha::remove_file_if_present(dir / "full").has_value());
}

// The user's protection lives under the local data folder; the test points
// that folder at a temporary one.
class UserProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv gives null for an unset variable; saved_ then stays empty, and TearDown unsets the
    // variable instead of leaving it empty.
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved_ = v;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  testkit::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(UserProtection, RoundTripAndOtherEntropy) {
  // The zero byte and 0xFF show that the data is handled as bytes with a length, not as terminated
  // text.
  const std::vector<std::uint8_t> secret = {'p', 'w', 0, 0xFF};
  auto blob = ha::dpapi_transform(secret, "Meadow.Pebble.Crescent.Ox", ha::Protection::Protect);
  ASSERT_TRUE(blob.has_value()) << blob.error().text();
  EXPECT_NE(*blob, secret);
  EXPECT_EQ(ha::dpapi_transform(*blob, "Meadow.Pebble.Crescent.Ox", ha::Protection::Unprotect), secret);
  // The entropy must match exactly; one changed letter is enough to make opening fail.
  EXPECT_FALSE(ha::dpapi_transform(*blob, "Meadow.Pebble.Crescent.Oy", ha::Protection::Unprotect).has_value());

  // Another user's key (here: another data folder) opens nothing.
  testkit::TempDir other;
  ::setenv("XDG_DATA_HOME", other.path().c_str(), 1);
  // Blob and entropy are the same as in the successful call, so only the changed data folder can
  // cause the failure.
  auto r = ha::dpapi_transform(*blob, "Meadow.Pebble.Crescent.Ox", ha::Protection::Unprotect);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().text().empty());
}

}  // namespace
