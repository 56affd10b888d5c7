/*
 * Checks save_config_backup against real temporary folders: the file name it builds, the bytes it
 * writes and the error text it returns. Tests that expect a dated name pin the time zone first and
 * pass the fixed kNow, so the full path can be compared exactly. Failure cases also look at the
 * disk afterwards, since what is left there is part of the contract. Read-back faults are
 * simulated by swapping the read function in BackupFiles while the other operations stay those of
 * disk_files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "device/backup.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace device_backup_test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono;

// 2024-01-02 03:04:05.678 UTC.
const system_clock::time_point kNow = sys_days{year{2024} / 1 / 2} + hours(3) + minutes(4) + seconds(5) +
                                      milliseconds(678);

std::string file_text(const std::filesystem::path& path) { return testkit::TempDir::read(path); }

TEST(ConfigBackup, FileNameFromTheLoggerAndTheLocalTime) {
  const testkit::ZoneGuard zone("UTC");
  const Bytes zvc = {1, 0, 2, 0xff};
  struct Case {
    std::string name;
    std::string file;
  };
  // Outer white space is trimmed, then each unsuitable character becomes one underscore, even if
  // it takes several bytes. In the first case the slash and the two-byte letter give one each, and
  // the separator before the date makes three.
  const std::vector<Case> cases = {
      {"ZOD 2/\xC3\xA9", "ZOD_2___20240102_030405_678.zvc"},
      {" \t\xE3\x80\x80\xC2\xA0 ", "_20240102_030405_678.zvc"},  // white space only, Unicode too
      {"\xC2\xA0ZOV02_A1 \n", "ZOV02_A1_20240102_030405_678.zvc"},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    // Neither level exists yet, so the save has to create both.
    const auto folder = dir.path() / "ConfigVault" / "deeper";
    auto path = haldora::device::save_config_backup(folder.string(), c.name, zvc, kNow);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, folder / c.file);
    // The explicit length is needed because the second byte is zero, where a plain literal would
    // end.
    EXPECT_EQ(file_text(*path), std::string("\x01\x00\x02\xff", 4));
  }
}

TEST(ConfigBackup, TwoBackupsInOneMillisecondReplaceEachOther) {
  const testkit::ZoneGuard zone("UTC");
  testkit::TempDir dir;
  auto first = haldora::device::save_config_backup(dir.path().string(), "L", Bytes{1}, kNow);
  auto second = haldora::device::save_config_backup(dir.path().string(), "L", Bytes{2, 3}, kNow);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Appending would have left 01 02 03 here.
  EXPECT_EQ(file_text(*second), "\x02\x03");
}

TEST(ConfigBackup, Failures) {
  testkit::TempDir dir;
  const auto plain_file = dir.write("not-a-folder", "x");

  // The folder must still be absent afterwards: empty data is refused before anything is created.
  const auto empty_folder = dir.path() / "never";
  auto empty = haldora::device::save_config_backup(empty_folder.string(), "L", Bytes{}, kNow);
  EXPECT_EQ(empty.error(), "the logger returned an empty configuration");
  EXPECT_FALSE(std::filesystem::exists(empty_folder));

  auto file_folder = haldora::device::save_config_backup(plain_file.string(), "L", Bytes{1}, kNow);
  ASSERT_FALSE(file_folder);
  EXPECT_TRUE(file_folder.error().starts_with(plain_file.string() + ": ")) << file_folder.error();
  // The 2 covers the colon and space, so some reason must follow them; its wording is left open.
  EXPECT_GT(file_folder.error().size(), plain_file.string().size() + 2);
  EXPECT_EQ(file_text(plain_file), "x");
}

TEST(ConfigBackup, AFileThatDoesNotReadBackEqualIsReportedAndKept) {
  const testkit::ZoneGuard zone("UTC");
  testkit::TempDir dir;
  struct Case {
    const char* name;
    std::function<std::expected<std::string, std::error_code>(const std::string&)> reread;
  };
  const std::vector<Case> cases = {
      {"one byte differs", [](const std::string& s) {
         std::string changed = s;
         // Gives 01 7f 03, the same length as the original, so comparing sizes alone would not
         // catch it.
         changed.at(1) = '\x7f';
         return changed;
       }},
      {"shorter", [](const std::string& s) { return s.substr(0, 2); }},
      {"unreadable",
       [](const std::string&) { return std::unexpected(std::make_error_code(std::errc::permission_denied)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    haldora::device::BackupFiles files = haldora::device::disk_files();
    // Copied before files.read is replaced; calling files.read inside the lambda would recurse
    // forever.
    const auto disk_read = files.read;
    files.read = [&](const std::filesystem::path& path) -> std::expected<std::string, std::error_code> {
      auto real = disk_read(path);
      if (!real) return real;
      return c.reread(*real);
    };
    auto result = haldora::device::save_config_backup(dir.path().string(), "L", Bytes{1, 2, 3}, kNow, files);
    const auto path = dir.path() / "L_20240102_030405_678.zvc";
    ASSERT_FALSE(result);
    // All three cases share this message, so the read error's own cause does not appear in it.
    EXPECT_EQ(result.error(), path.string() + " could not be verified");
    EXPECT_EQ(file_text(path), "\x01\x02\x03");
  }
}

}  // namespace device_backup_test
