#pragma once
// The frame's side of saved layouts: the Layout menu's entries and the load
// command a picked entry runs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dock/state.hpp"
#include "haldora/common/shell.hpp"
#include "layout/files.hpp"
#include "layout/save_window.hpp"

namespace haldora::layout {

struct LayoutMenuEntry {
  std::string caption;
  bool enabled = true;
};

// One entry per saved layout ("{} (HALDORA)" for an old forms list), or the
// one disabled entry "No saved layouts".
std::vector<LayoutMenuEntry> layout_menu_entries(const std::vector<LayoutRef>& refs);

struct LayoutMenuChoice {
  std::optional<LayoutRef> picked;
  bool save = false;   // "Save Layout…"
  bool reset = false;  // "Reset Layout"
};

// Draws the entries inside the open Layout menu.
LayoutMenuChoice layout_menu(const std::vector<LayoutRef>& refs);

// The load command: reads the picked layout; when it reads, refreshes the
// default-arrangement inputs through `refresh_inputs` and applies it.
// A failure leaves the dock as it was and the message pending.
void load_layout(dock::DockState& state, std::optional<common::PendingMessage>& pending,
                 const std::filesystem::path& folder, const LayoutRef& ref,
                 const std::function<void(dock::DockState&)>& refresh_inputs);

// "Save Layout…": a fresh save window (an earlier one is replaced).
void open_save_layout(std::optional<SaveLayoutDialog>& dialog);

}  // namespace haldora::layout
