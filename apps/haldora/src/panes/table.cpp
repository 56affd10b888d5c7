#include <algorithm>
#include <array>
#include <vector>

#include "panes/families.hpp"

namespace haldora::app {

namespace {

// One line per pane family.
constexpr PaneFamily kFamilies[] = {
    project::pane_descriptions,   scheme::pane_descriptions,      device::pane_descriptions,
    live::pane_descriptions,      zvd_view::pane_descriptions,    logs::pane_descriptions,
    library::pane_descriptions,   lte_check::pane_descriptions,   imu_mapping::pane_descriptions,
    web_portal::pane_descriptions,
};

// One line per family with hooks of its own; the device's step comes before
// the project's, which reads whether the logger is busy, and the live
// stream stops before the Zoz session is waited for.
constexpr HookFamily kHookFamilies[] = {
    device::family_hooks,        project::family_hooks, sd::family_hooks,      cloud_browser::family_hooks,
    cloud_windows::family_hooks,
    imu_mapping::family_hooks,   live::family_hooks,    lte_check::family_hooks, key_manager::family_hooks,
    bus_editor::family_hooks,    web_portal::family_hooks, zvd_view::family_hooks, updates::family_hooks,
    library::family_hooks,
};

// One line per pane family that adds menu or tool-strip commands.
constexpr std::array<CommandFamily, 0> kCommandFamilies{};

}  // namespace

std::span<const CommandDescription> command_registry() {
  static const std::vector<CommandDescription> table = [] {
    std::vector<CommandDescription> all;
    for (const CommandFamily family : kCommandFamilies) {
      std::vector<CommandDescription> commands = family();
      all.insert(all.end(), commands.begin(), commands.end());
    }
    return all;
  }();
  return table;
}

std::span<const FamilyHooks> family_hooks() {
  static const std::vector<FamilyHooks> table = [] {
    std::vector<FamilyHooks> all;
    for (const HookFamily family : kHookFamilies) all.push_back(family());
    return all;
  }();
  return table;
}

std::span<const PaneDescription> pane_registry() {
  static const std::vector<PaneDescription> table = [] {
    std::vector<PaneDescription> all;
    for (const PaneFamily family : kFamilies) {
      std::vector<PaneDescription> panes = family();
      all.insert(all.end(), panes.begin(), panes.end());
    }
    std::sort(all.begin(), all.end(),
              [](const PaneDescription& a, const PaneDescription& b) { return a.tag < b.tag; });
    return all;
  }();
  return table;
}

}  // namespace haldora::app
