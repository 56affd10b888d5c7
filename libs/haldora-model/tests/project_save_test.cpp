/*
 * Saves projects as archives and as configuration files and checks the bytes, order, time stamps
 * and permissions of the result, and that a failed save changes neither the project nor the files.
 * Most archive tests begin with a project opened from fixture members, save it through a scripted
 * codec with a fixed clock and fixed random bytes, and look at the result from outside with a
 * Python script or by opening it again. Each save that builds a configuration takes one queued
 * build from the codec. The tests of archive_members look at the member list alone, before
 * anything is written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora_model/library.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "haldora_model/project/save.hpp"
#include "project_archive_fixture.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace archive_fixture;
namespace pd = haldora_model::project::periodic_drafts;
namespace ls = haldora_model::project::lin_schedules;
namespace fs = std::filesystem;

// Ties the length of the notice to this value at compile time, so an edit to its text stops the
// build here until the number is changed as well.
static_assert(hp::kMissingSchemaNotice.size() == 139);

hp::ProjectSources fixed_sources(std::uint8_t random = 0xAB) {
  // 13:14:16 is 47656 seconds after midnight. ZIP stamps hold seconds in steps of two, so the even
  // 16 comes back unchanged.
  return {[] { return hp::LocalDateTime{std::chrono::year{2024} / 2 / 29, 13 * 3600 + 14 * 60 + 16, 0}; },
          [random](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), random); }};
}

fs::path reference_script() { return testkit::source_dir() / "libs/haldora-model/tests/archive_reference.py"; }

std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
std::vector<std::uint8_t> unhex(const std::string& h) {
  std::vector<std::uint8_t> out;
  // Two digits make one byte: "4b" gives 75. A single digit left at the end is ignored, an empty
  // text gives an empty vector, and stoi throws where a pair does not begin with a hexadecimal
  // digit.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The archive is read by a separate Python script, so a mistake shared by this library's own ZIP
// reader and writer would not go unseen. If the output is not JSON, parse throws and the test
// fails.
nlohmann::json describe(const fs::path& archive) {
  const auto run = testkit::run_python(reference_script(), {"describe", archive.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  return nlohmann::json::parse(run.output);
}

// The hash comes from the system's tool, not from the library under test. The first 64 characters
// are the 256-bit hash in hexadecimal, and the file name behind them is cut off. If the tool
// cannot be started the result is empty and the comparison fails.
std::string sha256sum(const fs::path& file) {
  const std::string command = "/usr/bin/sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[128] = {};
  const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return std::string(buffer, n).substr(0, 64);
}

// The mask keeps the permission bits and drops the file type. A path that cannot be read gives 0,
// which differs from the 0600 the tests expect.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// The opening archive of the open tests' shape, smaller: configuration, one
// module, the DBC record with its foreign member, the reference members and
// a LIN draft.
std::vector<Member> saved_members() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  p.lin_schedule_draft_1 = hp::LinScheduleDraft{"Custom", {}};
  gr::TriggerReference t;
  t.Name = "T1";
  t.FileNameSerialized = "Engine.isf";
  t.CanID = 0x100;
  t.Type = gr::TriggerRefType::ByCANId;
  gr::DbcChannelReference dref{0x100, "rpm", 1, "Engine.isf"};
  // All three reference members are present, one of them empty, because a save adds those that are
  // missing. Leaving one out would make the saved archive differ from the original.
  return {
      {"Truck.xml", bytes(kConfig)},
      {"zezaridad_can0_module2.xml", module_bytes(uds_module(0, 250000))},
      {"Engine.isf", dbc_member(engine_database())},
      {"Screen/notes.txt", bytes("kept as it is")},
      {"Triggers.srl", array_member({gr::write_trigger_ref(t, nullptr)})},
      {"ReferenceDbcChannel.srl", array_member({gr::write_dbc_channel_ref(dref, nullptr)})},
      {"ReferenceLdfChannel.srl", array_member({})},
      {std::string(ls::kMemberName), bytes(ls::lin_schedules_json(p, kConfig).value())},
  };
}

// Each open gets a fresh codec with one load. The trigger has to be there under the name "T1" so
// that the stored reference in Triggers.srl finds its target.
std::shared_ptr<testkit::ScriptedCodec> codec_for_open() {
  auto codec = std::make_shared<testkit::ScriptedCodec>();
  codec->loads.push_back(testkit::ScriptedCodec::loader([](hp::Project& p) {
    hp::ProjectTrigger t;
    t.name = "T1";
    t.source = hp::trigger_source::CanMessage{};
    p.triggers.push_back(t);
  }));
  return codec;
}

hp::Project open_saved(const fs::path& path) {
  auto opened = hp::open_file(path, {std::nullopt, codec_for_open()});
  // gtest evaluates the streamed text on failure alone, so error() is not asked for when the open
  // succeeded. After a failure an empty project is returned and the calling test goes on to its
  // own checks.
  EXPECT_TRUE(opened) << opened.error().text();
  return opened ? std::move(*opened) : hp::Project{};
}

// What a reopened project must show again.
struct Summary {
  std::string name;
  std::vector<std::string> databases;
  std::vector<hp::SignalRef> signal_refs;
  std::vector<hp::ProjectTrigger> triggers;
  std::vector<std::string> warnings;
  std::optional<hp::LinScheduleDraft> lin;
  hb::BusSettings bus0;
  std::vector<std::string> stored;
  // The comparison covers each field, so one check of two summaries finds a difference in any of
  // them.
  friend bool operator==(const Summary&, const Summary&) = default;
};
Summary summary(hp::Project& p) {
  // The values are copied, so a summary taken before a save is not touched by what the save does
  // to the project.
  Summary s{p.name, {}, p.signal_refs, p.triggers, p.open_warnings, p.lin_schedule_draft_1, can_bus(p, 0),
            p.stored_database_members};
  for (const auto& d : p.dbc_databases) s.databases.push_back(d.record.FileNameSerialized);
  return s;
}

TEST(SaveArchive, UnchangedProjectKeepsEveryMemberAndReopensTheSame) {
  testkit::TempDir dir;
  const std::vector<Member> original = saved_members();
  const auto path = write_zpf(dir / "Truck.zpf", original);
  hp::Project p = open_saved(path);
  const Summary before = summary(p);

  testkit::ScriptedCodec codec;
  // The codec builds the same text the archive already holds, so the configuration counts as
  // unchanged and can keep its old time stamp.
  codec.builds.push_back(kConfig);
  ASSERT_TRUE(hp::save_project_archive(p, path, &codec, fixed_sources()));

  const auto d = describe(path);
  // In Python's zipfile, testzip returns None when the checksums of all members match.
  EXPECT_TRUE(d["testzip"].is_null());
  const auto& members = d["members"];
  // Every member but the draft keeps its place, bytes and stamp; the
  // module's decoding database follows them, and the drafts, written new by
  // every save, come last (so that the next save keeps this order).
  std::size_t at = 0;
  for (const Member& m : original) {
    if (m.name == ls::kMemberName) continue;
    ASSERT_LT(at, members.size());
    EXPECT_EQ(members[at]["name"], m.name);
    EXPECT_EQ(members[at]["content"], hex(m.content)) << m.name;
    EXPECT_EQ(members[at]["date_time"].get<std::vector<int>>(), (std::vector<int>{2021, 3, 4, 10, 20, 30})) << m.name;
    ++at;
  }
  const std::size_t kept = at;
  while (at < members.size() && members[at]["name"].get<std::string>().ends_with(".isf")) ++at;
  EXPECT_GT(at, kept) << "the module's decoding database is not written";
  ASSERT_LT(at, members.size());
  EXPECT_EQ(members[at]["name"], ls::kMemberName);
  // The draft is written new, so it carries the fixed clock's time and not the 2021 stamp of the
  // members that were kept.
  EXPECT_EQ(members[at]["date_time"].get<std::vector<int>>(), (std::vector<int>{2024, 2, 29, 13, 14, 16}));
  const auto draft = nlohmann::json::parse(text(unhex(members[at]["content"].get<std::string>())));
  const auto config_file = dir / "config.bin";
  write_file(config_file, unhex(members[0]["content"].get<std::string>()));
  // A draft names the configuration it belongs to by hash. The hash must fit the bytes in the
  // archive, so member 0, the configuration, is written to a file and hashed from there.
  EXPECT_EQ(draft["configuration_sha256"], sha256sum(config_file));
  for (std::size_t i = at + 1; i < members.size(); ++i) {
    EXPECT_TRUE(members[i]["name"].get<std::string>().starts_with("Screen/haldora-")) << members[i]["name"];
  }

  EXPECT_EQ(p.entries.size(), members.size());
  // After a save the entries describe the new archive, so their index has to follow the new order.
  for (std::size_t i = 0; i < p.entries.size(); ++i) EXPECT_EQ(p.entries[i].archive_index, i);
  EXPECT_EQ(p.source_file, path);
  hp::Project again = open_saved(path);
  Summary after = summary(again);
  // The reopened archive holds the module's decoding database as a member
  // too; the module found it in place.
  auto saved_names = p.stored_database_members;
  // Sorting both lists makes the order of the names irrelevant.
  std::sort(saved_names.begin(), saved_names.end());
  std::sort(after.stored.begin(), after.stored.end());
  EXPECT_EQ(after.stored, saved_names);
  // The stored names were compared just above and rightly differ from those before the save, as
  // the decoding database has joined them. Putting the old value back lets one comparison cover
  // the remaining fields.
  after.stored = before.stored;
  EXPECT_EQ(after, before);

  // Saved once more with nothing changed: the same members in the same
  // order, each with the same bytes.
  codec.builds.push_back(kConfig);
  ASSERT_TRUE(hp::save_project_archive(again, path, &codec, fixed_sources()));
  const auto twice = describe(path)["members"];
  ASSERT_EQ(twice.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(twice[i]["name"], members[i]["name"]) << i;
    EXPECT_EQ(twice[i]["content"], members[i]["content"]) << members[i]["name"];
  }
}

TEST(SaveArchive, CopyTakesTheTargetsNameAndOneNewIdentity) {
  testkit::TempDir dir;
  hp::Project p = open_saved(write_zpf(dir / "Truck.zpf", saved_members()));
  const auto uuid = p.uuid;
  testkit::ScriptedCodec codec;
  // One build for each of the two saves below.
  codec.builds = {std::string("<KOLVENCONFIG version=\"1\"><Name>Copy</Name></KOLVENCONFIG>"),
                  std::string("<KOLVENCONFIG version=\"1\"><Name>Copy</Name></KOLVENCONFIG>")};
  // The upper-case extension is accepted for an archive, and the project's name becomes the part
  // in front of it.
  const auto copy = dir / "Copy.ZPF";
  ASSERT_TRUE(hp::save_project_archive(p, copy, &codec, fixed_sources(0x11)));
  EXPECT_EQ(p.name, "Copy");
  EXPECT_NE(p.uuid, uuid);
  // The expected identity is made from sixteen bytes of 0x11, the same bytes the save's random
  // source supplies.
  EXPECT_EQ(p.uuid, hp::uuid_v4(std::array<std::uint8_t, 16>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                               0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
  ASSERT_FALSE(p.entries.empty());
  EXPECT_EQ(p.entries[0].name, "Copy.xml");  // the old configuration member's place
  // Counts the .xml members outside folders, leaving out the module. One is the right number:
  // Copy.xml has replaced Truck.xml and was not added beside it.
  EXPECT_EQ(std::count_if(p.entries.begin(), p.entries.end(),
                          [](const hp::ProjectEntry& e) { return e.name.ends_with(".xml") && e.name.find('/') == std::string::npos && e.name != "zezaridad_can0_module2.xml"; }),
            1);
  const auto renewed = p.uuid;
  // The target is now the project's own file, so this is an ordinary save. The identity stays,
  // although the random source would supply 0x22.
  ASSERT_TRUE(hp::save_project_archive(p, copy, &codec, fixed_sources(0x22)));
  EXPECT_EQ(p.uuid, renewed);
  EXPECT_EQ(mode_of(copy), 0600u);
}

TEST(SaveArchive, RefusalsLeaveTheProjectAndTheOldFile) {
  struct Case {
    const char* what;
    std::string target;
    bool with_codec;
    std::function<void(hp::Project&)> change;
    std::string expected;  // the whole text, or its start when it ends in '*'
  };
  dbc::model::DbcDatabase lower = engine_database("a.isf");
  dbc::model::DbcDatabase upper = engine_database("A.ISF");
  // Gives back a change that adds one database with the chosen stored name. That name becomes a
  // member name in the archive, so it must be a plain file name ending in .isf.
  const auto with_database = [](std::string serialized) {
    return [serialized](hp::Project& p) { p.dbc_databases.push_back({engine_database(serialized), std::nullopt}); };
  };
  // A codec is demanded when the project holds no configuration member to reuse. The read-only
  // test further down saves without a codec and gets as far as the disk, because it holds one.
  // "{dir}" marks where the temporary folder's path goes, which is not known until the case runs.
  const std::vector<Case> cases = {
      {"configuration target", "Copy.xml", true, nullptr, "Save failed: not a project file: {dir}/Copy.xml"},
      {"no codec, no configuration", "Old.zpf", false, [](hp::Project& p) { p.entries.clear(); },
       "Save failed: " + std::string(hp::kNeedsCodec) + std::string(hp::kMissingSchemaNotice)},
      {"codec fails", "Old.zpf", true, nullptr, "Save failed: configuration: boom"},
      {"database name climbs out", "Old.zpf", true, with_database("../x.isf"),
       "Save failed: unsafe entry name in project: ../x.isf"},
      {"database name in a folder", "Old.zpf", true, with_database("dir/x.isf"),
       "Save failed: unsafe entry name in project: dir/x.isf"},
      {"database name with a backslash", "Old.zpf", true, with_database("dir\\x.isf"),
       "Save failed: unsafe entry name in project: dir\\x.isf"},
      {"database name not .isf", "Old.zpf", true, with_database("x.dbc"),
       "Save failed: unsafe entry name in project: x.dbc"},
      {"names equal but for case", "Old.zpf", true,
       [=](hp::Project& p) {
         // Either database could be stored alone. Together they would give two members whose names
         // differ in case alone, which is refused as a duplicate, naming the second.
         p.dbc_databases.push_back({lower, std::nullopt});
         p.dbc_databases.push_back({upper, std::nullopt});
       },
       "Save failed: zip: Duplicate filename: A.ISF"},
      {"names equal but for case, member held", "Old.zpf", true,
       [=](hp::Project& p) {
         // Here a.isf is already a member and is known as a stored database. The first database
         // takes over that member, and the second still collides with it.
         p.entries.push_back({"a.isf", dbc_member(lower), 5, 0, 0, 0});
         p.stored_database_members = {"a.isf"};
         p.dbc_databases.push_back({lower, std::nullopt});
         p.dbc_databases.push_back({upper, std::nullopt});
       },
       "Save failed: zip: Duplicate filename: A.ISF"},
      {"target is a folder", "Busy.zpf", true, nullptr, "Save failed: I/O error: *"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    const std::vector<std::uint8_t> old_bytes = bytes("the old file");
    write_file(dir / "Old.zpf", old_bytes);
    fs::create_directory(dir / "Busy.zpf");
    // The file inside makes it certain that the folder cannot be replaced by the new archive, and
    // it is checked again after the attempt.
    write_file(dir / "Busy.zpf" / "inside", old_bytes);
    // The project is created with 0x33 and saved with 0x44. If a failed save had already given the
    // project a new identity, the comparison below would show it.
    hp::Project p = hp::new_project(fixed_sources(0x33));
    hp::add_standard_interfaces(p);
    p.name = "Before";
    p.entries.push_back({"Before.xml", bytes(kConfig), 0, 0, 0, 0});
    if (c.change) c.change(p);
    // The copy is taken after the case's own change, so it differs from p afterwards by nothing
    // but what the save did.
    const hp::Project untouched = p;
    testkit::ScriptedCodec codec;
    // Both branches are written out as std::expected, since the conditional operator needs one
    // type and finds none in common between a string and std::unexpected.
    codec.builds.push_back(c.what == std::string("codec fails") ? std::expected<std::string, std::string>(std::unexpected("boom"))
                                                                : std::expected<std::string, std::string>(kConfig));
    const auto saved =
        hp::save_project_archive(p, dir / c.target, c.with_codec ? &codec : nullptr, fixed_sources(0x44));
    ASSERT_FALSE(saved) << c.what;
    std::string expected = c.expected;
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
    if (expected.ends_with('*')) {
      EXPECT_TRUE(saved.error().starts_with(expected.substr(0, expected.size() - 1))) << c.what << ": " << saved.error();
    } else {
      EXPECT_EQ(saved.error(), expected) << c.what;
    }
    EXPECT_EQ(p.name, untouched.name) << c.what;
    EXPECT_EQ(p.uuid, untouched.uuid) << c.what;
    EXPECT_EQ(p.entries, untouched.entries) << c.what;
    EXPECT_EQ(p.source_file, untouched.source_file) << c.what;
    EXPECT_EQ(read_file(dir / "Old.zpf"), old_bytes) << c.what;
    EXPECT_EQ(read_file(dir / "Busy.zpf" / "inside"), old_bytes) << c.what;
    // Old.zpf and Busy.zpf are the two entries. A third would be a partly written file left behind
    // by the failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << c.what;
  }
}

TEST(SaveArchive, ReadOnlyFolderKeepsTheOldFile) {
  // Permission bits do not hold back the super-user, so the write would succeed and the test would
  // fail for no fault of the save.
  if (geteuid() == 0) GTEST_SKIP() << "the super-user writes into read-only folders";
  testkit::TempDir dir;
  const auto folder = dir / "locked";
  fs::create_directory(folder);
  write_file(folder / "Old.zpf", bytes("old"));
  // Read and execute without write: files in the folder can be found and read, but none can be
  // created, renamed or removed.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  hp::Project p = hp::new_project();
  p.entries.push_back({"Old.xml", bytes(kConfig), 0, 0, 0, 0});
  const auto saved = hp::save_project_archive(p, folder / "Old.zpf", nullptr);
  // The permissions go back before the first assertion. ASSERT_FALSE leaves the test when it
  // fails, and the temporary folder could then not be cleaned up.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Save failed: I/O error: ")) << saved.error();
  EXPECT_EQ(text(read_file(folder / "Old.zpf")), "old");
  // The target would have named the project "Old". The name is still the one a new project starts
  // with, so it is not set ahead of the write.
  EXPECT_EQ(p.name, "New Project");
}

TEST(ArchiveMembers, WhichExistingMembersStay) {
  hp::Project p = hp::new_project();
  p.name = "Truck";
  const std::vector<std::uint8_t> other_xml = bytes("<?xml version=\"1.0\"?><notes/>");
  // Truck.xml is the configuration and stays, while Second.xml and notes.xml, the other .xml files
  // outside folders, go. The same notes inside Screen/ stay. Foreign.isf stays because the project
  // does not count it among its stored databases.
  p.entries = {
      {"Truck.xml", bytes(kConfig), 0, 1, 0x5264, 0x52AF},
      {"Foreign.isf", bytes("not ours"), 1, 1, 0x5264, 0x52AF},
      {"Owned.isf", bytes("was ours"), 2, 1, 0x5264, 0x52AF},
      {"notes.xml", other_xml, 3, 1, 0x5264, 0x52AF},
      {"Screen/notes.xml", other_xml, 4, 1, 0x5264, 0x52AF},
      {std::string(pd::kMemberName), bytes("{}"), 5, 1, 0x5264, 0x52AF},
      {"Second.xml", bytes(kConfig), 6, 1, 0x5264, 0x52AF},
  };
  // The spelling differs in case from the member Owned.isf and still matches it. No database of
  // the project has that name now, so the member is dropped.
  p.stored_database_members = {"OWNED.isf"};
  // No newly built configuration is passed, so the configuration member is kept as it is.
  const auto members = hp::archive_members(p, std::nullopt);
  ASSERT_TRUE(members) << members.error().text();
  EXPECT_EQ(entry_names(*members),
            (std::vector<std::string>{"Truck.xml", "Foreign.isf", "Screen/notes.xml", std::string(pd::kMemberName),
                                      "Triggers.srl", "ReferenceDbcChannel.srl", "ReferenceLdfChannel.srl"}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*members)[i].has_stored_time, 1) << i;
  // The three reference members did not exist before. They are added at the end as empty arrays
  // and marked as not coming from a stored archive.
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_EQ((*members)[i].content, array_member({})) << i;
    EXPECT_EQ((*members)[i].archive_index, hp::kNeverStored) << i;
  }
}

// Removing the first of two stored references must not hand its members
// that this program does not know to the one that stays.
TEST(ArchiveMembers, ReferencesKeepTheirOwnStoredMembers) {
  gr::DbcChannelReference d1{0x100, "rpm", 0, "Engine.isf"}, d2{0x101, "speed", 0, "Engine.isf"};
  gr::TriggerReference t1, t2;
  t1.Name = "Start";
  t2.Name = "Stop";
  t2.CanID = 0x200;
  hp::Project p = hp::new_project();
  p.entries.push_back({"Truck.xml", bytes(kConfig), 0, 0, 0, 0});
  // Both were read from the file; the first has since been unlinked.
  p.dbc_channel_refs = {{d1, d2}, gc::GroValue(gc::Array{{with_foreign(gr::write_dbc_channel_ref(d1, nullptr), 1),
                                                            with_foreign(gr::write_dbc_channel_ref(d2, nullptr), 2)}})};
  // The signal "rpm" is gone and "speed" is left. In the stored array, "speed" is the second item
  // and carries the foreign value 2.
  p.signal_refs = {{0, 0, 0x101, "Engine.isf", "speed"}};
  p.trigger_refs = {{t2}, gc::GroValue(gc::Array{{with_foreign(gr::write_trigger_ref(t1, nullptr), 1),
                                                    with_foreign(gr::write_trigger_ref(t2, nullptr), 2)}})};
  const auto members = hp::archive_members(p, std::nullopt);
  ASSERT_TRUE(members) << members.error().text();
  for (const char* name : {"Triggers.srl", "ReferenceDbcChannel.srl"}) {
    const auto it = std::find_if(members->begin(), members->end(), [&](const auto& e) { return e.name == name; });
    ASSERT_NE(it, members->end()) << name;
    const auto value = gc::from_bytes(it->content);
    ASSERT_TRUE(value) << name;
    const auto* array = value->get<gc::Array>();
    // The items point into value, which has to live until the checks on them are done.
    ASSERT_TRUE(array && array->items.size() == 1) << name;
    const gc::GroValue* mark = foreign_member(array->items[0]);
    ASSERT_NE(mark, nullptr) << name;
    // A match by position would pair the first written item with the first stored one and give 1.
    // The value 2 shows that stored items are matched by what they refer to.
    EXPECT_EQ(*mark, gc::GroValue(gc::UInt32{2})) << name;
  }
  // A changed reference with no stored counterpart is written afresh.
  p.signal_refs[0].signal_name = "torque";
  const auto changed = hp::archive_members(p, std::nullopt);
  ASSERT_TRUE(changed);
  const auto it = std::find_if(changed->begin(), changed->end(),
                               [](const auto& e) { return e.name == "ReferenceDbcChannel.srl"; });
  ASSERT_NE(it, changed->end());
  const auto value = gc::from_bytes(it->content).value();
  EXPECT_EQ(foreign_member(value.get<gc::Array>()->items.at(0)), nullptr);
  EXPECT_EQ(gr::read_dbc_channel_ref(value.get<gc::Array>()->items.at(0)).value().SignalName, "torque");
}

// The reference members hold the project's references as they are now:
// a bus linked since the file was read is written, one unlinked is not,
// each reference once, LIN signals in their own member.
TEST(ArchiveMembers, ReferenceMembersHoldTheCurrentLinks) {
  hp::Project p = hp::new_project();
  p.entries.push_back({"Truck.xml", bytes(kConfig), 0, 0, 0, 0});
  // This reference stands in the stored array but not in signal_refs. The latter decides what is
  // written, so it must not show up again.
  const gr::DbcChannelReference unlinked{0x100, "rpm", 2, "Old.isf"};
  p.dbc_channel_refs = {{unlinked}, gc::GroValue(gc::Array{{gr::write_dbc_channel_ref(unlinked, nullptr)}})};
  // The first value sends a reference to the DBC member (0) or the LIN member (1), and the second
  // is the channel. The first two differ in channel and are both written, while the fourth repeats
  // the second. Three DBC lines therefore give two items.
  p.signal_refs = {{0, 0, 0x80000123u, "sample.isf", "EngineSpeed"},
                   {0, 1, 0x80000123u, "sample.isf", "EngineSpeed"},
                   {1, 0, 0x21, "body.isf", "Door"},
                   {0, 1, 0x80000123u, "sample.isf", "EngineSpeed"}};
  const auto members = hp::archive_members(p, std::nullopt);
  ASSERT_TRUE(members) << members.error().text();
  const auto array_of = [&](std::string_view name) {
    const auto it = std::find_if(members->begin(), members->end(), [&](const auto& e) { return e.name == name; });
    EXPECT_NE(it, members->end()) << name;
    // The decoded value is a temporary, so the array is copied out before it goes away. A missing
    // member is reported and gives an empty array, which keeps the lambda from reading past the
    // end.
    return it == members->end() ? gc::Array{} : *gc::from_bytes(it->content).value().get<gc::Array>();
  };
  const gc::Array dbc = array_of("ReferenceDbcChannel.srl");
  ASSERT_EQ(dbc.items.size(), 2u);
  EXPECT_EQ(gr::read_dbc_channel_ref(dbc.items[0]).value(),
            (gr::DbcChannelReference{0x80000123u, "EngineSpeed", 0, "sample.isf"}));
  EXPECT_EQ(gr::read_dbc_channel_ref(dbc.items[1]).value(),
            (gr::DbcChannelReference{0x80000123u, "EngineSpeed", 1, "sample.isf"}));
  const gc::Array ldf = array_of("ReferenceLdfChannel.srl");
  ASSERT_EQ(ldf.items.size(), 1u);
  EXPECT_EQ(gr::read_ldf_channel_ref(ldf.items[0]).value(), (gr::LdfChannelReference{0x21, "Door", 0, "body.isf"}));
}

TEST(ArchiveMembers, DatabasesReplaceTheirMembersAndKeepUnknownMembers) {
  testkit::TempDir dir;
  hp::Project p = open_saved(write_zpf(dir / "Truck.zpf", saved_members()));
  auto engine = std::find_if(p.dbc_databases.begin(), p.dbc_databases.end(),
                             [](const hp::LibraryDbc& d) { return d.record.FileNameSerialized == "Engine.isf"; });
  ASSERT_NE(engine, p.dbc_databases.end());
  // A single changed name makes the written content differ from the stored member, which is what
  // leads to a new member in the old place.
  engine->record.Messages[0].Name = "EngineData2";
  const auto members = hp::archive_members(p, std::nullopt);
  ASSERT_TRUE(members) << members.error().text();
  const auto at = std::find_if(members->begin(), members->end(), [](const auto& e) { return e.name == "Engine.isf"; });
  ASSERT_NE(at, members->end());
  // The members in order are Truck.xml (0), the module (1) and Engine.isf (2).
  EXPECT_EQ(at->archive_index, 2u);   // the old member's place
  EXPECT_EQ(at->has_stored_time, 0);  // new content, new stamp
  const auto value = gc::from_bytes(at->content).value();
  // The new content is written over the kept stored form, so the foreign member survives next to
  // the changed message name.
  ASSERT_NE(foreign_member(value), nullptr);
  EXPECT_EQ(gr::read_dbc_file(value).value().Messages.at(0).Name, "EngineData2");

  // Once the database leaves the project its member goes too.
  p.dbc_databases.erase(engine);
  const auto without = hp::archive_members(p, std::nullopt);
  ASSERT_TRUE(without);
  EXPECT_EQ(std::count_if(without->begin(), without->end(), [](const auto& e) { return e.name == "Engine.isf"; }), 0);
}

TEST(SaveConfigurationFile, WritesTheBuiltTextOwnerOnly) {
  testkit::TempDir dir;
  hp::Project p = hp::new_project(fixed_sources(0x55));
  hp::add_standard_interfaces(p);
  const auto uuid = p.uuid;
  p.configuration_edited = 1;

  // A configuration file can come from nowhere but the codec. Without one the save ends with the
  // notice alone, lacking the extra sentence that the archive save puts in front of it.
  const auto none = hp::save_configuration_file(p, dir / "Logger.xml", nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Save failed: " + std::string(hp::kMissingSchemaNotice));

  testkit::ScriptedCodec codec;
  // Used up in this order: the first save succeeds, the second is refused by the codec, and the
  // third gets a text but fails at the disk.
  codec.builds = {std::string("<KOLVENCONFIG/>"), std::unexpected(std::string("cannot build")), std::string("x")};
  ASSERT_TRUE(hp::save_configuration_file(p, dir / "Logger.xml", &codec, fixed_sources(0x66)));
  EXPECT_EQ(text(read_file(dir / "Logger.xml")), "<KOLVENCONFIG/>");
  EXPECT_EQ(mode_of(dir / "Logger.xml"), 0600u);
  EXPECT_EQ(p.name, "Logger");
  // The project had no source file, so saving under this path makes it a new one with its own
  // identity.
  EXPECT_NE(p.uuid, uuid);
  EXPECT_EQ(p.configuration_edited, 0);
  EXPECT_EQ(p.source_file, dir / "Logger.xml");
  EXPECT_EQ(codec.calls.at(0).operation, "build_configuration_xml");

  const auto failed = hp::save_configuration_file(p, dir / "Other.xml", &codec);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Save failed: cannot build");
  // A build that fails must not rename the project to "Other".
  EXPECT_EQ(p.name, "Logger");

  fs::create_directory(dir / "Busy.xml");
  write_file(dir / "Busy.xml" / "inside", bytes("old"));
  // The text is built here, so the failure comes from the target, a folder with a file in it. The
  // name stays "Logger" because it is not changed until the file is in place.
  const auto blocked = hp::save_configuration_file(p, dir / "Busy.xml", &codec);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Save failed: ")) << blocked.error();
  EXPECT_EQ(p.name, "Logger");
  EXPECT_EQ(text(read_file(dir / "Busy.xml" / "inside")), "old");
}

}  // namespace
