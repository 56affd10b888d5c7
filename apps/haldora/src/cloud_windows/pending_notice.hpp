#pragma once
// A notice that waits for the user: shown in a form-look message box until
// its OK is pressed, which clears it.

#include <cstdint>
#include <optional>
#include <string>

#include "haldora/gui/context.hpp"

namespace haldora::cloud_windows {

// Shows `notice` while it holds a text (empty title, error icon, "OK"),
// under an id derived from `id`; the answer clears it.
void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& notice);

// The message box's id for `id`.
std::uint64_t pending_notice_id(std::uint64_t id);

}  // namespace haldora::cloud_windows
