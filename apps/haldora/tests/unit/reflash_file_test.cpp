// Firmware files: .bin images and .zip archives (made by Info-ZIP's zip)
// checked against a logger's microcontroller.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reflash/firmware_file.hpp"
#include "testkit/firmware_image.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace reflash_file_test {

namespace fs = std::filesystem;
using namespace haldora::reflash;
using testkit::FirmwareImageSpec;

constexpr std::uint8_t k628 = 1, k606 = 2;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

FirmwareImageSpec image(std::uint8_t micro, std::uint16_t major, std::uint8_t minor, std::uint8_t patch) {
  FirmwareImageSpec spec;
  spec.micro = micro;
  spec.major = major;
  spec.minor = minor;
  spec.patch = patch;
  spec.size = 0x11000;
  return spec;
}

// `zip` run in `folder` over the given member names, with extra options.
void zip(const fs::path& folder, const std::string& archive, std::vector<std::string> options,
         const std::vector<std::string>& members) {
  std::vector<std::string> words{"/usr/bin/zip", "-q", "-X"};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(archive);
  words.insert(words.end(), members.begin(), members.end());
  const auto run = testkit::run_command(words, folder);
  ASSERT_EQ(run.status, 0) << run.output;
}

std::string error_of(const fs::path& path, std::uint16_t type) {
  const auto read = read_firmware_file(path, type);
  return read ? std::string("(accepted)") : firmware_error_text(read.error());
}

TEST(FirmwareFile, Extensions) {
  struct Case {
    const char* name;
    const char* ext;
    bool match;
  };
  const Case cases[] = {{"FW.BIN", "bin", true},          {"fw.Zip", "zip", true},   {"firmware.bin.txt", "bin", false},
                        {".bin", "bin", false},            {"..", "bin", false},       {"a.binx", "bin", false},
                        {"dir.bin/fw", "bin", false},      {"x.bi", "bin", false},     {"x.b\xc3\xafn", "bin", false},
                        {".hidden.bin", "bin", true}};
  for (const auto& c : cases) EXPECT_EQ(has_extension(c.name, c.ext), c.match) << c.name;
}

TEST(FirmwareFile, BinTable) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    FirmwareImageSpec spec;
    std::uint16_t logger;
    std::string text;  // "(accepted)" when the image passes
  };
  const auto sized = [](std::size_t size, std::uint8_t micro = 4) {
    FirmwareImageSpec s;
    s.size = size;
    s.micro = micro;
    return s;
  };
  FirmwareImageSpec bad_sum = sized(0x20000);
  bad_sum.sum = 1;
  const std::vector<Case> cases = {
      {"ok.bin", sized(0x20000), 618, "(accepted)"},
      {"FW.BIN", sized(0x20000), 618, "(accepted)"},
      {"type0.bin", sized(0x20000), 0,
       "The logger did not report its microcontroller type (it may be locked), so the firmware can't be checked\nNothing was sent to the logger."},
      {"short.bin", sized(65546), 618, "Not a valid firmware!\nThe file is 65546 bytes, too short for a firmware image.\nNothing was sent to the logger."},
      {"65547.bin", sized(65547), 618, "Not a valid firmware!\nThe file is 65547 bytes, too short for a firmware image.\nNothing was sent to the logger."},
      {"65551.bin", sized(65551), 618, "Not a valid firmware!\nThe file is 65551 bytes, too short for a firmware image.\nNothing was sent to the logger."},
      {"65552.bin", sized(65552), 618, "(accepted)"},
      {"max.bin", sized(524288), 618, "(accepted)"},
      {"over.bin", sized(524289), 618, "The image is 524289 bytes; firmware images are at most 512 KiB\nNothing was sent to the logger."},
      {"code5.bin", sized(0x20000, 5), 618,
       "Not a valid firmware!\nThe file does not say which microcontroller it is for.\nNothing was sent to the logger."},
      {"628for606.bin", sized(0x20000, k628), 606,
       "This firmware is for microcontroller 628. The connected logger has microcontroller 606\nNothing was sent to the logger."},
      {"sum.bin", bad_sum, 618, "This firmware file is damaged (its version header does not add up).\nNothing was sent to the logger."},
      {"firmware.bin.txt", sized(0x20000), 618, "Firmware files are .bin or .zip\nNothing was sent to the logger."},
      {"empty.bin", sized(0), 618, "Not a valid firmware!\nThe file is empty.\nNothing was sent to the logger."},
      {".bin", sized(0x20000), 618, "Firmware files are .bin or .zip\nNothing was sent to the logger."},
  };
  for (const auto& c : cases) {
    write(dir / c.name, c.spec.bytes());
    EXPECT_EQ(error_of(dir / c.name, c.logger), c.text) << c.name;
  }
  const auto ok = read_firmware_file(dir / "ok.bin", 618);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->version, (haldora::device::FirmwareNumbers{3, 8, 0, 0}));
  EXPECT_EQ(ok->micro, 618);
  EXPECT_FALSE(ok->member);
  EXPECT_EQ(ok->bytes.size(), 0x20000u);
  EXPECT_EQ(version_text(ok->version), "3.8.0");

  // Type 606's 262,144-byte space: trailing 0x00 and 0xFF do not count.
  FirmwareImageSpec space = sized(300000, k606);
  write(dir / "606.bin", space.bytes());
  EXPECT_EQ(error_of(dir / "606.bin", 606), "(accepted)");
  space.data_at = 262144;
  write(dir / "606long.bin", space.bytes());
  EXPECT_EQ(error_of(dir / "606long.bin", 606),
            "This firmware file is damaged (it is longer than this logger's firmware space).\nNothing was sent to the "
            "logger.");

  // A missing file: its path and the system's text.
  EXPECT_EQ(error_of(dir / "missing.bin", 618),
            (dir / "missing.bin").string() + ": No such file or directory\nNothing was sent to the logger.");
}

TEST(FirmwareFile, ArchivesPickTheNewestImageOfTheLoggersType) {
  testkit::TempDir dir;
  const fs::path in = dir / "in";
  write(in / "a_144.bin", image(k606, 1, 44, 0).bytes());
  write(in / "sub" / "b_1452.bin", image(k606, 1, 45, 2).bytes());
  write(in / "c_146.bin", image(k628, 1, 46, 0).bytes());
  write(in / "readme.txt", {'h', 'i'});
  zip(in, (dir / "fw.Zip").string(), {"-r"}, {"a_144.bin", "sub", "c_146.bin", "readme.txt"});
  // The directory order the checks rely on, as two independent listers see it.
  const auto listed = testkit::run_command({"/usr/bin/unzip", "-Z1", (dir / "fw.Zip").string()});
  EXPECT_EQ(listed.output, "a_144.bin\nsub/\nsub/b_1452.bin\nc_146.bin\nreadme.txt\n");
  const auto python = testkit::run_command({"/usr/bin/python3", "-c",
                                            "import sys,zipfile;print(','.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
                                            (dir / "fw.Zip").string()});
  EXPECT_EQ(python.output, "a_144.bin,sub/,sub/b_1452.bin,c_146.bin,readme.txt\n");

  const auto got = read_firmware_file(dir / "fw.Zip", 606);
  ASSERT_TRUE(got) << firmware_error_text(got.error());
  EXPECT_EQ(version_text(got->version), "1.45.2");
  EXPECT_EQ(got->member, "b_1452.bin");
  EXPECT_EQ(got->source, dir / "fw.Zip");
  EXPECT_EQ(got->micro, 606);
  EXPECT_EQ(version_text(read_firmware_file(dir / "fw.Zip", 628)->version), "1.46.0");
  EXPECT_EQ(error_of(dir / "fw.Zip", 618), "No valid firmware for microcontroller 618 found!\nNothing was sent to the logger.");

  // Equal versions: the later member wins.
  write(in / "first.bin", image(k606, 2, 0, 0).bytes());
  auto second = image(k606, 2, 0, 0);
  second.size = 0x11100;
  write(in / "second.bin", second.bytes());
  zip(in, (dir / "same.zip").string(), {}, {"first.bin", "second.bin"});
  const auto same = read_firmware_file(dir / "same.zip", 606);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->member, "second.bin");
  EXPECT_EQ(same->bytes.size(), 0x11100u);
}

TEST(FirmwareFile, ArchiveMembersThatAreSkipped) {
  testkit::TempDir dir;
  const fs::path in = dir / "in";
  write(in / "enc.bin", image(k606, 9, 0, 0).bytes());
  write(in / "plain.bin", image(k606, 1, 0, 0).bytes());
  zip(in, (dir / "encrypted.zip").string(), {"-P", "secret"}, {"enc.bin"});
  zip(in, (dir / "encrypted.zip").string(), {}, {"plain.bin"});
  // The encrypted member cannot be opened: the plain older one is taken.
  const auto got = read_firmware_file(dir / "encrypted.zip", 606);
  ASSERT_TRUE(got) << firmware_error_text(got.error());
  EXPECT_EQ(got->member, "plain.bin");

  // A stored member with one data byte changed fails its CRC and is skipped.
  zip(in, (dir / "crc.zip").string(), {"-0"}, {"enc.bin"});
  {
    std::fstream f(dir / "crc.zip", std::ios::in | std::ios::out | std::ios::binary);
    // The local header (30 bytes and the 7-byte name) precedes the data.
    f.seekp(30 + 7 + 0x9000);
    f.put('\x42');
  }
  EXPECT_EQ(error_of(dir / "crc.zip", 606), "No valid firmware for microcontroller 606 found!\nNothing was sent to the logger.");

  // A member over 1 MiB is not read, whatever it holds.
  auto big = image(k606, 5, 0, 0);
  big.size = 1048577;
  write(in / "big.bin", big.bytes());
  zip(in, (dir / "big.zip").string(), {}, {"big.bin"});
  EXPECT_EQ(error_of(dir / "big.zip", 606), "No valid firmware for microcontroller 606 found!\nNothing was sent to the logger.");
  // Only folders and texts.
  fs::create_directories(in / "empty" / "deeper");
  write(in / "empty" / "note.txt", {'x'});
  zip(in, (dir / "folders.zip").string(), {"-r"}, {"empty"});
  EXPECT_EQ(error_of(dir / "folders.zip", 606), "No valid firmware for microcontroller 606 found!\nNothing was sent to the logger.");

  // Not an archive at all, and an archive that does not exist.
  write(dir / "text.zip", {'n', 'o', 't', ' ', 'z', 'i', 'p'});
  EXPECT_EQ(error_of(dir / "text.zip", 606),
            "Not a valid firmware!\nThe file is not a readable .zip archive.\nNothing was sent to the logger.");
  EXPECT_EQ(error_of(dir / "none.zip", 606), (dir / "none.zip").string() + ": No such file or directory\nNothing was sent to the logger.");
}

TEST(FirmwareFile, ChoiceForTheConnectedLogger) {
  testkit::TempDir dir;
  write(dir / "ok.bin", FirmwareImageSpec{}.bytes());
  ConnectedLogger logger;
  logger.serial = "  Serial Number: 1234567 ";
  logger.status_text = " 42 ";
  logger.micro = 618;

  FirmwareChoice choice;
  load_firmware_for_logger(choice, dir / "ok.bin", logger);
  EXPECT_EQ(choice.serial, "Serial Number: 1234567");
  EXPECT_EQ(choice.status_text, "42");
  ASSERT_TRUE(std::holds_alternative<FirmwareImage>(choice.outcome));

  logger.locked = true;
  load_firmware_for_logger(choice, dir / "ok.bin", logger);
  EXPECT_EQ(std::get<std::string>(choice.outcome), kLoggerLocked);
  logger.locked = false;
  logger.micro.reset();
  load_firmware_for_logger(choice, dir / "ok.bin", logger);
  EXPECT_EQ(std::get<std::string>(choice.outcome),
            "The logger did not report its microcontroller type (it may be locked), so the firmware can't be checked\nNothing was sent to the logger.");

  FileFirmwareLoader loader;
  logger.micro = 606;
  EXPECT_EQ(loader.load_firmware_for_logger(dir / "ok.bin", logger).error(),
            "This firmware is for microcontroller 618. The connected logger has microcontroller 606\nNothing was sent to the logger.");
}

}  // namespace reflash_file_test
