/*
 * Runs AtomicFile and its write_file and read_file helpers against real temporary folders. A
 * typical test creates a file, writes to it, then either commits or lets it go, and checks both
 * the bytes at the target and what else is left in the folder. The later tests cover the naming
 * callback that picks temporary names and the error values handed back on failure.
 */
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testkit/temp_dir.hpp"

namespace af = platform::atomic_file;

namespace {

// Counts only the direct entries of the folder, so one target plus a leftover temporary would give
// 2.
std::size_t count_entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

TEST(AtomicFile, CommitReplacesTargetAndLeavesNoTemporary) {
  testkit::TempDir dir;
  auto target = dir.write("out.csv", "old contents");
  auto f = af::AtomicFile::create(target);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write(std::string_view("new ")));
  // The target keeps its old bytes until commit.
  EXPECT_EQ(testkit::TempDir::read(target), "old contents");
  // The running size spans both writes: 4 bytes of "new " plus 3,000,000 gives 3,000,004.
  ASSERT_TRUE(f->write(std::string(3'000'000, 'x')));  // larger than the buffer
  EXPECT_EQ(f->size(), 3'000'004u);
  ASSERT_TRUE(f->commit());
  auto text = testkit::TempDir::read(target);
  EXPECT_EQ(text.size(), 3'000'004u);
  // Five characters cross the seam between the two writes, so a lost or reordered first piece
  // would show here.
  EXPECT_EQ(text.substr(0, 5), "new x");
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(AtomicFile, DroppedFileLeavesTargetUntouched) {
  testkit::TempDir dir;
  auto target = dir.write("keep.txt", "keep");
  {
    // The inner scope destroys the file without a commit, so the checks below see the state after
    // its destructor ran.
    auto f = af::AtomicFile::create(target);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(std::string_view("partial")));
  }
  EXPECT_EQ(testkit::TempDir::read(target), "keep");
  EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(AtomicFile, OwnerOnlyFilesAreNotReadableByOthers) {
  testkit::TempDir dir;
  auto target = dir / "secret.key";
  ASSERT_TRUE(af::write_file(target, std::string_view("k"), af::FileMode::OwnerOnly));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, MissingFolderIsAnError) {
  testkit::TempDir dir;
  // Neither "no" nor "such" exists, so this also pins that write_file does not create parent
  // folders.
  auto r = af::write_file(dir / "no" / "such" / "file", std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(AtomicFile, ReadFileRoundTripsBinaryBytes) {
  testkit::TempDir dir;
  // The explicit length is needed: built from the literal alone, the string would end at the
  // leading zero byte and be empty.
  std::string bytes("\0\x01\xff\r\n", 5);
  ASSERT_TRUE(af::write_file(dir / "b.bin", bytes));
  auto back = af::read_file(dir / "b.bin");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);
  EXPECT_FALSE(af::read_file(dir / "missing"));
}

}  // namespace

namespace {

namespace fsx = std::filesystem;

}  // namespace

TEST(AtomicFile, CallerNamesSkipTakenNamesAndStopAtTheLimit) {
  testkit::TempDir dir;
  dir.write("t0", "taken");
  dir.write("t1", "taken");
  std::vector<std::size_t> asked;
  // Attempts count from 0 and the limit is 3, so the names on offer are t0, t1 and t2, the last
  // being the only free one. The callback holds `asked` by reference, so the vector has to outlive
  // `naming`.
  platform::atomic_file::TempNaming naming{[&](std::size_t attempt) {
                                             asked.push_back(attempt);
                                             std::string name = "t";
                                             name += std::to_string(attempt);
                                             return name;
                                           },
                                           3};
  auto f = platform::atomic_file::AtomicFile::create(dir / "out", platform::atomic_file::FileMode::Normal, naming);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  EXPECT_EQ(f->temp_path(), dir / "t2");
  ASSERT_TRUE(f->write(std::string_view("new")));
  ASSERT_TRUE(f->commit());
  EXPECT_EQ(testkit::TempDir::read(dir / "out"), "new");
  EXPECT_EQ(testkit::TempDir::read(dir / "t0"), "taken");  // never opened over
  EXPECT_FALSE(fsx::exists(dir / "t2"));

  asked.clear();
  naming.max_attempts = 2;  // t0 and t1 only, both taken
  auto none = platform::atomic_file::AtomicFile::create(dir / "out", platform::atomic_file::FileMode::Normal, naming);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), std::errc::file_exists);
  // Numbering starts again at 0 for each create, and no third name is asked for once the limit of
  // 2 is reached.
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(testkit::TempDir::read(dir / "out"), "new");
}

TEST(AtomicFile, ShortWriteHasItsOwnText) {
  EXPECT_EQ(std::error_code(platform::atomic_file::AtomicFileErrc::ShortWrite).message(),
            "failed to write whole buffer");
}
