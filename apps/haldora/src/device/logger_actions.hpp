#pragma once
// The action buttons at the foot of the logger information section, the
// closure that hosts the section in the device panel, and the spacing of
// the interface menu's USB entries.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::device {

// The code the section reports for the button pressed; the device panel
// uses the same byte for its own controls (0, 1 and 5).
enum class LoggerAction : std::uint8_t {
  UnlockWithStoredKey = 2,
  UnlockWithKeyFile = 3,
  UpdateFirmware = 4,
  RefreshInfo = 6,
  CheckNfcReader = 7,
  ReadModemInfo = 8,
  None = 255,
};

inline constexpr std::uint8_t kNoLoggerAction = 255;
inline const ImVec2 kUnlockButtonSize{160.0f, 23.0f};

// The hover texts the section hands to the NFC and modem buttons; shown
// as they stand, in every language.
inline constexpr std::string_view kNfcCheckHover =
    "Asks the logger for its NFC reader status (DPGetDiagInfo). The logger pauses its signal processing for it and "
    "is told to resume straight after (DPDiagModeStop).";
inline constexpr std::string_view kModemInfoHover =
    "Switches the ZOD's modem on for under a minute, asks it which modem it is and its firmware (read-only "
    "questions), then switches it off again. No uploads run meanwhile.";

// The English caption of an action's button.
std::string_view logger_action_caption(LoggerAction action);
// The text shown while an action's button is hovered: the stored-key
// button's own (translated), the section's for the NFC and modem buttons
// (untranslated), none for the others.
std::optional<std::string> logger_action_hover(LoggerAction action, std::string_view section_hover = {});

// The six buttons. Each draws a form push button with black text in its
// place, with its hover text, and answers the button's response; a disabled
// one is greyed and never reports a click.
gui::Response unlock_with_stored_key_button(gui::DrawArea& area, bool enabled, ImVec2 corner);
gui::Response unlock_with_key_file_button(gui::DrawArea& area, bool enabled, ImVec2 corner);
gui::Response update_firmware_button(gui::DrawArea& area, bool enabled, const ImRect& rect);
gui::Response refresh_info_button(gui::DrawArea& area, bool enabled, const ImRect& rect);
gui::Response check_nfc_reader_button(gui::DrawArea& area, bool enabled, const ImRect& rect,
                                      std::string_view hover);
gui::Response read_modem_info_button(gui::DrawArea& area, bool enabled, const ImRect& rect,
                                     std::string_view hover);

// The section as the panel hosts it: drawn 8 right of and 4 below the top-left
// corner of the space (the full available width, `height` high); the code it
// answers replaces `action` unless it is 255.
using LoggerInfoSection = std::function<std::uint8_t(gui::DrawArea& section)>;
void logger_info_host(gui::DrawArea& area, float height, const LoggerInfoSection& section, std::uint8_t& action);

// The interface menu's style before it lists the USB loggers: the menu
// items' height-giving padding and the gap between them.
void usb_menu_style(ImGuiStyle& style);
inline constexpr float kUsbMenuItemInnerSpacing = 22.0f;
inline const ImVec2 kUsbMenuItemSpacing{8.0f, 3.0f};

}  // namespace haldora::device
