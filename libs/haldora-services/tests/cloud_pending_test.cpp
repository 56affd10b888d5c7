/*
 * Checks how the list of pending publications is read, written, stored and marked as applied,
 * along with the small helpers beside it. The parsing tests work on plain texts, with a golden
 * file and a Python script as independent references for dates and GUID byte order. The
 * PendingStore tests drive the process-wide store through a fresh file each and read that file
 * directly to see what was really saved. Because the store is shared by the whole process, each
 * test that sets a path clears it again at the end.
 */
#include "haldora_services/cloud_pending.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace cp = haldora_services::cloud_pending;
namespace fs = std::filesystem;
using cp::PendingKind;
using cp::PendingPublication;
using nlohmann::json;
using namespace std::chrono;

namespace {

// The last argument is the whole fraction in nanoseconds: 123000000 means .123 s. It is added
// after the conversion to UtcTime, so it is not cut to seconds.
cp::UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
  return cp::UtcTime{sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s}} + nanoseconds{ns};
}

fs::path golden_path() { return testkit::source_dir() / "libs/haldora-services/tests/data/cloud_pending_golden.json"; }

// Python's json.load and datetime.fromisoformat over written files, and
// uuid's bytes_le of GUID texts.
json python_reference(const std::vector<fs::path>& files, const std::vector<std::string>& uuids) {
  testkit::TempDir dir;
  // The script gets one JSON file naming the files to read and the GUID texts to convert, and
  // answers with JSON on its output.
  json task = {{"files", json::array()}, {"uuids", uuids}};
  for (const auto& f : files) task["files"].push_back(f.string());
  const auto file = dir.write("task.json", task.dump());
  const auto run =
      testkit::run_python(testkit::source_dir() / "libs/haldora-services/tests/pending_reference.py", {file.string()});
  // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
  // json. The script's output is shown on failure.
  EXPECT_EQ(run.status, 0) << run.output;
  return run.status == 0 ? json::parse(run.output) : json::object();
}

// [epoch seconds, microseconds] of an instant, as the reference prints it.
json micro(cp::UtcTime t) {
  // floor keeps the microseconds from going negative before 1970: a quarter of a second before the
  // epoch gives [-1, 750000].
  const auto s = floor<seconds>(t);
  return json::array({s.time_since_epoch().count(), duration_cast<microseconds>(t - s).count()});
}

TEST(PendingFile, GoldenFileReadsAndWritesBackByteForByte) {
  const auto golden = testkit::TempDir::read(golden_path());
  const auto list = cp::parse_pending_file(golden);
  // The first name needs escapes for a quote, a backslash, a newline, a tab and a control
  // character and holds a two-byte UTF-8 letter. The send times have fractions of a millisecond, a
  // microsecond and a nanosecond scale, so the written precision is tested at each step.
  const std::vector<PendingPublication> want = {
      {"fleet-logs", "TRUCK_SN1234567",
       PendingKind::config("Night \"shift\" \\ caf\xC3\xA9\n\t\x01", "{00112233-4455-6677-8899-AABBCCDDEEFF}"),
       at(2026, 12, 17, 8, 30, 0, 123000000), at(2026, 12, 17, 9, 0, 0)},
      {"fleet-logs", "TRUCK_SN1234567", PendingKind::firmware("01.02.0345"), at(2026, 12, 17, 10, 0, 0, 1000),
       std::nullopt},
      {"other", "BUS_SN7654321", PendingKind::firmware("2.7.1"), at(2026, 12, 17, 11, 0, 0, 1), std::nullopt},
  };
  EXPECT_EQ(list, want);
  // Pins member order, indentation and escaping too, which comparing the parsed lists alone would
  // not notice.
  EXPECT_EQ(cp::pending_file_text(list), golden);

  // Every date of the written file reads the same in Python.
  testkit::TempDir dir;
  const auto written = dir.path() / "CloudPending.json";
  ASSERT_TRUE(cp::write_file_atomically(written, cp::pending_file_text(list)).has_value());
  const auto ref = python_reference({written}, {});
  ASSERT_EQ(ref["files"].size(), 1u);
  ASSERT_EQ(ref["files"][0].size(), want.size());
  // row[0] belongs to sent_at and row[1] to applied_at, which is null for an entry not applied.
  // The single nanosecond of the third entry becomes 0 microseconds in micro, so this comparison
  // cannot see it; the byte comparison above does.
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& row = ref["files"][0][i];
    EXPECT_EQ(json::array({row[0][0], row[0][1]}), micro(want[i].sent_at)) << i;
    EXPECT_EQ(row[0][2], 0);
    if (want[i].applied_at) {
      EXPECT_EQ(json::array({row[1][0], row[1][1]}), micro(*want[i].applied_at)) << i;
    } else {
      EXPECT_TRUE(row[1].is_null()) << i;
    }
  }
}

TEST(PendingFile, EmptyListAndNonListTexts) {
  EXPECT_EQ(cp::pending_file_text({}), "{\n  \"sent\": []\n}");
  // Broken JSON and valid JSON of the wrong shape both give an empty list instead of an exception.
  for (const char* text : {"", "not json", "[]", "{}", "{\"sent\": {}}", "{\"sent\": null}", "{\"sent\": [}"}) {
    EXPECT_TRUE(cp::parse_pending_file(text).empty()) << text;
  }
}

TEST(PendingFile, ElementsThatAreNotWholeEntriesAreDropped) {
  const json good = {{"bucket", "b"},       {"folder", "F"}, {"kind", "config"},
                     {"name", "n"},         {"guid", "g"},   {"sent_at", "2026-12-17T08:30:00Z"},
                     {"applied_at", nullptr}};
  // Works on a copy, so each case differs from the good element in one member only.
  auto with = [&](const char* member, json value) {
    json e = good;
    e[member] = std::move(value);
    return e;
  };
  auto without = [&](const char* member) {
    json e = good;
    e.erase(member);
    return e;
  };
  struct Case {
    json element;
    bool kept;
  };
  // A wrong type counts like a missing member, and "kind" must match in letter case: "Config" is
  // dropped.
  const Case cases[] = {
      {good, true},
      {json(5), false},
      {without("kind"), false},
      {with("kind", "Config"), false},
      {with("kind", 1), false},
      {without("guid"), false},
      {with("guid", nullptr), false},
      {without("name"), false},
      {without("bucket"), false},
      {with("folder", 3), false},
      {without("sent_at"), false},
      {with("sent_at", "yesterday"), false},
      {with("sent_at", 1797492600), false},
      // "applied_at" that does not read is simply absent.
      {with("applied_at", "soon"), true},
      {with("applied_at", 5), true},
      {without("applied_at"), true},
      // A firmware entry needs no "guid".
      {[&] { json e = with("kind", "firmware"); e.erase("guid"); return e; }(), true},
  };
  for (const auto& c : cases) {
    // The good element comes second, so a count of 1 shows that the bad one was dropped alone and
    // reading went on after it.
    const json doc = {{"sent", json::array({c.element, good})}};
    const auto list = cp::parse_pending_file(doc.dump());
    EXPECT_EQ(list.size(), c.kept ? 2u : 1u) << c.element.dump();
    if (!list.empty()) {
      // Holds in both outcomes: the first entry is either the kept case, whose applied time is
      // null, missing or unreadable, or the good element with null.
      EXPECT_FALSE(list.front().applied_at.has_value()) << c.element.dump();
    }
  }
}

// 10:30:00.250+02:00 is the instant 08:30:00.250 UTC. The other date uses a space instead of "T"
// and a small "z", and both are accepted.
TEST(PendingFile, OffsetsAreReadAsUtcAndWrittenBackWithZeroOffset) {
  const std::string text = R"({"sent":[{"applied_at":"2026-12-17T10:30:00.250+02:00","bucket":" b ","folder":"F",
    "guid":"ignored","kind":"firmware","name":"1.2.3","sent_at":"2026-12-17 08:00:00z"}]})";
  const auto list = cp::parse_pending_file(text);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bucket, " b ");  // not trimmed on reading
  EXPECT_EQ(list[0].applied_at, at(2026, 12, 17, 8, 30, 0, 250000000));
  // A firmware entry does not take over the "guid" of its element, which is why an empty one is
  // written below.
  EXPECT_EQ(list[0].kind, PendingKind::firmware("1.2.3"));
  const auto written = cp::pending_file_text(list);
  EXPECT_NE(written.find("\"applied_at\": \"2026-12-17T08:30:00.250+00:00\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"sent_at\": \"2026-12-17T08:00:00+00:00\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"guid\": \"\""), std::string::npos) << written;
  EXPECT_EQ(cp::parse_pending_file(written), list);
}

TEST(SameGuid, TableAgainstPythonsByteOrder) {
  const std::string g = "00112233-4455-6677-8899-aabbccddeeff";
  // Python's bytes_le reverses the bytes of the first three groups and leaves the rest: 00112233
  // becomes 33221100, 4455 becomes 5544, 6677 becomes 7766.
  const auto ref = python_reference({}, {g, "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"});
  ASSERT_EQ(ref["bytes_le"].size(), 2u);
  const std::string swapped = ref["bytes_le"][0];
  const std::string swapped2 = ref["bytes_le"][1];
  // A fixed value here keeps a mistake in the script from being carried unnoticed into the table.
  EXPECT_EQ(swapped, "33221100554477668899aabbccddeeff");
  struct Case {
    std::string found, expected;
    bool same;
  };
  // The expected text must have exactly 32 hex digits, while the found text may have more, of
  // which the last 32 count. That is why a prefix does no harm but one extra digit at the end
  // shifts everything and fails. With ".zvc.bak" only ".bak" is dropped, and the c of ".zvc"
  // remains as such an extra digit.
  const Case cases[] = {
      {g, g, true},
      {"{00112233-4455-6677-8899-AABBCCDDEEFF}", g, true},
      {"00112233445566778899AABBCCDDEEFF", "{" + g + "}", true},
      {swapped, g, true},
      {g, swapped, true},
      {swapped2, "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90", true},
      {"config_" + g, g, true},  // the c and f of the prefix are digits too
      {"config_" + swapped, g, true},
      {"config_" + g + ".zvc", g, true},  // last extension dropped
      {"config_" + std::string("00112233445566778899AABBCCDDEEFF.ZVC"), g, true},
      {"config_" + g + ".zvc.bak", g, false},
      {"", g, false},
      {g, "", false},
      {g, g.substr(1), false},                // 31 digits
      {"0" + g, "0" + g, false},              // 33 digits
      {g.substr(1), g.substr(1) + "0", false},
      {g + "0", g, false},                    // ends with another digit
      {"00112233-4455-6677-8899-aabbccddeefe", g, false},
      {"ä00112233-4455-6677-8899-aabbccddeeffü", g, true},
  };
  for (const auto& c : cases) EXPECT_EQ(cp::same_guid(c.found, c.expected), c.same) << c.found << " / " << c.expected;
}

// Sixteen bytes 0 to 15 show that no group is reversed, that no dashes or braces are added and
// that small values keep their leading zero.
TEST(GuidText, UpperCaseDigitsInStoredOrder) {
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(cp::guid_text(b), "000102030405060708090A0B0C0D0E0F");
  b.fill(0xAB);
  // 0xF0 at the end shows that the high half of a byte is printed first and a zero low half is not
  // lost.
  b[15] = 0xF0;
  EXPECT_EQ(cp::guid_text(b), "ABABABABABABABABABABABABABABABF0");
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  testkit::TempDir dir;
  const auto target = dir.write("CloudPending.json", "old");
  ASSERT_TRUE(cp::write_file_atomically(target, "new").has_value());
  EXPECT_EQ(testkit::TempDir::read(target), "new");
  // One entry in the folder means only the target is left; a forgotten temporary file would make
  // it two.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // Parent folders are not created by this function: a missing one gives an error with a text.
  const auto missing = cp::write_file_atomically(dir.path() / "no/such/folder/x.json", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());
  // Renaming over a folder fails: the temporary file is removed again.
  fs::create_directory(dir.path() / "sub");
  fs::create_directory(dir.path() / "sub/taken");
  // The inner folder makes "taken" non-empty, so a rename cannot replace it.
  fs::create_directory(dir.path() / "sub/taken/inner");
  EXPECT_FALSE(cp::write_file_atomically(dir.path() / "sub/taken", "x").has_value());
  // Only direct children of "sub" are counted, so "taken" is the one expected entry.
  entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "sub")) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The process-wide store on a fresh file for each test.
class PendingStore : public ::testing::Test {
 protected:
  void SetUp() override { cp::set_pending_file_path(file_); }
  // Lets go of this test's file, so that the next test does not start with its path or its list.
  void TearDown() override { cp::set_pending_file_path(std::nullopt); }
  std::string file_text() const { return testkit::TempDir::read(file_); }
  // Reads the file past the store, which shows what was saved rather than what is held in memory.
  std::vector<PendingPublication> on_disk() const { return cp::parse_pending_file(file_text()); }

  // Must be declared before file_, whose initializer uses it; members are built in declaration
  // order.
  testkit::TempDir dir_;
  // The two folders do not exist at first, so a test that writes the file by hand has to create
  // them.
  fs::path file_ = dir_.path() / "data" / "folder" / "CloudPending.json";
};

TEST_F(PendingStore, NoFileThenTheFirstRecordCreatesFolderAndFile) {
  EXPECT_EQ(cp::pending_file_path(), file_);
  EXPECT_TRUE(cp::pending_for_target("b", "F").empty());
  // Asking for entries must not create the file; only recording does.
  EXPECT_FALSE(fs::exists(file_));
  // Taken from the clock at full precision. If writing cut digits off sent_at, the value read back
  // could fall before this one.
  const auto before = system_clock::now();
  cp::record_publication("b", "F", PendingKind::config("c", "g"));
  const auto list = on_disk();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bucket, "b");
  EXPECT_EQ(list[0].kind, PendingKind::config("c", "g"));
  EXPECT_GE(list[0].sent_at, before);
  EXPECT_FALSE(list[0].applied_at.has_value());
  EXPECT_EQ(cp::pending_for_target("b", "F"), list);
}

TEST_F(PendingStore, ReplacementByKindTrimmedBucketAndExactFolder) {
  cp::record_publication("b", "F", PendingKind::config("one", "g1"));
  cp::record_publication("b", "F", PendingKind::firmware("1.0"));
  cp::record_publication("b", "G", PendingKind::config("other folder", "g"));
  cp::record_publication("c", "F", PendingKind::config("other bucket", "g"));
  // Applied or not, the configuration of b/F is replaced; its firmware stays.
  cp::LoggerStatus status;
  status.config_guid = "g1";
  cp::mark_applied("b", "F", status);  // "g1" is no GUID: nothing marked
  // The bucket is trimmed before comparing, so this hits the entry of "b" and is stored as "b"
  // too.
  cp::record_publication("  b\t", "F", PendingKind::config("two", "g2"));
  const auto rows = cp::pending_for_target(" b ", "F");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, PendingKind::config("two", "g2"));
  EXPECT_EQ(rows[1].kind, PendingKind::firmware("1.0"));
  EXPECT_EQ(rows[0].bucket, "b");
  // Folder and bucket are compared with their letter case: neither "f" nor "B" finds anything.
  EXPECT_TRUE(cp::pending_for_target("b", "f").empty());
  EXPECT_TRUE(cp::pending_for_target("B", "F").empty());
  EXPECT_EQ(cp::pending_for_target("b", "G").size(), 1u);
  EXPECT_EQ(cp::pending_for_target("c", "F").size(), 1u);
  // Five publications were recorded and one replaced another, which leaves four.
  EXPECT_EQ(on_disk().size(), 4u);
}

TEST_F(PendingStore, ConfigurationRowsFirstWhateverTheFileOrder) {
  fs::create_directories(file_.parent_path());
  const std::vector<PendingPublication> list = {
      {"b", "F", PendingKind::firmware("2"), at(2026, 1, 1, 0, 0, 0), std::nullopt},
      {"b", "F", PendingKind::config("c1", "g"), at(2026, 1, 2, 0, 0, 0), std::nullopt},
      {"b", "F", PendingKind::firmware("3"), at(2026, 1, 3, 0, 0, 0), std::nullopt},
      {"b", "F", PendingKind::config("c2", "g"), at(2026, 1, 4, 0, 0, 0), std::nullopt},
  };
  ASSERT_TRUE(cp::write_file_atomically(file_, cp::pending_file_text(list)).has_value());
  // Setting the path again drops any list the store already holds, so it reads the file just
  // written.
  cp::set_pending_file_path(file_);
  const auto rows = cp::pending_for_target("b", "F");
  ASSERT_EQ(rows.size(), 4u);
  // Rows are grouped by kind but keep the file order within each kind: list[1] and list[3], then
  // list[0] and list[2].
  EXPECT_EQ(rows[0], list[1]);
  EXPECT_EQ(rows[1], list[3]);
  EXPECT_EQ(rows[2], list[0]);
  EXPECT_EQ(rows[3], list[2]);
}

TEST_F(PendingStore, DroppedElementsAreGoneAtTheNextSave) {
  fs::create_directories(file_.parent_path());
  // The first element has an unknown kind, the second no sent_at; only the third is a whole entry.
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // store reads it.
  std::ofstream(file_) << R"({"sent":[{"kind":"other","name":"x","bucket":"b","folder":"F","sent_at":"2026-01-01T00:00:00Z"},
    {"kind":"config","name":"x","bucket":"b","folder":"F"},
    {"kind":"firmware","name":"1","bucket":"b","folder":"F","sent_at":"2026-01-01T00:00:00Z","applied_at":null}]})";
  cp::set_pending_file_path(file_);
  EXPECT_EQ(cp::pending_for_target("b", "F").size(), 1u);
  cp::record_publication("b", "G", PendingKind::firmware("2"));
  const auto list = on_disk();
  // The surviving firmware entry plus the new one: a save writes the list as it was read, without
  // the dropped elements.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, PendingKind::firmware("1"));
  // The text was valid JSON, so losing single elements does not count as a file that cannot be
  // read.
  EXPECT_FALSE(fs::exists(file_.string() + ".bad"));
}

TEST_F(PendingStore, AFileThatDoesNotParseIsKeptAsBad) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "{\"sent\": [ half written";
  cp::set_pending_file_path(file_);
  EXPECT_TRUE(cp::pending_for_target("b", "F").empty());
  // The first save would overwrite the unreadable text, so its copy has to be made by then.
  cp::record_publication("b", "F", PendingKind::firmware("1"));
  EXPECT_EQ(testkit::TempDir::read(file_.string() + ".bad"), "{\"sent\": [ half written");
  EXPECT_EQ(on_disk().size(), 1u);
  // Kept once: later saves leave the kept copy alone.
  std::ofstream(file_.string() + ".bad") << "kept";
  cp::record_publication("b", "F", PendingKind::firmware("2"));
  EXPECT_EQ(testkit::TempDir::read(file_.string() + ".bad"), "kept");
}

TEST_F(PendingStore, MarkingAppliedByGuidAndVersionNumbers) {
  cp::record_publication("b", "F", PendingKind::config("c", "{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  cp::record_publication("b", "F", PendingKind::firmware("v01.02.0345"));
  cp::record_publication("b", "G", PendingKind::firmware("1.2.345"));
  // Keeps the send times, configuration first, for comparison with the applied times below.
  const auto sent = cp::pending_for_target("b", "F");
  ASSERT_EQ(sent.size(), 2u);

  // A status that reports nothing matches nothing.
  cp::LoggerStatus none;
  EXPECT_EQ(cp::mark_applied("b", "F", none), 0u);
  cp::LoggerStatus other;
  other.config_guid = "ffeeddcc-4455-6677-8899-aabbccddeeff";
  // "1.2" is the start of 01.02.0345 but not the same version, and the GUID above differs in its
  // first group.
  other.firmware_version = "1.2";
  EXPECT_EQ(cp::mark_applied("b", "F", other), 0u);
  cp::LoggerStatus no_digits;
  // A version text without digits must not match, just as a missing one does not.
  no_digits.firmware_version = "unknown";
  EXPECT_EQ(cp::mark_applied("b", "F", no_digits), 0u);
  EXPECT_FALSE(fs::exists(file_.string() + ".bad"));

  // A report time before sent_at gives sent_at; both kinds, stored order of
  // the GUID's first groups, versions compared as numbers.
  cp::LoggerStatus status;
  // The GUID has its first three groups byte-reversed and sits inside a file name. "FW 1.2.345"
  // equals "v01.02.0345" because the numbers 1, 2 and 345 agree once prefixes and leading zeros
  // are ignored.
  status.config_guid = "config_33221100554477668899AABBCCDDEEFF.zvc";
  status.firmware_version = "FW 1.2.345";
  status.reported_at = at(2020, 1, 1, 0, 0, 0);
  EXPECT_EQ(cp::mark_applied(" b ", "F", status), 2u);
  auto rows = cp::pending_for_target("b", "F");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].applied_at, sent[0].sent_at);
  EXPECT_EQ(rows[1].applied_at, sent[1].sent_at);
  // Marking changes the entries in place, so the file keeps the order in which they were recorded.
  EXPECT_EQ(on_disk(), (std::vector<PendingPublication>{rows[0], rows[1], cp::pending_for_target("b", "G")[0]}));
  // The entry in folder G has the same version but stays pending, since the report was for F.
  EXPECT_FALSE(cp::pending_for_target("b", "G")[0].applied_at.has_value());

  // Applied entries are not marked again.
  status.reported_at = at(2100, 1, 1, 0, 0, 0);
  // The later report matches both entries again, but they already have an applied time, so the
  // count is 0.
  EXPECT_EQ(cp::mark_applied("b", "F", status), 0u);
  // A later report time is taken as it is.
  EXPECT_EQ(cp::mark_applied("b", "G", status), 1u);
  EXPECT_EQ(cp::pending_for_target("b", "G")[0].applied_at, at(2100, 1, 1, 0, 0, 0));
}

// Each of the 4 times 25 calls uses its own folder name, so nothing is replaced. An update lost
// between threads would leave fewer than 100 entries.
TEST_F(PendingStore, ConcurrentRecordsLeaveAFileWithEveryEntry) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        std::string folder = "F";
        folder += std::to_string(t);
        folder += '_';
        folder += std::to_string(i);
        cp::record_publication("b", std::move(folder), PendingKind::firmware("1"));
        (void)cp::pending_for_target("b", "F0_0");
      }
    });
  }
  // Every thread must have finished before the file is read, and destroying a joinable std::thread
  // would end the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(on_disk().size(), static_cast<std::size_t>(kThreads * kEach));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file_.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  // An independent parser confirms that the file is whole and not a mixture of two saves.
  const auto ref = python_reference({file_}, {});
  EXPECT_EQ(ref["files"][0].size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(PendingStoreWithoutFolder, TheListLivesInMemoryOnly) {
  testkit::TempDir dir;
  cp::set_pending_file_path(std::nullopt);
  EXPECT_FALSE(cp::pending_file_path().has_value());
  // Without a path the entry is kept in memory and can still be found.
  cp::record_publication("b", "F", PendingKind::firmware("1"));
  EXPECT_EQ(cp::pending_for_target("b", "F").size(), 1u);
  // Setting a path drops the list held before.
  cp::set_pending_file_path(dir.path() / "CloudPending.json");
  EXPECT_TRUE(cp::pending_for_target("b", "F").empty());
  cp::set_pending_file_path(std::nullopt);
}

TEST(BusDatabaseNames, SortedOnceAndOfTheRightKind) {
  // The first number of a link is 1 for LIN and 0 otherwise, the second is the bus. "powertrain"
  // is there twice on the same bus to show that it is listed once.
  const std::vector<cp::DatabaseLink> links = {
      {0, 1, "powertrain"}, {0, 1, "body"}, {0, 1, "powertrain"}, {1, 1, "lin_doors"},
      {0, 2, "chassis"},    {1, 0, "lin_seats"}, {0, 1, "Zeta"},
  };
  struct Case {
    bool lin;
    std::uint8_t bus;
    std::vector<std::string> names;
  };
  // Names are sorted with capitals first, so "Zeta" precedes "body". Bus 0 has a name for LIN
  // only, so asking for it without LIN gives an empty list.
  const Case cases[] = {
      {false, 1, {"Zeta", "body", "powertrain"}},
      {true, 1, {"lin_doors"}},
      {false, 2, {"chassis"}},
      {true, 0, {"lin_seats"}},
      {false, 0, {}},
      {true, 3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cp::bus_database_names(links, c.lin, c.bus), c.names) << c.lin << int(c.bus);
  EXPECT_TRUE(cp::bus_database_names({}, false, 1).empty());
}

TEST(LocateOriginalFile, KnownMissingAndBlankPaths) {
  testkit::TempDir dir;
  const auto file = dir.write("body.dbc", "12345");
  const auto found = cp::locate_original_file(file.string());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->size, 5u);
  EXPECT_EQ(found->modified, fs::last_write_time(file));
  // A path of blanks only is treated as unknown, while a path with text that leads nowhere is
  // named in the message.
  const std::pair<std::string, std::string> failures[] = {
      {"", "its original file is not known"},
      {"  ", "its original file is not known"},
      {" \t\n", "its original file is not known"},
      {(dir.path() / "gone.dbc").string(), (dir.path() / "gone.dbc").string() + " is not on this PC any more"},
      // The path is used exactly as given, not trimmed.
      {" " + file.string(), " " + file.string() + " is not on this PC any more"},
  };
  for (const auto& [path, text] : failures) {
    const auto got = cp::locate_original_file(path);
    ASSERT_FALSE(got.has_value()) << path;
    EXPECT_EQ(got.error(), text);
  }
}

TEST(PanicMessage, TextsOfCaughtFailures) {
  auto caught = [](auto&& thrower) {
    try {
      thrower();
    } catch (...) {
      // The exception is passed on while the handler is still running, because
      // std::current_exception gives null outside of one.
      return haldora_services::panic_message(std::current_exception());
    }
    // A text no case expects, so a callable that fails to throw makes its comparison fail.
    return std::string("nothing thrown");
  };
  EXPECT_EQ(caught([] { throw std::runtime_error("disk full"); }), "disk full");
  EXPECT_EQ(caught([] { throw std::string("owned text"); }), "owned text");
  // A thrown literal arrives as const char*, a different type from the std::string above, and
  // needs its own handling.
  EXPECT_EQ(caught([] { throw "borrowed text"; }), "borrowed text");
  EXPECT_EQ(caught([] { throw 42; }), "unknown error");
  // A failure whose text is empty carries no text either.
  EXPECT_EQ(caught([] { throw std::runtime_error(""); }), "unknown error");
  EXPECT_EQ(caught([] { throw std::string(); }), "unknown error");
  // Rethrowing a null exception_ptr is undefined, so null must be answered without trying.
  EXPECT_EQ(haldora_services::panic_message(nullptr), "unknown error");
}

}  // namespace
