/*
 * Tests temporary files and folders with random names, and the renaming that turns such a file
 * into a lasting one. A TempFile owns its file: dropping it deletes the file unless rename_to has
 * succeeded. create reports failure as text, while create_new and create_folder give an error
 * number and create_new also the path tried. The tests change the umask and the current folder,
 * which belong to the whole process, and put them back.
 */
#include "platform/temp_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>

#include "testkit/temp_dir.hpp"

namespace platform::temp_file {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(TempFile, NamedOwnerOnlyAndRemovedWhenDropped) {
  testkit::TempDir dir;
  std::filesystem::path path;
  {
    auto f = TempFile::create(dir.path(), ".haldora-download-", ".part");
    ASSERT_TRUE(f) << f.error();
    path = f->path();
    EXPECT_EQ(path.parent_path(), dir.path());
    const auto name = path.filename().string();
    // The prefix has 18 characters, the random part 6 and ".part" 5, so 29 in all; the random part
    // starts at index 18.
    ASSERT_EQ(name.size(), std::string(".haldora-download-").size() + 6 + 5);
    EXPECT_TRUE(name.starts_with(".haldora-download-"));
    EXPECT_TRUE(name.ends_with(".part"));
    for (char c : name.substr(18, 6)) EXPECT_NE(kNameAlphabet.find(c), std::string_view::npos) << name;
    EXPECT_EQ(mode_of(path), 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempFile, NamesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(random_name_part());
  // Names are random, not guaranteed unique, so up to four repeats in 200 draws are tolerated.
  EXPECT_GT(seen.size(), 195u);
}

TEST(TempFile, CreateNewTellsTheErrorAndThePathTried) {
  testkit::TempDir dir;
  auto f = TempFile::create_new(dir.path() / "missing", ".x-", ".part");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().error, ENOENT);
  EXPECT_EQ(f.error().at.parent_path(), dir.path() / "missing");
  EXPECT_TRUE(f.error().at.filename().string().starts_with(".x-"));
  EXPECT_EQ(TempFile::create(dir.path() / "missing", ".x-", ".part").error(), "No such file or directory");
}

TEST(TempFile, NoAttemptsLeftMeansEveryNameTaken) {
  testkit::TempDir dir;
  auto f = TempFile::create_new(dir.path(), ".x-", "", 0);
  ASSERT_FALSE(f);
  // Error 0 means that no system call failed but the tries ran out; with no name tried, the path
  // is the folder itself.
  EXPECT_EQ(f.error().error, 0);
  EXPECT_EQ(f.error().at, dir.path());
}

TEST(TempFile, FolderIsNewAndOwnerOnly) {
  testkit::TempDir dir;
  auto made = create_folder(dir.path(), ".tmp");
  ASSERT_TRUE(made);
  EXPECT_TRUE(std::filesystem::is_directory(*made));
  EXPECT_EQ(made->parent_path(), dir.path());
  EXPECT_EQ(made->filename().string().size(), 4u + 6u);
  EXPECT_EQ(mode_of(*made), 0700u);
  auto missing = create_folder(dir.path() / "missing", ".tmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, ENOENT);
}

TEST(TempFile, NoFolderMeansTheCurrentOne) {
  testkit::TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    // The path is relative, so the file must be dropped inside this block, while the current
    // folder is still the one it was made in. Otherwise the removal would look elsewhere.
    auto f = TempFile::create({}, ".haldora-check-", ".part");
    ASSERT_TRUE(f) << f.error();
    EXPECT_FALSE(f->path().has_parent_path());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / f->path()));
  }
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TempFile, RenameGivesOrdinaryPermissionsAndNeverReplacesUnlessAsked) {
  testkit::TempDir dir;
  const auto target = dir.write("log.zvd", "old");
  // A fixed umask makes the mode after renaming predictable: 0666 without the bits of 022 is 0644,
  // although the temporary file started as 0600.
  const mode_t mask = ::umask(022);
  {
    auto f = TempFile::create(dir.path(), ".haldora-download-", ".part");
    ASSERT_TRUE(f);
    ASSERT_EQ(::write(f->fd(), "new", 3), 3);
    // A refused rename leaves both files as they were, and the same object can try again.
    EXPECT_EQ(f->rename_to(target, false), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(testkit::TempDir::read(target), "old");
    EXPECT_TRUE(std::filesystem::exists(f->path()));
    EXPECT_FALSE(f->rename_to(target, true));
    EXPECT_EQ(testkit::TempDir::read(target), "new");
    EXPECT_EQ(mode_of(target), 0644u);
  }
  {
    auto f = TempFile::create(dir.path(), ".haldora-download-", ".part");
    ASSERT_TRUE(f);
    // From here the file no longer belongs to the TempFile. The count at the end would fall short
    // if dropping it still deleted the renamed file.
    EXPECT_FALSE(f->rename_to(dir / "fresh.zvd", false));
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.zvd"));
  }
  ::umask(mask);
  // Only the two renamed files are left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST(TempFile, MissingFolderIsTheSystemsError) {
  auto f = TempFile::create("/nonexistent-haldora-folder", ".haldora-download-", ".part");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(RenameNoReplace, RefusesAnExistingName) {
  testkit::TempDir dir;
  const auto a = dir.write("a", "A");
  const auto b = dir.write("b", "B");
  EXPECT_EQ(rename_no_replace(a, b), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(testkit::TempDir::read(b), "B");
  // A false result means no error. The move leaves nothing under the old name.
  EXPECT_FALSE(rename_no_replace(a, dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(testkit::TempDir::read(dir / "c"), "A");
}

}  // namespace
}  // namespace platform::temp_file
