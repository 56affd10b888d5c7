#pragma once
// Saved window layouts: the files in the Screens folder, how they are
// listed, read (the current JSON form, the earlier unversioned JSON and the
// old forms list in GroBuf) and written.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dock/state.hpp"
#include "haldora/common/shell.hpp"

namespace haldora::layout {

inline constexpr std::string_view kJsonEnding = ".layout.json";
inline constexpr std::string_view kLegacyEnding = ".xml.forms";

// Layout files larger than this are refused unread: a saved arrangement is a
// few kilobytes.
inline constexpr std::uintmax_t kMaxLayoutFileSize = 4u << 20;
// JSON values nested deeper than this are left out while parsing, so that no
// later copy or walk of the value recurses without bound.
inline constexpr int kMaxJsonDepth = 128;

// One listed layout file.
struct LayoutRef {
  std::string name;  // the file name without its ending; U+FFFD for bytes that are not UTF-8
  bool legacy = false;
  // The file as the folder named it. A name that is not UTF-8 cannot be
  // rebuilt from `name`; empty for a reference built by hand, whose file is
  // then the folder joined with the name and its ending.
  std::filesystem::path path;
  friend bool operator==(const LayoutRef&, const LayoutRef&) = default;
};

enum class LayoutPlace : std::uint32_t { Default = 0, Docked = 1, AutoHide = 2, Floating = 3, Hidden = 4 };

struct PanePlacement {
  std::string id;
  LayoutPlace place = LayoutPlace::Default;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

struct Layout {
  std::vector<PanePlacement> panes;
  std::optional<std::string> active;
  std::optional<nlohmann::json> dock;  // always an object when present
  std::map<std::string, float> sizes;
  bool only_listed = false;
};

// The layouts of the folder, sorted by lower-cased name; a name present as
// JSON and as a legacy file is listed once, as JSON. Never fails.
std::vector<LayoutRef> list_layouts(const std::filesystem::path& folder);

// The file a reference stands for.
std::filesystem::path layout_path(const std::filesystem::path& folder, const LayoutRef& ref);

// Reading from memory. A JSON text that is no object gives an empty Layout;
// the error is the reason part of the load-failure text.
std::expected<Layout, std::string> read_layout_json(std::string_view text);
std::expected<Layout, std::string> read_legacy_layout(std::span<const std::uint8_t> bytes);

// Reads the referenced file. On failure fills `pending` with the load
// error ("Layout {}: {}", or its Chinese form in the Chinese UI) and gives
// nothing.
std::optional<Layout> apply_layout_file(std::optional<common::PendingMessage>& pending,
                                        const std::filesystem::path& folder, const LayoutRef& ref);

// The texts of a JSON list in their order; other values are left out.
std::vector<std::string> collect_texts(const nlohmann::json& list);

// The file text of a layout: one compact JSON object, members sorted.
std::string layout_json_text(const Layout& layout);

// Writes the layout as "<name>.layout.json" in the folder (created when
// missing) through a temporary file renamed over the target. The error is
// the system's message.
std::expected<void, std::string> write_layout(const std::filesystem::path& folder, std::string_view name,
                                              const Layout& layout);

// The arrangement of the docking area as a Layout: every standard pane with
// its place, the focused pane, the positive column sizes and the dock tree
// with its auto-hide sides and slide-out sizes.
Layout current_layout(const dock::DockState& state);

}  // namespace haldora::layout
