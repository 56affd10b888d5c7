// The empty docking area: a vanished selection goes back to the project,
// and a project whose configuration was not loaded says so.

#include <gtest/gtest.h>

#include "project/empty_dock.hpp"

namespace project_empty_dock_test {

namespace hp = haldora_model::project;
namespace be = haldora::bus_editor;

// CAN 1 stands first in the list and LIN 0 second, so index and list position differ for both
// buses. A lookup by position instead of by kind and index would give wrong answers in the
// selection cases.
hp::Project two_buses() {
  hp::Project project;
  hp::ProjectInterface can;
  can.kind = hp::InterfaceKind::Can;
  can.index = 1;
  can.databases.resize(2);
  project.interfaces.push_back(can);
  hp::ProjectInterface lin;
  lin.kind = hp::InterfaceKind::Lin;
  lin.index = 0;
  project.interfaces.push_back(lin);
  return project;
}

TEST(EmptyDock, SelectionResetOnlyWhenItsItemIsGone) {
  const std::uint8_t can = static_cast<std::uint8_t>(hp::InterfaceKind::Can);
  const std::uint8_t lin = static_cast<std::uint8_t>(hp::InterfaceKind::Lin);
  // A selection names its level, bus index, bus kind and module. CAN 1 has two databases, so
  // module 1 is the last one there and module 2 is one past the end. LIN 1 must be gone even
  // though CAN 1 and LIN 0 exist.
  const struct {
    const char* what;
    be::BusEditorSelection selection;
    bool kept;
  } cases[] = {
      {"a bus there", {be::kBusSelection, 1, can, 0}, true},
      {"a bus gone", {be::kBusSelection, 0, can, 0}, false},
      {"a bus of another kind", {be::kBusSelection, 1, lin, 0}, false},
      {"a module there", {be::kModuleSelection, 1, can, 1}, true},
      {"a module removed", {be::kModuleSelection, 1, can, 2}, false},
      {"a module of a bus gone", {be::kModuleSelection, 3, can, 0}, false},
      {"another item", {be::kOtherItem, 9, 0, 0}, true},
  };
  const hp::Project project = two_buses();
  for (const auto& c : cases) {
    const be::BusEditorSelection checked = haldora::project::checked_dock_selection(c.selection, project);
    // A kept selection must come back equal in every field; for a dropped one only the level
    // counts.
    if (c.kept) EXPECT_EQ(checked, c.selection) << c.what;
    else EXPECT_EQ(checked.level, be::kProjectItself) << c.what;
  }
}

TEST(EmptyDock, NoticeOnlyForAnUnloadedConfiguration) {
  hp::Project loaded_from_file = two_buses();
  // The preserved configuration is the only thing set apart from the new project. The notice needs
  // it together with a configuration that is not loaded; the schema flag then picks the longer or
  // the shorter text.
  loaded_from_file.preserved_configuration = hp::PreservedConfiguration{"<config/>", {}};
  const hp::Project made_new = two_buses();
  const std::string longer =
      "The logger configuration of this project was not loaded: ZovConfig.xsd was not found next to haldora.";
  const std::string shorter = "The logger configuration of this project was not loaded.";
  const struct {
    const char* what;
    bool loaded;
    const hp::Project* project;
    bool schema;
    std::optional<std::string> notice;
  } cases[] = {
      {"loaded", true, &loaded_from_file, false, std::nullopt},
      {"a new project", false, &made_new, false, std::nullopt},
      {"not loaded, no schema", false, &loaded_from_file, false, longer},
      {"not loaded, schema there", false, &loaded_from_file, true, shorter},
  };
  for (const auto& c : cases)
    EXPECT_EQ(haldora::project::not_loaded_notice(c.loaded, *c.project, c.schema), c.notice) << c.what;
}

}  // namespace project_empty_dock_test
