#pragma once
// The pane families' descriptions of their panes and of their commands,
// one function per family; the tables in table.cpp list them. A new family
// adds its function here and one line there.

#include <vector>

#include "app/commands.hpp"
#include "dock/registry.hpp"

namespace haldora::app {

using PaneFamily = std::vector<PaneDescription> (*)();
using CommandFamily = std::vector<CommandDescription> (*)();
using HookFamily = FamilyHooks (*)();

// The names a family's registration file uses (`using namespace`).
namespace registration {
using app::FamilyHooks;
using app::PaneDescription;
using app::PaneViewer;
using dock::PaneKind;
using dock::PaneTag;
}  // namespace registration

}  // namespace haldora::app

namespace haldora::project { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::scheme { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::device { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::live { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::zvd_view { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::logs { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::library { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::lte_check { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::imu_mapping { std::vector<app::PaneDescription> pane_descriptions(); }
namespace haldora::web_portal {
std::vector<app::PaneDescription> pane_descriptions();
app::FamilyHooks family_hooks();
}  // namespace haldora::web_portal

namespace haldora::device { app::FamilyHooks family_hooks(); }
namespace haldora::project { app::FamilyHooks family_hooks(); }
namespace haldora::sd { app::FamilyHooks family_hooks(); }
namespace haldora::cloud_browser { app::FamilyHooks family_hooks(); }
namespace haldora::cloud_windows { app::FamilyHooks family_hooks(); }
namespace haldora::imu_mapping { app::FamilyHooks family_hooks(); }
namespace haldora::live { app::FamilyHooks family_hooks(); }
namespace haldora::lte_check { app::FamilyHooks family_hooks(); }
namespace haldora::key_manager { app::FamilyHooks family_hooks(); }
namespace haldora::bus_editor { app::FamilyHooks family_hooks(); }
namespace haldora::zvd_view { app::FamilyHooks family_hooks(); }
namespace haldora::updates { app::FamilyHooks family_hooks(); }
namespace haldora::library { app::FamilyHooks family_hooks(); }
