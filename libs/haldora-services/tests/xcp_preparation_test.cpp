/*
 * Tests apply_xcp_preparation, which carries the result of an XCP editing job into a project that
 * may have been edited meanwhile, and same_file_path. Most tests build a project with
 * live_project(), hand it to prepare(), which copies it and edits one copy as the job would, then
 * change either side and apply. The result holds true when the change went in, false when there
 * was nothing to do, or an error text. Tests that expect an error or false also compare a
 * picture() taken just before the call with one taken after it, to show that the live project was
 * not touched.
 */
#include "haldora_services/xcp/preparation.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbc/model.hpp"
#include "fenwyr_files/dbc_modes.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/database.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/entry_store.hpp"
#include "haldora_model/project/xcp.hpp"

namespace {

namespace hp = haldora_model::project;
using haldora_services::xcp::apply_xcp_preparation;
using haldora_services::xcp::same_file_path;
using haldora_services::xcp::XcpPreparation;
using hp::Project;
using Bytes = std::vector<std::uint8_t>;

// Compared as a whole string with the returned error, so the wording, spaces and full stops have
// to match exactly.
const std::string kChanged = "The project changed while XCP was being prepared. Reopen the editor and try again.";

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The stored-time flag starts at 1 so that a test can see whether an entry was rewritten: a
// replaced entry ends up with 0.
hp::ProjectEntry entry(std::string name, std::string_view content, std::uint64_t index) {
  hp::ProjectEntry e;
  e.name = std::move(name);
  e.content = bytes(content);
  e.archive_index = index;
  e.has_stored_time = 1;
  return e;
}

// The serialized name serves as a marker for the content. Two databases may share a file name, as
// the two generated ones do, and the marker still tells them apart in database_names().
hp::LibraryDbc database(std::string file_name, std::string serialized) {
  hp::LibraryDbc db{fenwyr_files::dbc_modes::new_database(), std::nullopt};
  db.record.FileName = std::move(file_name);
  db.record.FileNameSerialized = std::move(serialized);
  return db;
}

// The reference points into p.interfaces, so adding or erasing an interface can invalidate it;
// callers look the bus up again for each access. A missing interface throws, as does one whose
// settings hold another alternative than BusSettings, and either ends the test as a failure.
haldora_model::buses::BusSettings& bus(Project& p, hp::InterfaceKind kind, std::uint8_t index) {
  for (auto& i : p.interfaces) {
    if (i.kind == kind && i.index == index) return std::get<haldora_model::buses::BusSettings>(i.settings);
  }
  throw std::logic_error("no such interface");
}

haldora_model::buses::BusSettings& can(Project& p, std::uint8_t index) { return bus(p, hp::InterfaceKind::Can, index); }

// A project with a module on CAN 1, its generated database stored in other
// letter case between two others, an A2L entry and one reference channel.
Project live_project() {
  // Both injected sources return fixed values, a default time and bytes of 0x11, so nothing in the
  // project depends on the clock or on randomness and each case starts from the same state.
  Project p = hp::new_project(hp::ProjectSources{[] { return hp::LocalDateTime{}; },
                                                 [](std::span<std::uint8_t> out) { std::ranges::fill(out, 0x11); }});
  hp::add_standard_interfaces(p);
  p.name = "Bench";
  p.source_file = std::filesystem::path("C:\\projects\\bench.zpf");
  p.entries = {entry("zezaridad_can0.xml", "<bus0/>", 0), entry("ZezAridad_CAN1.xml", "<old/>", 1),
               entry("notes.txt", "n", 2)};
  p.dbc_databases = {database("other.dbc", "a"), database("ModuleXml_Can1.dbc", "old generated"),
                     database("last.dbc", "b"), database("modulexml_can0.dbc", "bus 0")};
  grobuf::records::A2lEntry a2l;
  a2l.FileName = "ecu.a2l";
  a2l.Module = grobuf::records::A2lModule{};
  a2l.Module->Name = "ECU";
  // The second measurement stays at its defaults. The A2L edit cases rename it or change its
  // limit, while the first one carries the conversion.
  a2l.Module->Measurements.resize(2);
  a2l.Module->Measurements[0].Name = "Speed";
  // Held by shared_ptr, so copying the project copies only the pointer: the live project and both
  // copies in a preparation refer to this one object. A case that wrote through the pointer would
  // change all of them at once and no difference would show.
  auto method = std::make_shared<grobuf::records::CompuMethod>();
  method->Name = "Lin";
  method->Content = grobuf::records::CompuLinear{0.5, 0.0};
  a2l.Module->Measurements[0].CompuMethod = method;
  p.a2l_files.push_back({a2l, std::nullopt});
  p.signal_refs = {{0, 1, 0x123, "ModuleXml_Can1.dbc", "Speed"}};
  return p;
}

// The editor's job: the module on CAN 1 rewritten, its bus retimed, two
// generated databases and new reference channels.
XcpPreparation prepare(const Project& live, std::string module_name = "zezaridad_can1.xml") {
  // Both copies start equal to the live project. Only `prepared` is edited below; the other stays
  // as the state at the start of the job, against which later edits of the live project show up.
  XcpPreparation prep{live, live, std::move(module_name), true, 1};
  Project& p = prep.prepared;
  // One refusal case removes CAN 1 from the live project before this runs. Without the bus added
  // back here, can(p, 1) would throw, and the test would never reach the check for a missing live
  // bus.
  const bool has_bus = std::ranges::any_of(
      p.interfaces, [](const auto& i) { return i.kind == hp::InterfaceKind::Can && i.index == 1; });
  if (!has_bus) hp::push_interface(p, hp::InterfaceKind::Can, 1);
  // Differs from the 500000 that CAN 0 is expected to keep, so a change applied to the wrong bus
  // or not applied at all is noticed.
  can(p, 1).bit_rate = 250000;
  can(p, 1).daq_idents = {0x710};
  hp::put_entry(p, prep.module_entry_name, bytes("<new/>"));
  // The name is in lower case while the stored one is "ModuleXml_Can1.dbc", so the removal has to
  // ignore case. It follows the bus, not the module: a module entry named for a second module on
  // CAN 1 still replaces the same databases.
  hp::xcp::remove_module_databases(p.dbc_databases, "modulexml_can1.dbc");
  p.dbc_databases.push_back(database("modulexml_can1.dbc", "new 1"));
  p.dbc_databases.push_back(database("modulexml_can1.dbc", "new 2"));
  p.signal_refs = {{0, 1, 0x701, "modulexml_can1.dbc", "Speed"}, {0, 1, 0x702, "modulexml_can1.dbc", "Rpm"}};
  // Nothing else of the prepared project may arrive.
  p.name = "prepared";
  // The apply tests check that neither this warning nor the changed name reaches the live project.
  p.open_warnings = {"from the job"};
  return prep;
}

// Every part of a project the apply step could touch, and the ones it must
// leave alone, in comparable form.
struct Picture {
  std::string name;
  std::optional<std::filesystem::path> source_file;
  std::array<std::uint8_t, 16> uuid;
  std::vector<hp::ProjectInterface> interfaces;
  std::vector<Bytes> databases;
  std::vector<Bytes> a2l;
  std::vector<hp::SignalRef> refs;
  std::vector<hp::ProjectEntry> entries;
  std::vector<std::string> warnings;
  std::uint8_t edited;
  bool operator==(const Picture&) const = default;
};

// The initialisers follow the member order of Picture; the two empty lists are filled below.
// Databases and A2L entries are taken as stored bytes, which compares content instead of shared
// pointers and keeps 0.0 and -0.0 apart.
Picture picture(const Project& p) {
  Picture out{p.name, p.source_file, p.uuid, p.interfaces, {}, {}, p.signal_refs, p.entries, p.open_warnings,
              p.configuration_edited};
  for (const auto& db : p.dbc_databases) out.databases.push_back(haldora_services::xcp::stored_bytes(db));
  for (const auto& a : p.a2l_files) out.a2l.push_back(haldora_services::xcp::stored_bytes(a));
  return out;
}

std::vector<std::string> database_names(const Project& p) {
  std::vector<std::string> out;
  for (const auto& db : p.dbc_databases) out.push_back(db.record.FileName + ":" + db.record.FileNameSerialized);
  return out;
}

TEST(XcpPreparation, AppliesTheChangeInPlace) {
  Project live = live_project();
  // Taken before the call, so that a bus removed and appended again, or added twice, would show in
  // the count or in the position checked below.
  const auto positions = live.interfaces.size();
  auto result = apply_xcp_preparation(prepare(live), live);
  // Has to stop the test on an error, because the next line reads the value, which an error result
  // does not have.
  ASSERT_TRUE(result.has_value()) << result.error();
  // The dereference matters: the result itself converts to true whenever it holds a value, even if
  // that value is false for "nothing to do".
  EXPECT_TRUE(*result);

  // The Can interface is replaced where it stood.
  ASSERT_EQ(live.interfaces.size(), positions);
  EXPECT_EQ(live.interfaces[1].kind, hp::InterfaceKind::Can);
  EXPECT_EQ(live.interfaces[1].index, 1);
  EXPECT_EQ(can(live, 1).bit_rate, 250000u);
  EXPECT_EQ(can(live, 1).daq_idents, std::vector<std::uint32_t>{0x710});
  EXPECT_EQ(can(live, 0).bit_rate, 500000u);

  // The module entry keeps its stored name and drops its stored time.
  ASSERT_EQ(live.entries.size(), 3u);
  EXPECT_EQ(live.entries[1].name, "ZezAridad_CAN1.xml");
  EXPECT_EQ(live.entries[1].content, bytes("<new/>"));
  EXPECT_EQ(live.entries[1].has_stored_time, 0);
  EXPECT_EQ(live.entries[1].archive_index, 1u);

  // The old generated database (other letter case) goes; both new ones come
  // last; the others keep their order, another bus's generated one included.
  EXPECT_THAT(database_names(live),
              testing::ElementsAre("other.dbc:a", "last.dbc:b", "modulexml_can0.dbc:bus 0",
                                   "modulexml_can1.dbc:new 1", "modulexml_can1.dbc:new 2"));
  ASSERT_EQ(live.signal_refs.size(), 2u);
  EXPECT_EQ(live.signal_refs[1].signal_name, "Rpm");
  EXPECT_EQ(live.configuration_edited, 1);
  EXPECT_EQ(live.name, "Bench");
  EXPECT_TRUE(live.open_warnings.empty());
}

// Compares the exact spelling, so callers must write the name as live_project() stored it. The
// pointer is valid only until the database list changes.
hp::LibraryDbc* find_database(Project& p, std::string_view file_name) {
  for (auto& db : p.dbc_databases) {
    if (db.record.FileName == file_name) return &db;
  }
  return nullptr;
}

// One edit made while the job ran, and whether the apply still goes ahead;
// when it does, `survived` tells whether the edit is still there.
TEST(XcpPreparation, EditsMadeWhileTheJobRan) {
  using Check = std::function<bool(Project&)>;
  struct Case {
    const char* label;
    std::function<void(Project&)> edit;
    Check survived;  // null: the apply is refused
  };
  // An empty std::function tests as false, which is how the loop below recognises a case that must
  // be refused.
  const Check refused;
  // The cases mark out what counts as a conflict. Any interface setting does, even on another bus,
  // and so does the content of another bus's module entry. Of the databases only those generated
  // for the module's own bus count, in any letter case. A module file inside a folder, other
  // entries, other databases and warnings may change freely and must survive the apply.
  const Case cases[] = {
      {"nothing", [](Project&) {}, [](Project&) { return true; }},
      {"name", [](Project& p) { p.name = "Bench 2"; }, refused},
      {"path", [](Project& p) { p.source_file = "C:\\projects\\other.zpf"; }, refused},
      {"path dropped", [](Project& p) { p.source_file.reset(); }, refused},
      {"slashed path", [](Project& p) { p.source_file = "C:/projects//bench.zpf"; },
       [](Project& p) { return p.source_file == std::filesystem::path("C:/projects//bench.zpf"); }},
      {"path in other case", [](Project& p) { p.source_file = "C:\\Projects\\bench.zpf"; }, refused},
      {"UUID", [](Project& p) { p.uuid[15] ^= 1; }, refused},
      {"setting of another interface", [](Project& p) { can(p, 3).silent_mode = 1; }, refused},
      {"setting of the module's bus", [](Project& p) { can(p, 1).bit_rate = 125000; }, refused},
      {"interface added", [](Project& p) { hp::push_interface(p, hp::InterfaceKind::Can, 4); }, refused},
      {"module entry content", [](Project& p) { p.entries[0].content = bytes("<edited/>"); }, refused},
      {"module entry added", [](Project& p) { p.entries.push_back(entry("zezaridad_can2.xml", "<m/>", 9)); },
       refused},
      {"reference channel added", [](Project& p) { p.signal_refs.push_back({1, 0, 3, "lin.ldf", "S"}); }, refused},
      {"reference channel removed", [](Project& p) { p.signal_refs.clear(); }, refused},
      {"A2L entry edited", [](Project& p) { p.a2l_files[0].record.Module->Measurements[1].Name = "Rpm"; }, refused},
      {"A2L limit made -0", [](Project& p) { p.a2l_files[0].record.Module->Measurements[1].MaxValue = -0.0; },
       refused},
      {"A2L conversion replaced by an equal copy",
       [](Project& p) {
         // Only the pointer changes here, not what it points to. The apply must go ahead, so the
         // comparison has to look at the content behind the pointer and not at its address.
         auto& item = p.a2l_files[0].record.Module->Measurements[0];
         item.CompuMethod = std::make_shared<grobuf::records::CompuMethod>(*item.CompuMethod);
       },
       [](Project& p) { return p.a2l_files[0].record.Module->Measurements[0].CompuMethod != nullptr; }},
      {"A2L entry added", [](Project& p) { p.a2l_files.push_back(p.a2l_files[0]); }, refused},
      {"generated database in capitals added",
       [](Project& p) { p.dbc_databases.push_back(database("MODULEXML_CAN1.DBC", "user's")); }, refused},
      {"generated database edited",
       [](Project& p) { find_database(p, "ModuleXml_Can1.dbc")->record.FileNameSerialized = "x"; }, refused},
      {"another bus's generated database edited",
       [](Project& p) { find_database(p, "modulexml_can0.dbc")->record.FileNameSerialized = "x"; },
       [](Project& p) { return find_database(p, "modulexml_can0.dbc")->record.FileNameSerialized == "x"; }},
      {"other database added", [](Project& p) { p.dbc_databases.push_back(database("extra.dbc", "c")); },
       [](Project& p) { return find_database(p, "extra.dbc") != nullptr; }},
      {"other entry edited", [](Project& p) { p.entries[2].content = bytes("changed notes"); },
       [](Project& p) { return p.entries[2].content == bytes("changed notes"); }},
      {"module entry in a folder added",
       [](Project& p) { p.entries.push_back(entry("old/zezaridad_can1.xml", "<m/>", 9)); },
       [](Project& p) { return p.entries.size() == 4 && p.entries[3].content == bytes("<m/>"); }},
      {"warnings", [](Project& p) { p.open_warnings.push_back("kept"); },
       [](Project& p) { return p.open_warnings == std::vector<std::string>{"kept"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Project live = live_project();
    // The preparation has to be made before the edit. In the other order its copies would contain
    // the edit and there would be no conflict to find.
    XcpPreparation prep = prepare(live);
    c.edit(live);
    // Taken after the edit, so a refusal must leave the user's edit in place and not roll the
    // project back to its state before the job.
    const Picture before = picture(live);
    const auto result = apply_xcp_preparation(std::move(prep), live);
    if (!c.survived) {
      EXPECT_EQ(result, std::unexpected(kChanged));
      EXPECT_EQ(picture(live), before);
      continue;
    }
    ASSERT_EQ(result, true);
    EXPECT_EQ(can(live, 1).bit_rate, 250000u);
    // Index 1 still holds the module entry, because the edits that survive add entries only at the
    // end.
    EXPECT_EQ(live.entries[1].content, bytes("<new/>"));
    EXPECT_TRUE(c.survived(live));
  }
}

// An A2L entry read from an archive keeps the object it was read from, here
// with a member this program does not read. Its stored bytes come from that
// object too, so a change there is a change of the entry, down to the sign
// of a zero.
TEST(XcpPreparation, KeptA2lObjects) {
  namespace gc = grobuf::codec;
  // Builds the object from the record first, then adds one extra member at the end. Since the
  // record itself is the same for each value of `unread`, a difference between two results can
  // only come from the kept object.
  const auto kept_entry = [](double unread) {
    Project p = live_project();
    auto& a2l = p.a2l_files[0];
    gc::GroValue object = grobuf::records::write_a2l_file(a2l.record, nullptr);
    object.get<gc::Object>()->members.push_back({0x5EED, gc::Double{unread}});
    a2l.kept = std::move(object);
    return p;
  };
  struct Case {
    const char* label;
    std::function<void(Project&)> edit;
    bool applied;
  };
  // The base value is 0.0, and 0.0 == -0.0 holds for doubles, so the -0 case is caught only by
  // comparing stored bytes. That case reaches the member through back(), which relies on
  // kept_entry() adding it last.
  const Case cases[] = {
      {"untouched", [](Project&) {}, true},
      {"read again into an equal object", [&](Project& p) { p.a2l_files[0].kept = *kept_entry(0.0).a2l_files[0].kept; },
       true},
      {"unread member made -0",
       [](Project& p) { p.a2l_files[0].kept->get<gc::Object>()->members.back().value = gc::Double{-0.0}; }, false},
      {"unread member changed", [&](Project& p) { p.a2l_files[0].kept = *kept_entry(1.0).a2l_files[0].kept; }, false},
      {"kept object dropped", [](Project& p) { p.a2l_files[0].kept.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Project live = kept_entry(0.0);
    XcpPreparation prep = prepare(live);
    c.edit(live);
    const Picture before = picture(live);
    const auto result = apply_xcp_preparation(std::move(prep), live);
    if (c.applied) {
      EXPECT_EQ(result, true);
      continue;
    }
    EXPECT_EQ(result, std::unexpected(kChanged));
    EXPECT_EQ(picture(live), before);
  }
}

TEST(XcpPreparation, NothingToChange) {
  Project live = live_project();
  // With a change to apply, this same state is refused, as the first case of the next test shows.
  // Getting false here instead of that error means has_changes is looked at before the check for
  // preserved items.
  live.preserved_configuration = hp::PreservedConfiguration{"<cfg/>", {"a block", "another"}};
  live.configuration_edited = 1;
  XcpPreparation prep = prepare(live);
  prep.has_changes = false;
  const Picture before = picture(live);
  EXPECT_EQ(apply_xcp_preparation(std::move(prep), live), false);
  EXPECT_EQ(picture(live), before);
}

TEST(XcpPreparation, RefusalsLeaveTheProjectAsItWas) {
  struct Case {
    const char* label;
    std::function<void(Project&)> project;  // before the job starts
    std::function<void(XcpPreparation&)> job;
    std::string error;
  };
  // Each case breaks one precondition and expects its own message. The first lists two preserved
  // items, hence "2 item(s)" and two indented lines. The missing-module case renames the entry
  // asked for after prepare() has stored it, so the prepared project has nothing under the new
  // name.
  const Case cases[] = {
      {"edited with items the editor cannot show",
       [](Project& p) {
         p.preserved_configuration = hp::PreservedConfiguration{"<cfg/>", {"a block", "another"}};
         p.configuration_edited = 1;
       },
       [](XcpPreparation&) {},
       "This configuration has 2 item(s) the editor cannot show, and saving or running it from the editor would "
       "drop them:\n  a block\n  another\nReopen the file (or load the configuration from the logger again) and "
       "save, export or run it unchanged, or edit the XML by hand."},
      {"prepared bus gone", [](Project&) {},
       [](XcpPreparation& j) {
         std::erase_if(j.prepared.interfaces, [](const auto& i) { return i.kind == hp::InterfaceKind::Can && i.index == 1; });
       },
       "The prepared CAN bus no longer exists."},
      {"prepared bus is another kind", [](Project&) {},
       [](XcpPreparation& j) {
         // The index stays 1 and only the kind changes, so a lookup by index alone would still
         // find this interface; kind and index must both match.
         for (auto& i : j.prepared.interfaces) {
           if (i.kind == hp::InterfaceKind::Can && i.index == 1) i.kind = hp::InterfaceKind::CANFD;
         }
       },
       "The prepared CAN bus no longer exists."},
      {"prepared module missing", [](Project&) {},
       [](XcpPreparation& j) { j.module_entry_name = "zezaridad_can1_module2.xml"; },
       "The prepared module is missing."},
      {"live bus gone",
       [](Project& p) {
         // prepare() adds CAN 1 back to its edited copy, so the prepared bus exists and only the
         // live one is missing. That is why the message lacks the word "prepared".
         std::erase_if(p.interfaces, [](const auto& i) { return i.kind == hp::InterfaceKind::Can && i.index == 1; });
       },
       [](XcpPreparation&) {}, "The CAN bus no longer exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Project live = live_project();
    // Runs before prepare(), so both copies contain this change and the live project does not look
    // edited since the job began. Otherwise the message about a changed project could hide the one
    // under test.
    c.project(live);
    XcpPreparation prep = prepare(live);
    // Alters only the preparation; the live project still equals the state the job started from.
    c.job(prep);
    const Picture before = picture(live);
    EXPECT_EQ(apply_xcp_preparation(std::move(prep), live), std::unexpected(c.error));
    EXPECT_EQ(picture(live), before);
  }
}

TEST(XcpPreparation, ModuleEntryFoundByAnyWritingOfItsName) {
  struct Case {
    const char* stored;
    const char* asked;
  };
  // Between them the pairs differ in letter case, in slash direction and in a leading separator.
  // Folders still count as part of the name: "Modules\" matches "modules/", whereas a file in
  // another folder is a different entry.
  const Case cases[] = {
      {"\\ZezAridad_CAN1.xml", "zezaridad_can1.xml"},
      {"/ZEZARIDAD_CAN1.XML", "zezaridad_can1.xml"},
      {"Modules\\ZezAridad_CAN1.xml", "modules/zezaridad_can1.xml"},
      {"modules/zezaridad_can1.xml", "\\Modules\\ZezAridad_Can1.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Project live = live_project();
    // Set before prepare(), so the odd spelling is part of the starting state and not an edit made
    // during the job.
    live.entries[1].name = c.stored;
    XcpPreparation prep = prepare(live, c.asked);
    ASSERT_EQ(apply_xcp_preparation(std::move(prep), live), true);
    // Still three entries: the stored one was found and replaced. A failed match would have
    // appended a fourth and left the old content at index 1.
    ASSERT_EQ(live.entries.size(), 3u);
    EXPECT_EQ(live.entries[1].name, c.stored);
    EXPECT_EQ(live.entries[1].content, bytes("<new/>"));
    EXPECT_EQ(live.entries[1].has_stored_time, 0);
  }
}

TEST(XcpPreparation, NewModuleEntryIsAppended) {
  Project live = live_project();
  XcpPreparation prep = prepare(live, "\\ZezAridad_CAN1_module2.xml");
  ASSERT_EQ(apply_xcp_preparation(std::move(prep), live), true);
  ASSERT_EQ(live.entries.size(), 4u);
  // The leading backslash is dropped from a new name but its letter case is kept, unlike a
  // replaced entry, which keeps its stored name whole.
  EXPECT_EQ(live.entries[3].name, "ZezAridad_CAN1_module2.xml");
  EXPECT_EQ(live.entries[3].content, bytes("<new/>"));
  // The existing entries use 0, 1 and 2, so the appended one gets the next index, 3.
  EXPECT_EQ(live.entries[3].archive_index, 3u);
  EXPECT_EQ(live.entries[1].content, bytes("<old/>"));
}

TEST(XcpPreparation, FilePathsCompareByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Slash direction, doubled separators and a trailing separator make no difference. Letter case
  // does, and so does a leading root, so "/p/a.zpf" is not "p/a.zpf". A path that merely begins
  // with all the components of the other, such as one with "\x" added, is also different.
  const Case cases[] = {
      {"C:\\p\\a.zpf", "C:/p/a.zpf", true},
      {"C:\\p\\\\a.zpf", "C:/p//a.zpf", true},
      {"C:\\p\\a.zpf\\", "C:\\p\\a.zpf", true},
      {"\\\\server\\share\\a.zpf", "//server/share/a.zpf", true},
      {"C:\\p\\a.zpf", "C:\\P\\a.zpf", false},
      {"C:\\p\\a.zpf", "C:\\p\\b.zpf", false},
      {"/p/a.zpf", "p/a.zpf", false},
      {"C:\\p\\a.zpf", "C:\\p\\a.zpf\\x", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file_path(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Asked in both orders, since a comparison that stops at the end of its first argument would
    // accept the longer path in one order only.
    EXPECT_EQ(same_file_path(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
