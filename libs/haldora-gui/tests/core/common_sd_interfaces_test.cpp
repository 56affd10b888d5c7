/*
 * Checks how mark_selected_can_interfaces carries the SD card's bus selection over to a project's
 * interface list. The tests build a list with the small helpers, let the function change it in
 * place and then read back the marks, the database slots and the Log All switch. The first test
 * covers a mixed list and a second call, the others a slot that is already empty and selections
 * that must leave the list as it was.
 */
#include "haldora/common/sd_interfaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "haldora_model/buses.hpp"

namespace haldora::common {
namespace {

using haldora_model::buses::InterfaceKind;
using haldora_model::project::ProjectInterface;

ProjectInterface interface(InterfaceKind kind, std::uint8_t index) {
  ProjectInterface out;
  out.kind = kind;
  out.index = index;
  return out;
}

// A slot counts as empty when its record exists but holds no database; a list without records
// gives 0.
std::size_t empty_slots(const ProjectInterface& interface) {
  return static_cast<std::size_t>(
      std::ranges::count_if(interface.databases, [](const auto& slot) { return !slot.database; }));
}

std::uint8_t log_all(const ProjectInterface& interface) {
  return std::get<haldora_model::buses::BusSettings>(interface.settings).log_all;
}

TEST(MarkSelectedCanInterfaces, PreparesEachSelectedBusOnce) {
  std::vector<ProjectInterface> interfaces = {
      interface(InterfaceKind::Lin, 0),  // not CAN, though index 0
      interface(InterfaceKind::Can, 0), interface(InterfaceKind::Can, 1), interface(InterfaceKind::Can, 2),
      interface(InterfaceKind::Can, 0),  // a second interface with index 0: not the first
  };
  haldora_model::buses::push_bus_database(interfaces[2].databases, 1);  // holds a database
  interfaces[3].assignment = 5;  // chosen elsewhere: left alone
  // Flag n belongs to CAN index n, so the four flags stand for indices 0 to 3 and the last one
  // finds no match here.
  SdCardSelection settings{true, {true, true, true, true}};  // bus 4 has no interface

  mark_selected_can_interfaces(settings, interfaces);
  EXPECT_EQ(interfaces[0].sd_marked, 0);
  EXPECT_EQ(interfaces[1].sd_marked, 1);
  EXPECT_EQ(empty_slots(interfaces[1]), 1u);
  EXPECT_EQ(interfaces[2].sd_marked, 1);
  // One record was there already, so the appended empty one makes two and sits at the back.
  EXPECT_EQ(interfaces[2].databases.size(), 2u);
  EXPECT_EQ(empty_slots(interfaces[2]), 1u);
  EXPECT_EQ(interfaces[2].databases.back().flag, 0);
  EXPECT_EQ(interfaces[3].sd_marked, 0);
  EXPECT_TRUE(interfaces[3].databases.empty());
  EXPECT_EQ(interfaces[4].sd_marked, 0);
  // The appended record is the bus's Log All item, and its switch goes with it.
  for (std::size_t i : {1u, 2u, 3u, 4u})
    EXPECT_EQ(log_all(interfaces[i]), i == 1 || i == 2 ? 1 : 0) << "interface " << i;

  // Marked interfaces are not prepared again.
  mark_selected_can_interfaces(settings, interfaces);
  // The counts equal those after the first call; appending again would give 2 and 3.
  EXPECT_EQ(interfaces[1].databases.size(), 1u);
  EXPECT_EQ(interfaces[2].databases.size(), 2u);
}

TEST(MarkSelectedCanInterfaces, ExistingEmptySlotIsKeptAlone) {
  std::vector<ProjectInterface> interfaces = {interface(InterfaceKind::Can, 1)};
  haldora_model::buses::push_bus_database(interfaces[0].databases, 0);
  mark_selected_can_interfaces({true, {false, true, false, false}}, interfaces);
  EXPECT_EQ(interfaces[0].sd_marked, 1);
  EXPECT_EQ(interfaces[0].databases.size(), 1u);
  EXPECT_EQ(log_all(interfaces[0]), 0) << "nothing appended, nothing switched on";
}

TEST(MarkSelectedCanInterfaces, SwitchedOffOrUnselectedChangesNothing) {
  std::vector<ProjectInterface> interfaces = {interface(InterfaceKind::Can, 0)};
  const auto before = interfaces;
  mark_selected_can_interfaces({false, {true, true, true, true}}, interfaces);
  EXPECT_EQ(interfaces, before);
  // The main switch is on here but flag 0 is off, and the flags of the other buses must not reach
  // the interface with index 0.
  mark_selected_can_interfaces({true, {false, true, true, true}}, interfaces);
  EXPECT_EQ(interfaces, before);
}

}  // namespace
}  // namespace haldora::common
