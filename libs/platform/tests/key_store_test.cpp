/*
 * Exercises the key store on real files: names map to container paths, and bytes are written, read
 * back, replaced and removed. A read has three outcomes the tests keep apart: an error, success
 * with no value for a key that is not there, and success with bytes. The remaining tests pin down
 * permissions, the naming of files, the refusal of symlinks and of oversized containers, and the
 * clearing of a buffer.
 */
#include "platform/key_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "testkit/temp_dir.hpp"

namespace ks = platform::key_store;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Uses lstat, so a symlink would report its own mode and not that of its target. The mask drops
// the file type and keeps the nine permission bits.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Sorted because a directory iterator gives entries in no fixed order.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::ranges::sort(out);
  return out;
}

TEST(KeyStore, WriteReadReplaceRemove) {
  testkit::TempDir dir;
  ks::KeyStore store(dir / "data" / "keys");
  auto missing = store.read("FenwyrKey_1234");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store.write("FenwyrKey_1234", bytes("first")));
  ASSERT_TRUE(store.write("FenwyrKey_1234", bytes("second key")));
  auto got = store.read("FenwyrKey_1234");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_TRUE(std::ranges::equal(**got, bytes("second key")));

  // Only the one container file: no temporary left behind.
  EXPECT_EQ(entries(store.folder()), std::vector<std::string>{"FenwyrKey_1234.key"});

  auto removed = store.remove("FenwyrKey_1234");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  auto again = store.remove("FenwyrKey_1234");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_FALSE(store.read("FenwyrKey_1234")->has_value());
}

TEST(KeyStore, FolderAndFilesAreOwnerOnly) {
  testkit::TempDir dir;
  // An existing folder with loose permissions is tightened on first write.
  std::filesystem::create_directories(dir / "keys");
  // An explicit chmod, since the mode create_directories leaves depends on the umask of the run.
  ASSERT_EQ(::chmod((dir / "keys").c_str(), 0755), 0);
  ks::KeyStore store(dir / "keys");
  ASSERT_TRUE(store.write("FenwyrKey_A", bytes("k")));
  EXPECT_EQ(mode_of(store.folder()), 0700u);
  EXPECT_EQ(mode_of(*store.container_path("FenwyrKey_A")), 0600u);

  ks::KeyStore fresh(dir / "other" / "keys");
  ASSERT_TRUE(fresh.write("x", bytes("k")));
  EXPECT_EQ(mode_of(fresh.folder()), 0700u);
}

TEST(KeyStore, NamesNeverEscapeTheFolder) {
  testkit::TempDir dir;
  ks::KeyStore store(dir / "keys");
  struct Case {
    std::string name;
    std::string file;
  };
  // Plain names keep their text and get ".key"; the others become the hex of their bytes with
  // ".hkey". So "a/b" turns into 61 2f 62, and the different ending keeps it apart from a key
  // really called "612f62".
  const Case cases[] = {
      {"FenwyrKey_0012-ab", "FenwyrKey_0012-ab.key"},
      {"../evil", "2e2e2f6576696c.hkey"},
      {"a/b", "612f62.hkey"},
      {".hidden", "2e68696464656e.hkey"},
      {"612f62", "612f62.key"},  // a plain name never meets a hex-encoded one
      {std::string("nul\0in", 6), "6e756c00696e.hkey"},
  };
  for (const auto& c : cases) {
    auto p = store.container_path(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->parent_path(), store.folder()) << c.name;
    EXPECT_EQ(p->filename().string(), c.file) << c.name;
  }
  ASSERT_TRUE(store.write("../evil", bytes("x")));
  ASSERT_TRUE(store.write("a/b", bytes("y")));
  // This is where "../evil" would land if it were joined to the folder unencoded.
  EXPECT_FALSE(std::filesystem::exists(dir / "evil"));
  EXPECT_TRUE(std::ranges::equal(**store.read("a/b"), bytes("y")));

  EXPECT_EQ(store.container_path("").error(), std::make_error_code(std::errc::invalid_argument));
  // Each slash takes two hex digits, so 200 of them need 400 characters before the ending. The 128
  // plain characters below stay 128.
  EXPECT_EQ(store.container_path(std::string(200, '/')).error(),
            std::make_error_code(std::errc::filename_too_long));
  EXPECT_TRUE(store.container_path(std::string(128, 'k')));
}

TEST(KeyStore, RefusesSymlinkedFolderAndContainer) {
  testkit::TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "keys");
  ks::KeyStore store(dir / "keys");
  auto w = store.write("k", bytes("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), std::make_error_code(std::errc::not_a_directory));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));

  ks::KeyStore real(dir / "real");
  ASSERT_TRUE(real.write("k", bytes("x")));
  // The first write creates the folder and gives the real container path; a link then takes that
  // very place. The read must fail outright, not report a missing key.
  auto file = *real.container_path("k");
  std::filesystem::remove(file);
  dir.write("target", "not a key");
  std::filesystem::create_symlink(dir / "target", file);
  EXPECT_FALSE(real.read("k"));
}

TEST(KeyStore, OversizedContainerIsRefused) {
  testkit::TempDir dir;
  ks::KeyStore store(dir / "keys");
  // One byte over the limit: the write still succeeds, and it is the read that refuses.
  ASSERT_TRUE(store.write("big", std::vector<std::uint8_t>(ks::kMaxContainerBytes + 1, 1)));
  auto r = store.read("big");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::make_error_code(std::errc::file_too_large));
}

TEST(KeyStore, WipeClearsBytes) {
  std::uint8_t buf[16];
  std::ranges::fill(buf, 0xAB);
  ks::wipe(buf, sizeof buf);
  EXPECT_TRUE(std::ranges::all_of(buf, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
