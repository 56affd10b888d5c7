#pragma once
// A notice that waits for the user: shown in a form-look message box until
// its OK is pressed, which clears it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::cloud_windows {

// Shows `notice` while it holds a text (empty title, error icon, "OK"),
// under an id derived from `id`; the answer clears it.
void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& notice);
// The same, with `above` drawn inside the notice's layer (or in its place
// while there is no notice), so that what it raises stacks above the notice.
void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& notice,
                         const std::function<void()>& above);

// The same for a notice kept as a text of its own, written out in the
// language shown each frame it stands.
void show_pending_notice(gui::GuiContext& context, std::uint64_t id, std::optional<i18n::Text>& notice,
                         const std::function<void()>& above = {});

// The message box's id for `id`.
std::uint64_t pending_notice_id(std::uint64_t id);

}  // namespace haldora::cloud_windows
