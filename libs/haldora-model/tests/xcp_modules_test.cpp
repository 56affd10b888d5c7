/*
 * Checks the steps used when a project's modules are rebuilt: exchanging generated commands,
 * finding and storing entries, reading module XML, comparing setups, and clearing out identifiers,
 * databases and signal references. The functions are called directly on small hand-made lists,
 * without a file or a codec. Several of them change the list they are given in place, so the tests
 * look at the list afterwards, and after a refusal it must be unchanged. Others walk through a
 * range with the caller's iterator, which lets a repeated call go on from where the last one
 * stopped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/project/xcp.hpp"

namespace {

namespace hp = haldora_model::project;
namespace xcp = haldora_model::project::xcp;
using fenwyr_files::xml_net::ModuleDaqList;
using fenwyr_files::xml_net::ModuleXml;
using hp::EcuCommand;

EcuCommand command(std::string name, std::uint32_t id = 0x100) {
  EcuCommand c;
  c.name = std::move(name);
  c.can_id = id;
  c.data = {1, 2, 3};
  return c;
}

hp::ProjectEntry entry(std::string name, std::vector<std::uint8_t> content = {}, std::uint64_t index = 0) {
  hp::ProjectEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.archive_index = index;
  return e;
}

std::vector<std::string> names(const std::vector<EcuCommand>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return out;
}

TEST(ReplaceGeneratedCommands, RemovesTheOldAndAppendsTheNew) {
  const EcuCommand x = command("X"), y = command("Y"), c1 = command("C1"), c2 = command("C2");
  EcuCommand c3 = command("C3");
  c3.uid = 7;
  c3.next_output_id = 9;
  c3.is_child = true;
  EcuCommand c1_renumbered = c1;  // block identifiers and chaining are not identity
  c1_renumbered.uid = 44;
  c1_renumbered.next_output_id = 45;
  c1_renumbered.is_child = true;
  // The generated commands stand between the user's own, so the test also shows that X and Y keep
  // their order and that the new command goes to the end.
  std::vector<EcuCommand> list{x, c1_renumbered, y, c2};
  const std::vector<EcuCommand> old_commands{c1, c2};
  ASSERT_TRUE(xcp::replace_generated_commands(list, old_commands, std::vector<EcuCommand>{c3}));
  EXPECT_EQ(names(list), (std::vector<std::string>{"X", "Y", "C3"}));
  // C3 was given uid 7 and next_output_id 9. Both are set back to 0 when it is added, while
  // `is_child` is kept.
  EXPECT_EQ(list[2].uid, 0);
  EXPECT_EQ(list[2].next_output_id, 0);
  EXPECT_TRUE(list[2].is_child);
}

TEST(ReplaceGeneratedCommands, CountsThatDifferAreRefused) {
  const EcuCommand c1 = command("C1");
  EcuCommand c1_other_data = c1;
  c1_other_data.data = {9};
  struct Case {
    const char* what;
    std::vector<EcuCommand> list;
    std::vector<EcuCommand> old_commands;
  };
  // A command must occur in the list exactly as often as among the old ones. The cases count 2
  // against 1, 0 against 1, 1 against 2, and 0 against 1 again, because a command with other data
  // no longer counts as the same.
  const std::vector<Case> cases = {
      {"a loaded duplicate", {c1, c1}, {c1}},
      {"deleted by the user", {}, {c1}},
      {"one of two deleted", {c1}, {c1, c1}},
      {"edited", {c1_other_data}, {c1}},
  };
  for (const Case& c : cases) {
    auto list = c.list;
    const auto r = xcp::replace_generated_commands(list, c.old_commands, std::vector<EcuCommand>{command("N")});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), xcp::kCommandsEdited) << c.what;
    // The counts have to be checked before anything is removed, or a refusal would leave the list
    // half changed.
    EXPECT_EQ(list, c.list) << c.what;
  }
}

TEST(SameCommand, EveryOtherFieldCounts) {
  const EcuCommand a = command("A");
  // Each function changes one field, so a field left out of the comparison fails under its own
  // index.
  const std::vector<void (*)(EcuCommand&)> changes = {
      [](EcuCommand& c) { c.name += "x"; },        [](EcuCommand& c) { c.data.push_back(0); },
      [](EcuCommand& c) { c.period = 5; },         [](EcuCommand& c) { c.rx_ident = 5; },
      [](EcuCommand& c) { c.attempts = 2; },       [](EcuCommand& c) { c.brs = true; },
      [](EcuCommand& c) { c.log_tx = true; },      [](EcuCommand& c) { c.can_msg_type = 1; },
      [](EcuCommand& c) { c.protocol_type = 2; },  [](EcuCommand& c) { c.dlc = 8; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EcuCommand b = a;
    changes[i](b);
    EXPECT_FALSE(xcp::same_command(a, b)) << i;
  }
}

TEST(FindEntry, NormalisedLowerCaseName) {
  const std::vector<hp::ProjectEntry> entries{entry("keys\\ZEZ.xml"), entry("dir/zezaridad_can0.xml")};
  // The name asked for is normalised first: the leading backslash goes, the others become '/', and
  // the letters become lower case, giving "dir/zezaridad_can0.xml".
  EXPECT_EQ(hp::find_entry(entries, "\\DIR\\ZezAridad_CAN0.XML"), &entries[1]);
  // A stored backslash is not a separator for the stored name.
  EXPECT_EQ(hp::find_entry(entries, "keys/zez.xml"), nullptr);
  EXPECT_EQ(hp::find_entry(entries, "missing.xml"), nullptr);
}

TEST(FindModuleEntry, StoresOrReplacesAnEntry) {
  hp::Project project;
  xcp::find_module_entry(project, "\\ZezAridad_can0.xml", {1});
  ASSERT_EQ(project.entries.size(), 1u);
  // The leading backslash is dropped, but the letters keep their case in the stored name.
  EXPECT_EQ(project.entries[0].name, "ZezAridad_can0.xml");
  EXPECT_EQ(project.entries[0].archive_index, 0u);

  project.entries = {entry("a", {1}, 0), entry("b", {2}, 5), entry("c", {3}, hp::kNeverStored)};
  project.entries[1].has_stored_time = 1;
  project.entries[0].has_stored_time = 1;
  xcp::find_module_entry(project, "new.xml", {4});
  ASSERT_EQ(project.entries.size(), 4u);
  // The new index is one above the highest real one, 5 + 1 = 6. `kNeverStored` is a marker and is
  // left out of that search.
  EXPECT_EQ(project.entries[3].archive_index, 6u);
  xcp::find_module_entry(project, "B", {2});  // same bytes: the stored time stays
  EXPECT_EQ(project.entries[1].has_stored_time, 1);
  // Other bytes replace the content and clear the stored time, as it no longer belongs to them.
  // The entry keeps its own spelling "a" and its place, and no second entry appears.
  xcp::find_module_entry(project, "A", {9});
  EXPECT_EQ(project.entries[0].content, (std::vector<std::uint8_t>{9}));
  EXPECT_EQ(project.entries[0].has_stored_time, 0);
  EXPECT_EQ(project.entries[0].name, "a");
  EXPECT_EQ(project.entries.size(), 4u);
}

TEST(ModuleEntries, TopLevelModulesByBusAndNumber) {
  ModuleXml m;
  m.can_bus = 1;
  const std::string text = fenwyr_files::xml_net::write_module_xml(m).value();
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  hp::Project project;
  // The four module entries hold the same XML, so the order found below can only come from their
  // names: can0_module5, then can1, which has no module number, then can1_module2. The one inside
  // "dir/" is not at the top level and is left out.
  project.entries = {entry("zezaridad_can1_module2.xml", bytes), entry("dir/zezaridad_can0.xml", bytes),
                     entry("other.txt"), entry("zezaridad_can1.xml", bytes), entry("zezaridad_can0_module5.xml", bytes)};
  const auto found = xcp::module_entries(project);
  ASSERT_EQ(found.size(), 3u);
  // The results are pointers into `project.entries`, so they hold only while that vector is not
  // resized.
  EXPECT_EQ(found[0], &project.entries[4]);
  EXPECT_EQ(found[1], &project.entries[3]);
  EXPECT_EQ(found[2], &project.entries[0]);

  auto it = found.cbegin();
  // The first entry bears the given name, compared without regard to case, and is skipped; the
  // next one is returned.
  EXPECT_EQ(xcp::next_not_named(it, found.cend(), "ZEZARIDAD_CAN0_MODULE5.XML"), &project.entries[3]);

  const auto parsed = xcp::parse_module_entries(found);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ(xcp::modules_of_kind(*parsed, 1).size(), 3u);
  EXPECT_TRUE(xcp::modules_of_kind(*parsed, 0).empty());

  // The XML breaks off after two characters. One unreadable entry fails the whole parse, although
  // the other two are still good.
  project.entries[3].content = {'<', 'x'};
  const auto broken = xcp::parse_module_entries(xcp::module_entries(project));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(xcp::rebuild_error(broken.error()).starts_with("A project module cannot be rebuilt: "));
  // The rebuild text puts its sentence in front of the parser's reason and does not replace it.
  EXPECT_GT(xcp::rebuild_error(broken.error()).size(), xcp::into_text(broken.error()).size());
}

TEST(SameSetup, NanNeverEquals) {
  ModuleXml a;
  a.polling_item_list.resize(1);
  ModuleXml b = a;
  EXPECT_TRUE(xcp::same_setup(a, b));
  b.polling_item_list[0].signal.maximum = 1.0;
  EXPECT_FALSE(xcp::same_setup(a, b));
  a.polling_item_list[0].signal.maximum = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal even to itself, so a setup holding one differs from the very same object. A
  // shortcut that compared addresses first would break this.
  EXPECT_FALSE(xcp::same_setup(a, a));
}

TEST(DaqIdents, FingerprintsAndUnclaimedIdentifiers) {
  ModuleXml m;
  m.config_ccpxcp.cro = 0x10;
  m.config_ccpxcp.dto = 0x11;
  ModuleDaqList d1, d2;
  d1.ident = 0x20;
  d2.ident = 0x11;
  m.config_ccpxcp.daq_list = {d1, d2};
  // 0x11 is both the `dto` and the second list's identifier, yet it appears once. The call below
  // looks at the lists alone, so 0x10 is missing from its result.
  EXPECT_EQ(xcp::id_fingerprint(m), (xcp::ModuleIds{0x10, 0x11, 0x20}));
  EXPECT_EQ(xcp::collect_item_ids(m.config_ccpxcp.daq_list), (xcp::ModuleIds{0x11, 0x20}));

  std::vector<std::uint32_t> idents{0x20, 0x5, 0x11, 0x20};
  // Removes the identifiers of the given lists unless the last argument also claims them. Both
  // 0x20 go, 0x11 stays because it is claimed, and 0x5 stays because it is in none of the lists.
  xcp::first_unclaimed_id(idents, m.config_ccpxcp.daq_list, xcp::ModuleIds{0x11});
  EXPECT_EQ(idents, (std::vector<std::uint32_t>{0x5, 0x11}));
  EXPECT_TRUE(xcp::contains_u32(idents, 0x5));
  EXPECT_FALSE(xcp::contains_u32(idents, 0x20));

  const xcp::ModuleIds set{3, 1};
  auto it = set.cbegin();
  // Each call returns the value at the iterator and moves it on. The set is ordered, so 1 comes
  // before 3, and at the end there is no value.
  EXPECT_EQ(xcp::found_value(it, set.cend()), 1u);
  EXPECT_EQ(xcp::found_value(it, set.cend()), 3u);
  EXPECT_EQ(xcp::found_value(it, set.cend()), std::nullopt);
}

TEST(ModuleDatabases, NamesRemovalAndReferences) {
  std::vector<hp::LibraryDbc> dbs(3);
  dbs[0].record.FileName = "MODULEXML_CAN0.DBC";
  dbs[0].record.FileNameSerialized = "s0";
  dbs[1].record.FileName = "c:\\x\\modulexml_can0.dbc";  // a path is another name
  dbs[2].record.FileName = "modulexml_can0.dbc";
  dbs[2].record.FileNameSerialized = "s2";
  const std::string name = "modulexml_can0.dbc";
  // File names are matched without regard to case, but the names returned are the serialized ones,
  // which the signal references use. They must be collected before the removal below, which drops
  // the records that hold them.
  const auto stored = xcp::module_database_names(dbs, name);
  EXPECT_EQ(stored, (std::vector<std::string>{"s0", "s2"}));
  xcp::remove_module_databases(dbs, name);
  ASSERT_EQ(dbs.size(), 1u);
  EXPECT_EQ(dbs[0].record.FileName, "c:\\x\\modulexml_can0.dbc");

  std::vector<hp::SignalRef> refs{{0, 0, 1, "S0", "a"}, {1, 0, 1, "s2", "b"}, {0, 1, 1, "s0", "c"}, {0, 0, 1, "t", "d"}};
  // "S0" and "s2" go, whatever their first value is. "c" stays because its second value is 1, not
  // the 0 asked for, and "d" because "t" is not among the names.
  EXPECT_EQ(xcp::remove_by_kind(refs, 0, stored), 2u);
  EXPECT_EQ(refs[0].signal_name, "c");
  EXPECT_EQ(refs[1].signal_name, "d");

  const std::span<const std::string> texts(stored);
  auto it = texts.begin();
  EXPECT_TRUE(xcp::any_name_in(it, texts.end(), "S2"));
  // Back to the front, so that the second search covers both names again.
  it = texts.begin();
  EXPECT_FALSE(xcp::any_name_in(it, texts.end(), "s1"));
  std::vector<dbc::model::DbcSignal> signals(1);
  signals[0].Name = "rpm";
  EXPECT_TRUE(xcp::name_in_entries("rpm", signals));
  // Signal names are compared exactly, unlike the database names above.
  EXPECT_FALSE(xcp::name_in_entries("RPM", signals));
}

// The refusal needs three things at once: a preserved configuration, at least one item in its
// list, and an edit. The steps add them one by one and finally take the items away again.
TEST(UnshownItems, OnlyAnEditedConfigurationIsRefused) {
  hp::Project project;
  EXPECT_EQ(hp::unshown_items_error(project), std::nullopt);
  project.preserved_configuration = hp::PreservedConfiguration{"<x/>", {"a", "b", "c"}};
  EXPECT_EQ(hp::unshown_items_error(project), std::nullopt);
  project.configuration_edited = 1;
  EXPECT_EQ(hp::unshown_items_error(project),
            "This configuration has 3 item(s) the editor cannot show, and saving or running it from the editor "
            "would drop them:\n  a\n  b\n  c\nReopen the file (or load the configuration from the logger again) "
            "and save, export or run it unchanged, or edit the XML by hand.");
  project.preserved_configuration->unshown_items.clear();
  EXPECT_EQ(hp::unshown_items_error(project), std::nullopt);
}

}  // namespace
