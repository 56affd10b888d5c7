#pragma once
// The dock tree: Splits of two children, columns of tabs, and the document
// area, and the insertion of a pane as a new column.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace haldora::dock {

// Numbered in the order of the standard pane list.
enum class PaneTag : std::uint8_t {
  Projects = 1,
  Tools,
  Library,
  Configuration,
  InternalStorage,
  Live,
  Datalogs,
  Summary,
  DataLogs,
  Databases,
  ExportSettings,
  Triggers,
  Periodic,
  Snapshots,
  EventMessages,
  LteCheck,
  ImuMapping,
  WebPortal,
};

// A pane kind and an index byte; only EventMessages uses the index (the CAN
// bus), so only there does it take part in equality.
struct PaneKind {
  PaneTag kind = PaneTag::Projects;
  std::uint8_t index = 0;
  friend bool operator==(const PaneKind& a, const PaneKind& b) {
    return a.kind == b.kind && (a.kind != PaneTag::EventMessages || a.index == b.index);
  }
};

// Split directions as the layout file names them.
inline constexpr std::uint8_t kHorizontal = 0;  // "h"
inline constexpr std::uint8_t kVertical = 1;    // "v" (any value but 0)

struct DockTree;

struct DockSplit {
  std::uint8_t direction = kHorizontal;
  std::uint32_t flag = 0;
  float size = 0.0f;
  std::unique_ptr<DockTree> first;
  std::unique_ptr<DockTree> second;
};

struct DockTabs {
  std::vector<PaneKind> tabs;
  std::size_t active = 0;
};

// The document area, with its own tabs.
struct DockDocument {
  std::vector<PaneKind> tabs;
  std::size_t active = 0;
};

struct DockTree {
  std::variant<DockSplit, DockTabs, DockDocument> node;
};

// True when a Document node lies in the subtree.
bool tree_has_document(const DockTree& node);
// True when a Tabs or Document node of the subtree lists the pane.
bool tree_contains_tab(const DockTree& node, const PaneKind& pane);
DockTree new_split_node(std::uint8_t direction, std::uint32_t flag, float size, DockTree first, DockTree second);

// Puts `pane` in a new column of its own (a Split of direction "h" with the
// given size) just before the column holding `anchor`, or, without an
// anchor or when the anchor is not found, just before the part of the tree
// that holds the document area.
void insert_column(const PaneKind& pane, DockTree& root, std::optional<PaneKind> anchor, float size);

}  // namespace haldora::dock
