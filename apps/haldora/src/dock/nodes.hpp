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
// bus), so only there does it take part in equality and ordering.
struct PaneKind {
  PaneTag kind = PaneTag::Projects;
  std::uint8_t index = 0;
  friend bool operator==(const PaneKind& a, const PaneKind& b) {
    return a.kind == b.kind && (a.kind != PaneTag::EventMessages || a.index == b.index);
  }
  // The key that equality compares, for ordered maps of panes.
  constexpr std::uint16_t key() const {
    return static_cast<std::uint16_t>((static_cast<unsigned>(kind) << 8) |
                                      (kind == PaneTag::EventMessages ? index : 0u));
  }
  friend bool operator<(const PaneKind& a, const PaneKind& b) { return a.key() < b.key(); }
};

// The empty pane field: a kind byte outside the kinds. Searching for it finds
// the document leaf.
inline constexpr PaneKind kNoPane{static_cast<PaneTag>(0), 0};
inline constexpr bool is_no_pane(const PaneKind& pane) {
  return static_cast<unsigned>(pane.kind) < static_cast<unsigned>(PaneTag::Projects) ||
         static_cast<unsigned>(pane.kind) > static_cast<unsigned>(PaneTag::WebPortal);
}

// Horizontal: children side by side, the first on the left ("h").
// Vertical: children stacked, the first on top ("v").
enum class SplitDirection : std::uint8_t { Horizontal = 0, Vertical = 1 };
inline constexpr SplitDirection kHorizontal = SplitDirection::Horizontal;
inline constexpr SplitDirection kVertical = SplitDirection::Vertical;

// How a split's value is read: the first child's length, the second child's
// length (both in pixels), or the first child's share of the length.
enum class SplitRule : std::uint32_t { First = 0, Second = 1, Share = 2 };

struct DockTree;

struct DockSplit {
  SplitDirection direction = SplitDirection::Horizontal;
  SplitRule rule = SplitRule::First;
  float value = 0.0f;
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
DockTree new_split_node(SplitDirection direction, SplitRule rule, float value, DockTree first, DockTree second);

// Puts `pane` in a new column of its own (a horizontal split, rule First,
// with the given width) just before the column holding `anchor`, or, without
// an anchor or when the anchor is not found, just before the part of the
// tree that holds the document area.
void insert_column(const PaneKind& pane, DockTree& root, std::optional<PaneKind> anchor, float size);

}  // namespace haldora::dock
