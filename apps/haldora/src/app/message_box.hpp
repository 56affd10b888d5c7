#pragma once
// The frame's message boxes: messages through the form kit's message box,
// the close question through the form-look choice dialog. Callers only see
// these functions, so the boxes can move to another dialog without touching
// them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/context.hpp"

namespace haldora::app {

enum class CloseChoice { Wait, CloseAnyway };

// The "wait or close anyway" question about a running operation: nothing
// while it stays open, else the answer (the cross and Escape mean Wait).
std::optional<CloseChoice> wait_close_anyway_box(gui::GuiContext& context, std::string_view operation);

// The text the close question shows for `operation` (translated).
std::string close_question_text(std::string_view operation);

// A message with an OK button, under `id`; true once it was dismissed.
bool message_box(gui::GuiContext& context, std::uint64_t id, const std::string& title, const std::string& text,
                 std::uint8_t icon);

// "HALDORA is already running.", on standard error and, when a window can
// be opened, in a small window of its own until it is dismissed.
void show_already_running();

inline constexpr std::string_view kAlreadyRunning = "HALDORA is already running.";

}  // namespace haldora::app
