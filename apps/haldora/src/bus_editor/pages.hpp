#pragma once
// The bus editor's short pages: the "Log All" and "Errors" information
// pages and the one-line pages of a bus without settings or one that is no
// longer in the project, with the four sentences that pick their Chinese
// wording by the UI language itself.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::bus_editor {

// "All messages from Can0 are logged to the internal storage."
std::string log_all_sentence(haldora_model::buses::InterfaceKind kind, std::uint8_t index);
// "Errors from CAN3 are logged to the internal storage."
std::string errors_sentence(std::uint8_t index);
// "CAN3 is not in this project." and "LIN1 is not in this project."
std::string can_missing_sentence(std::uint8_t index);
std::string lin_missing_sentence(std::uint8_t index);

// A heading over a sentence, from the area's cursor; the page's size is
// reserved in the window's layout and returned.
ImVec2 information_page(gui::DrawArea& area, std::string_view heading, std::string_view sentence);
// One line of text.
ImVec2 label_page(gui::DrawArea& area, std::string_view text);

}  // namespace haldora::bus_editor
