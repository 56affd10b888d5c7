/*
 * Checks the project archive code, which stores a list of named entries as a zip file and reads it
 * back. Most tests build entries in memory, pass them through write_archive with one fixed save
 * time, then read the bytes again and compare names, content, stamps and positions. Others bring
 * in a second opinion: a Python script makes fixtures or describes our output, and the Info-ZIP
 * tools list it. The rest pin down limits, refused names, exact error texts and the lookup of
 * entries within a project.
 */
#include "haldora_model/project/archive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "haldora_model/project/lin_schedules.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace {

namespace hp = haldora_model::project;
using Kind = hp::ProjectFileError::Kind;

// The iterator pair copies the view's full length, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
// Gives two digits per byte, high half first, so 0x0A becomes "0a". The leading zero matters
// because the result is compared as text with the Python script's output.
std::string lower_hex(const std::vector<std::uint8_t>& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t c : b) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

// Leaves the stored-time fields at their defaults. An entry made here takes the save time given to
// write_archive unless the test sets has_stored_time and the two stamp fields itself.
hp::ProjectEntry entry(std::string name, std::string_view content) {
  hp::ProjectEntry e;
  e.name = std::move(name);
  e.content = bytes(content);
  return e;
}

// DOS stamps count seconds in steps of two, so an even second is used here: 16 is stored as 8 and
// reads back as 16. An odd second would come back one lower and spoil the comparison in
// ReadByPythonZipfile.
const hp::DosStamp kSaveTime = hp::dos_stamp({std::chrono::year{2024} / 2 / 29, 13 * 3600 + 14 * 60 + 16, 0});

// Writes the members in the given order, all stamped with kSaveTime. A failed write is reported
// but does not stop the test, because a helper that returns a value cannot use ASSERT; the caller
// then gets an empty vector.
std::vector<std::uint8_t> archive_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<hp::ProjectEntry> entries;
  for (const auto& [name, content] : members) entries.push_back(entry(name, content));
  auto written = hp::write_archive(entries, kSaveTime);
  EXPECT_TRUE(written) << written.error().text();
  return written ? *written : std::vector<std::uint8_t>{};
}

std::filesystem::path reference_script() {
  return testkit::source_dir() / "libs/haldora-model/tests/archive_reference.py";
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asks the reference script to make the named kind of archive inside the test's temporary folder,
// so the file lasts as long as the TempDir. A script failure is recorded with its output, and the
// path is returned all the same.
std::filesystem::path python_fixture(const testkit::TempDir& dir, const std::string& kind) {
  const auto path = dir / (kind + ".zip");
  const auto run = testkit::run_python(reference_script(), {"make", kind, path.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  return path;
}

// A date packs as years since 1980 shifted by 9, month shifted by 5, and day; a time packs as hour
// shifted by 11, minute shifted by 5, and half the seconds. Anything that cannot be expressed this
// way must become midnight on 1 January 1980, never a wrapped or partly valid stamp.
TEST(DosStamp, LocalTimesAndTheirFallback) {
  using namespace std::chrono;
  struct Case {
    const char* what;
    hp::LocalDateTime when;
    hp::DosStamp want;
  };
  // For the leap day, 44 << 9 | 2 << 5 | 29 is 0x585D, and 13:14:17 gives 13 << 11 | 14 << 5 | 8,
  // which is 0x69C8; the odd second is rounded down. The year field has seven bits, so 1980 + 127
  // = 2107 is the last year that fits. 0x0021 is month 1, day 1 of year 0.
  const Case cases[] = {
      {"leap day", {year{2024} / 2 / 29, 13 * 3600 + 14 * 60 + 17, 0}, {0x585D, 0x69C8}},
      {"first day", {year{1980} / 1 / 1, 0, 0}, {0x0021, 0}},
      {"last year", {year{2107} / 12 / 31, 86399, 0}, {0xFF9F, 0xBF7D}},
      {"before 1980", {year{1979} / 12 / 31, 0, 0}, {0x0021, 0}},
      {"after 2107", {year{2108} / 1 / 1, 0, 0}, {0x0021, 0}},
      {"no such day", {year{2023} / 2 / 30, 0, 0}, {0x0021, 0}},
      {"seconds past the day", {year{2023} / 2 / 3, 86400, 0}, {0x0021, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hp::dos_stamp(c.when), c.want) << c.what;
    // The fallback has to be a valid stamp too, so this check also runs for the inputs that could
    // not be converted.
    EXPECT_TRUE(hp::valid_dos_stamp(hp::dos_stamp(c.when))) << c.what;
  }
  EXPECT_FALSE(hp::valid_dos_stamp({0x0000, 0}));          // month 0
  EXPECT_FALSE(hp::valid_dos_stamp({0x0021 | 13 << 5, 0}));  // month 13
  EXPECT_FALSE(hp::valid_dos_stamp({0x0021, 24 << 11}));     // hour 24
  // The seconds field holds pairs and has five bits, so it could store up to 62 seconds. 29 (58
  // seconds) is the highest valid value.
  EXPECT_FALSE(hp::valid_dos_stamp({0x0021, 30}));           // 60 seconds
  EXPECT_FALSE(hp::valid_dos_stamp({(2023 - 1980) << 9 | 2 << 5 | 29, 0}));  // 29 February 2023
}

// One entry brings its own stamp and the others take the save time, so both sources are checked in
// a single archive. The set also includes an empty member and one far larger than 64 KiB.
TEST(ArchiveRoundTrip, OrderContentAndStampsSurvive) {
  std::vector<hp::ProjectEntry> entries = {entry("Project.xml", "<KOLVENCONFIG/>"),
                                           entry("Screen/drafts.json", "{}"), entry("empty.bin", "")};
  entries[0].has_stored_time = 1;
  entries[0].stored_date = (2020 - 1980) << 9 | 5 << 5 | 6;
  // The stamp stands for 6 May 2020, 07:08:10; the last 5 is a count of two-second steps.
  entries[0].stored_time = 7 << 11 | 8 << 5 | 5;
  std::string big(300000, '\0');
  // Fills the member with a pattern that repeats after 251 bytes, a prime length. Lost, repeated
  // or shifted blocks of the usual power-of-two sizes would therefore show up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  entries.push_back(entry("big.bin", big));

  const auto written = hp::write_archive(entries, kSaveTime);
  ASSERT_TRUE(written) << written.error().text();
  const auto read = hp::read_archive(*written);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*read)[i].name, entries[i].name);
    EXPECT_EQ((*read)[i].content, entries[i].content) << entries[i].name;
    EXPECT_EQ((*read)[i].archive_index, i);
    // After reading, entries count as having a stored time even when the writer had to supply it.
    // Saving them again thus keeps the old stamp instead of taking the new save time.
    EXPECT_EQ((*read)[i].has_stored_time, 1);
  }
  EXPECT_EQ((*read)[0].stored_date, entries[0].stored_date);
  EXPECT_EQ((*read)[0].stored_time, entries[0].stored_time);
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // comma inside the braces.
  EXPECT_EQ((hp::DosStamp{(*read)[1].stored_date, (*read)[1].stored_time}), kSaveTime);
}

// Stamps are kept as stored, not through the local clock: a time that does
// not exist locally (the hour skipped when summer time starts) comes back
// unchanged, from memory and from a file.
TEST(ArchiveReader, StampsKeptAsStoredWhateverTheZone) {
  testkit::ZoneGuard zone("Europe/Berlin");
  hp::ProjectEntry e = entry("gap.txt", "x");
  e.has_stored_time = 1;
  // 28 March 2021, when Berlin clocks went from 02:00 straight to 03:00. Converting the stamp to
  // local time and back would move it by an hour.
  e.stored_date = (2021 - 1980) << 9 | 3 << 5 | 28;
  e.stored_time = 2 << 11 | 30 << 5;  // 02:30, skipped in Berlin that night
  const auto written = hp::write_archive(std::vector{e, entry("later.txt", "y")}, kSaveTime);
  ASSERT_TRUE(written);
  testkit::TempDir dir;
  const auto path = dir.write("gap.zpf", text(*written));
  // Reading from memory and reading from a file are separate entry points, so both must give the
  // same stamps.
  for (const auto& read : {hp::read_archive(*written), hp::read_archive_file(path)}) {
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].stored_date, e.stored_date);
    EXPECT_EQ((*read)[0].stored_time, e.stored_time);
    EXPECT_EQ((hp::DosStamp{(*read)[1].stored_date, (*read)[1].stored_time}), kSaveTime);
  }
}

// The entry claims a stored time, but its date has no month or day. Both fields are then replaced
// together by 0x0021 and 0; the writer neither keeps the time half nor falls back to kSaveTime.
TEST(ArchiveWriter, InvalidStoredStampBecomes1980) {
  hp::ProjectEntry e = entry("a.txt", "x");
  e.has_stored_time = 1;
  e.stored_date = 0;  // month 0, day 0
  e.stored_time = 0xFFFF;
  const auto written = hp::write_archive(std::vector{e}, kSaveTime);
  ASSERT_TRUE(written);
  const auto read = hp::read_archive(*written);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ((*read)[0].stored_date, 0x0021);
  EXPECT_EQ((*read)[0].stored_time, 0);
}

// The equal names are not next to each other, so comparing an entry with its neighbour alone would
// miss them. The whole write fails, and the message gives the repeated name.
TEST(ArchiveWriter, DuplicateNameRefused) {
  const auto written = hp::write_archive(std::vector{entry("a.txt", "1"), entry("b.txt", "2"), entry("a.txt", "3")},
                                         kSaveTime);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), Kind::Zip);
  EXPECT_EQ(written.error().text(), "zip: Duplicate filename: a.txt");
}

TEST(ArchiveWriter, OverlongNameRefused) {
  // The longest accepted name has 65504 bytes; one byte more is refused with an error instead of
  // being cut short.
  EXPECT_TRUE(hp::write_archive(std::vector{entry(std::string(65504, 'n'), "x")}, kSaveTime));
  const auto written = hp::write_archive(std::vector{entry(std::string(65505, 'n'), "x")}, kSaveTime);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), Kind::Zip);
  // The message repeats the name, so a prefix is compared, and a failing test prints 40 characters
  // instead of the full 65 thousand.
  EXPECT_TRUE(written.error().text().starts_with("zip: Filename too long: nnn")) << written.error().text().substr(0, 40);
}

// Lets a separate zip implementation judge the output, since a mistake made the same way in our
// writer and our reader would pass the round-trip tests.
TEST(ArchiveWriter, ReadByPythonZipfile) {
  testkit::TempDir dir;
  std::vector<hp::ProjectEntry> entries = {entry("Truck.xml", "<KOLVENCONFIG/>"), entry("Screen/é.json", "{}"),
                                           entry("Triggers.srl", std::string("\x02\x00\x00\x00\x00", 5))};
  entries[1].has_stored_time = 1;
  entries[1].stored_date = (2001 - 1980) << 9 | 9 << 5 | 9;
  entries[1].stored_time = 9 << 11 | 10 << 5 | 11;
  const auto written = hp::write_archive(entries, kSaveTime);
  ASSERT_TRUE(written);
  const auto path = dir.write("out.zpf", text(*written));
  const auto run = testkit::run_python(reference_script(), {"describe", path.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto d = nlohmann::json::parse(run.output);
  EXPECT_EQ(d["comment"], "");
  // Python's testzip returns None, null in JSON, when it finds no member with a bad checksum or
  // header.
  EXPECT_TRUE(d["testzip"].is_null());
  ASSERT_EQ(d["members"].size(), 3u);
  // The middle time was stored as 11 two-second steps, so Python reports 22 seconds. The other two
  // members carry the save time.
  const std::vector<std::vector<int>> times = {{2024, 2, 29, 13, 14, 16}, {2001, 9, 9, 9, 10, 22},
                                               {2024, 2, 29, 13, 14, 16}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& m = d["members"][i];
    EXPECT_EQ(m["name"], entries[i].name);
    // Method 8 is deflate. It is expected even for members of a few bytes, where storing them
    // uncompressed could be smaller.
    EXPECT_EQ(m["method"], 8);
    EXPECT_EQ(m["date_time"].get<std::vector<int>>(), times[i]) << i;
    EXPECT_EQ(m["extra"], "") << i;
    EXPECT_EQ(m["comment"], "") << i;
    EXPECT_EQ(m["utf8_flag"], i == 1) << i;  // only the non-ASCII name carries bit 11
    EXPECT_EQ(m["content"], lower_hex(entries[i].content)) << i;
    EXPECT_EQ(m["create_system"], 3) << i;  // Unix: the mode in the upper half counts
    // The upper 16 bits hold the Unix mode: 0100000 marks a regular file and 0644 lets the owner
    // write and everyone read.
    EXPECT_EQ(m["external_attr"].get<std::uint32_t>() >> 16, 0100644u) << i;
  }
}

// Returns whatever the command printed, or an empty string if no pipe could be opened. A failing
// command does not end the test here; its status is added to the text, so it shows in the message
// of the check that follows.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // The number is the raw wait status from pclose, not the exit code: on Linux a command that
  // exits with 1 appears as 256.
  if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
  return out;
}

// Info-ZIP reads every member as a deflated plain file anyone may read; a
// folder name also carries the MS-DOS directory bit.
TEST(ArchiveWriter, InfoZipListsPlainReadableMembers) {
  testkit::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Truck.xml", "<KOLVENCONFIG/>"}, {"Screen/", ""}, {"Screen/a.json", "{}"}, {"Old\\", ""}};
  const auto path = dir.write("out.zpf", text(archive_of(members)));
  const std::string tested = command_output("/usr/bin/unzip -t '" + path.string() + "' 2>&1");
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;

  std::vector<std::string> lines;
  std::istringstream listing(command_output("/usr/bin/zipinfo '" + path.string() + "' 2>&1"));
  for (std::string line; std::getline(listing, line);) {
    // Member rows start with a ten-character permission column, which begins with '-' for a file
    // or 'd' for a folder. The heading, the totals and the status line added by command_output
    // start differently and are dropped.
    if (line.size() > 10 && (line[0] == '-' || line[0] == 'd')) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), members.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Folder names are listed as plain files too, since the Unix mode is the same for all members;
    // the folder mark is visible in the MS-DOS bits checked below.
    EXPECT_TRUE(lines[i].starts_with("-rw-r--r--")) << lines[i];
    EXPECT_NE(lines[i].find(" defN "), std::string::npos) << lines[i];
  }

  const auto written = read_bytes(path);
  // The central records, in member order: external attributes at offset 38.
  std::vector<std::uint32_t> attributes;
  // A central record has 46 fixed bytes, so this bound keeps the reads at offsets 38 to 41 inside
  // the file. Records are found by their signature, the bytes 50 4B 01 02.
  for (std::size_t at = 0; at + 46 <= written.size(); ++at) {
    if (written[at] != 0x50 || written[at + 1] != 0x4B || written[at + 2] != 0x01 || written[at + 3] != 0x02) continue;
    // The value is stored low byte first. The top byte is 0x81 here, so it is made unsigned before
    // the shift; shifted by 24 as an int it would run into the sign bit.
    attributes.push_back(written[at + 38] | written[at + 39] << 8 | written[at + 40] << 16 |
                         static_cast<std::uint32_t>(written[at + 41]) << 24);
  }
  // The low byte is 0x10, the MS-DOS directory bit, for the second and fourth member. A trailing
  // backslash marks a folder just as a slash does.
  EXPECT_EQ(attributes, (std::vector<std::uint32_t>{0100644u << 16, 0100644u << 16 | 0x10, 0100644u << 16,
                                                     0100644u << 16 | 0x10}));
}

// A name is enclosed when no step of it leaves the starting folder, with both slashes taken as
// separators. "a\..\b" goes to depth 1, 0, 1 and passes, while "a/../../x" goes 1, 0, -1 and
// fails. Absolute names, drive letters and zero bytes are refused outright; "1:x" passes because a
// digit is no drive letter.
TEST(EnclosedName, Table) {
  struct Case {
    std::string name;
    bool enclosed;
  };
  const Case cases[] = {
      {"a.txt", true},          {"Folder\\Sub\\File.txt", true}, {"a\\..\\b", true},
      {"./a", true},            {"a/./../b", true},              {"..\\..\\x", false},
      {"../x", false},          {"a/../../x", false},            {"C:evil.txt", false},
      {"z:/x", false},          {"/Top.xml", false},             {"\\Top.xml", false},
      {"\\\\server\\x", false}, {std::string("a\0b", 3), false}, {"1:x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(hp::is_enclosed_name(c.name), c.enclosed) << c.name;
}

// The reader turns backslashes into slashes but does not resolve "..", so "a\..\b" keeps its
// middle step. One bad name refuses the whole archive, even though first.txt is fine.
TEST(ArchiveReader, MemberNames) {
  struct Case {
    std::string stored;
    std::string entry;  // empty: the archive is refused as unsafe
  };
  const Case cases[] = {
      {"Folder\\Sub\\File.txt", "Folder/Sub/File.txt"},
      {"a\\..\\b", "a/../b"},
      {"..\\..\\x", ""},
      {"C:evil.txt", ""},
      {"/Top.xml", ""},  // absolute names are refused, whatever the normaliser would make of them
      {"\\\\server\\share.txt", ""},
  };
  for (const Case& c : cases) {
    const auto read = hp::read_archive(archive_of({{"first.txt", "1"}, {c.stored, "2"}}));
    if (c.entry.empty()) {
      ASSERT_FALSE(read) << c.stored;
      EXPECT_EQ(read.error().kind(), Kind::UnsafeEntryName);
      // The error quotes the name as stored in the archive, with its backslashes, not the
      // normalised form.
      EXPECT_EQ(read.error().text(), "unsafe entry name in project: " + c.stored);
    } else {
      ASSERT_TRUE(read) << c.stored << ": " << read.error().text();
      ASSERT_EQ(read->size(), 2u);
      EXPECT_EQ((*read)[1].name, c.entry);
      EXPECT_EQ((*read)[1].archive_index, 1u);
    }
  }
}

// A member whose name ends in either slash is a folder and yields no entry, so one of the three
// members remains.
TEST(ArchiveReader, DirectoryEntriesSkipped) {
  const auto read = hp::read_archive(archive_of({{"Screen/", ""}, {"Screen/a.json", "{}"}, {"Old\\", ""}}));
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].name, "Screen/a.json");
  EXPECT_EQ((*read)[0].archive_index, 1u);  // the position in the archive, directories counted
}

TEST(ArchiveReader, EmptyArchive) {
  const auto written = hp::write_archive({}, kSaveTime);
  ASSERT_TRUE(written);
  // A zip file without members is just the end-of-directory record, which takes 22 bytes when it
  // has no comment.
  EXPECT_EQ(written->size(), 22u);
  const auto read = hp::read_archive(*written);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_TRUE(read->empty());
}

// The cap is inclusive: 16 bytes pass and 17 fail. The refusal is an I/O error marked as invalid
// data, not a zip error, and it names the member as stored.
TEST(ArchiveReader, EntryCapBoundary) {
  // The first limit applies to a single entry, the second to the content of all entries together.
  const hp::ArchiveReadLimits limits{16, hp::kMaxArchiveContent};
  const auto at_cap = hp::read_archive(archive_of({{"big.bin", std::string(16, 'x')}}), limits);
  ASSERT_TRUE(at_cap) << at_cap.error().text();
  EXPECT_EQ((*at_cap)[0].content.size(), 16u);
  const auto over = hp::read_archive(archive_of({{"ok.txt", "1"}, {"Dir\\big.bin", std::string(17, 'x')}}), limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), Kind::Io);
  EXPECT_TRUE(over.error().invalid_data());
  EXPECT_EQ(over.error().text(), "I/O error: Dir\\big.bin is larger than a project entry can be");
}

// Both archives stay far below the limit of 100 for one entry, so the sum alone decides: 10 + 10 =
// 20 is allowed, 10 + 11 = 21 is not. No member is named, since none is too large by itself.
TEST(ArchiveReader, AllMembersTogetherCapped) {
  const hp::ArchiveReadLimits limits{100, 20};
  EXPECT_TRUE(hp::read_archive(archive_of({{"a", std::string(10, 'a')}, {"b", std::string(10, 'b')}}), limits));
  const auto over =
      hp::read_archive(archive_of({{"a", std::string(10, 'a')}, {"b", std::string(11, 'b')}}), limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "I/O error: the archive's members together are larger than a project can be");
}

// The real limit, once: Python streams the members, so only our reader holds
// a gibibyte.
TEST(ArchiveReader, RealEntryCap) {
  testkit::TempDir dir;
  const auto at_cap = hp::read_archive_file(python_fixture(dir, "cap"));
  ASSERT_TRUE(at_cap) << at_cap.error().text();
  EXPECT_EQ((*at_cap)[0].content.size(), hp::kMaxEntrySize);
  // at_cap is still alive at this point, so its full content stays in memory while the second
  // archive is read.
  const auto over = hp::read_archive_file(python_fixture(dir, "cap_plus_one"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "I/O error: huge.bin is larger than a project entry can be");
}

// Covers forms these tests never get from our own writer: uncompressed members, a name in the old
// DOS code page, and zip64 records.
TEST(ArchiveReader, PythonFixtures) {
  testkit::TempDir dir;
  const auto stored = hp::read_archive_file(python_fixture(dir, "stored"));
  ASSERT_TRUE(stored) << stored.error().text();
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(text((*stored)[0].content), "stored bytes");
  EXPECT_EQ((*stored)[1].name, "Screen/b.bin");
  EXPECT_EQ((*stored)[1].content.size(), 256u);
  EXPECT_EQ((*stored)[0].stored_date, (2021 - 1980) << 9 | 3 << 5 | 4);
  // Seconds are halved in the stamp, so this is 05:06:08, and the 29 further down stands for 58
  // seconds.
  EXPECT_EQ((*stored)[0].stored_time, 5 << 11 | 6 << 5 | 4);
  EXPECT_EQ((*stored)[1].stored_date, (1999 - 1980) << 9 | 12 << 5 | 31);
  EXPECT_EQ((*stored)[1].stored_time, 23 << 11 | 59 << 5 | 29);

  const auto legacy = hp::read_archive_file(python_fixture(dir, "legacy"));
  ASSERT_TRUE(legacy) << legacy.error().text();
  // The stored byte is translated to Unicode, and the entry name holds it as UTF-8 in two bytes.
  EXPECT_EQ((*legacy)[0].name, "caf\xC3\xA9.txt");  // code page 437 0x82

  const auto zip64 = hp::read_archive_file(python_fixture(dir, "zip64"));
  ASSERT_TRUE(zip64) << zip64.error().text();
  ASSERT_EQ(zip64->size(), 2u);
  EXPECT_EQ((*zip64)[0].content.size(), 1300u);
  EXPECT_EQ(text((*zip64)[1].content), "second");
  // The stamps must be right for both members, so the zip64 data of one must not disturb how the
  // fields of the next are found.
  for (const hp::ProjectEntry& e : *zip64) {
    EXPECT_EQ(e.stored_date, (2021 - 1980) << 9 | 3 << 5 | 4) << e.name;
    EXPECT_EQ(e.stored_time, 5 << 11 | 6 << 5 | 4) << e.name;
  }
}

// Starts from an archive that reads correctly and damages one thing per case, so the expected
// error can come from that change alone. Texts are compared in full where possible, because they
// are part of what callers see.
TEST(ArchiveReader, FailureTexts) {
  testkit::TempDir dir;
  const auto stored = read_bytes(python_fixture(dir, "stored"));
  ASSERT_FALSE(stored.empty());
  // Works on a copy, so damage done for one case does not carry over to the next.
  auto with = [&](auto change) {
    auto copy = stored;
    change(copy);
    return copy;
  };
  const std::string content = "stored bytes";
  // The fixture holds its content uncompressed, so the text can be found directly in the archive
  // bytes. Flipping one bit there changes the data but not the recorded checksum, which gives a
  // checksum error and leaves the zip structure intact.
  const auto at = std::search(stored.begin(), stored.end(), content.begin(), content.end()) - stored.begin();

  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
    Kind kind;
    std::string text;  // whole text, or a prefix when it ends in ": "
  };
  // Dropping the last 30 bytes removes the whole 22-byte end record and part of the directory.
  // Overwriting the first byte spoils only the local header, which is noticed later, when that
  // member is opened. Method 12 is bzip2.
  const std::vector<Case> cases = {
      {"not an archive", bytes("plain text, no archive at all"), Kind::Zip, "zip: invalid Zip archive: "},
      {"cut off", std::vector<std::uint8_t>(stored.begin(), stored.end() - 30), Kind::Zip,
       "zip: invalid Zip archive: "},
      {"local header", with([](auto& b) { b[0] = 'X'; }), Kind::Zip,
       "zip: invalid Zip archive: Invalid local file header"},
      {"checksum", with([&](auto& b) { b[at] ^= 0x01; }), Kind::Io, "I/O error: Invalid checksum"},
      {"method", read_bytes(python_fixture(dir, "bzip2")), Kind::Zip, "zip: compression method not supported: 12"},
      {"encrypted", read_bytes(python_fixture(dir, "encrypted")), Kind::Zip,
       "zip: unsupported Zip archive: Password required to decrypt file"},
      {"unsafe name", archive_of({{"..\\x", ""}}), Kind::UnsafeEntryName, "unsafe entry name in project: ..\\x"},
  };
  for (const Case& c : cases) {
    const auto read = hp::read_archive(c.archive);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().kind(), c.kind) << c.what << ": " << read.error().text();
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(read.error().text().starts_with(c.text)) << c.what << ": " << read.error().text();
      // For a prefix case some detail must follow the colon; an error that stops there would tell
      // the user nothing.
      EXPECT_GT(read.error().text().size(), c.text.size()) << c.what;
    } else {
      EXPECT_EQ(read.error().text(), c.text) << c.what;
    }
  }

  const auto missing = hp::read_archive_file(dir / "missing.zpf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "I/O error: No such file or directory");

  // These kinds do not come from reading an archive, so the errors are built by hand. The text is
  // a fixed prefix for the kind followed by the given message, even where the message already
  // starts with a similar word.
  const std::pair<hp::ProjectFileError, std::string> others[] = {
      {{Kind::Library, "library cache: unexpected end of data at offset 3"},
       "library: library cache: unexpected end of data at offset 3"},
      {{Kind::Relations, "bytes left"}, "relations: bytes left"},
      {{Kind::Configuration, "no root"}, "configuration: no root"},
      {{Kind::NotAProjectFile, "/tmp/Copy.xml"}, "not a project file: /tmp/Copy.xml"},
  };
  for (const auto& [error, want] : others) EXPECT_EQ(error.text(), want);
}

hp::Project project_with(std::vector<hp::ProjectEntry> entries) {
  hp::Project p;
  p.entries = std::move(entries);
  return p;
}

// Two entries differ only in case, and the earlier one in the list wins, hence "2". The wanted
// name is normalised as well, so a leading backslash and backslash separators do not matter.
TEST(FindEntry, IgnoresCaseAndNormalisesTheWantedName) {
  const auto p = project_with({entry("Screen/other.json", "1"), entry("Screen/HALDORA-LIN-SCHEDULES.JSON", "2"),
                               entry("screen/haldora-lin-schedules.json", "3")});
  const hp::ProjectEntry* found = hp::find_entry(p.entries, hp::lin_schedules::kMemberName);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(text(found->content), "2");
  // Comparing addresses shows that the result points into the given list and is no copy. It is
  // valid only while that vector lives and is not resized.
  EXPECT_EQ(hp::find_entry(p.entries, "\\Screen\\Other.JSON"), &p.entries[0]);
  // The folder is part of the name; a bare file name does not match an entry inside a folder.
  EXPECT_EQ(hp::find_entry(p.entries, "other.json"), nullptr);
}

// Inner.xml is passed over because it lies in a folder, and notes.xml because its root element is
// a different one. Zed.xml then wins over Alpha.xml, since the archive order counts and not the
// alphabet.
TEST(FindConfigEntry, FirstTopLevelConfigurationInListOrder) {
  const std::string config = "<?xml version=\"1.0\"?><KOLVENCONFIG/>";
  const auto read = hp::read_archive(archive_of({{"Folder/Inner.xml", config},
                                                 {"notes.xml", "<notes/>"},
                                                 {"Zed.xml", config},
                                                 {"Alpha.xml", config}}));
  ASSERT_TRUE(read);
  // The project gets a name of its own because the pointer found below refers to its entries.
  const auto p = project_with(*read);
  const hp::ProjectEntry* found = hp::find_config_entry(p);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Zed.xml");
  EXPECT_EQ(hp::find_config_entry(project_with({entry("Folder/Inner.xml", config)})), nullptr);
}

}  // namespace
