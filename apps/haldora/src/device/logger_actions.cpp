#include "device/logger_actions.hpp"

#include "haldora/app/menu_style.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/i18n.hpp"

namespace haldora::device {

namespace wf = editors::winforms;

namespace {

// The release of the earlier desktop program whose key store the stored
// key is read from; fixed, whatever version this program is.
constexpr std::string_view kKeyStoreVersion = "5.2";

gui::Response action_button(gui::DrawArea& area, LoggerAction action, bool enabled, const ImRect& rect,
                            std::string_view section_hover) {
  gui::DrawArea place = area.child(rect, area.make_id("logger-action", static_cast<std::uint64_t>(action)));
  if (!enabled) place.disable();
  wf::ButtonStyle style;
  const std::string caption(i18n::tr(logger_action_caption(action)));
  style.text = caption;
  style.fore_colour = IM_COL32(0, 0, 0, 255);
  gui::Response response = wf::button(place, style, rect);
  if (const auto hover = logger_action_hover(action, section_hover)) wf::hover_tooltip(response, *hover);
  // A disabled button is drawn, never pressed.
  if (!enabled) {
    response.clicked = false;
    response.double_clicked = false;
  }
  return response;
}

ImRect at_corner(ImVec2 corner) { return {corner, {corner.x + kUnlockButtonSize.x, corner.y + kUnlockButtonSize.y}}; }

}  // namespace

std::string_view logger_action_caption(LoggerAction action) {
  switch (action) {
    case LoggerAction::UnlockWithStoredKey: return "Unlock with HALDORA key";
    case LoggerAction::UnlockWithKeyFile: return "Unlock with key file…";
    case LoggerAction::UpdateFirmware: return "Update to latest…";
    case LoggerAction::RefreshInfo: return "Refresh";
    case LoggerAction::CheckNfcReader: return "Check NFC reader";
    case LoggerAction::ReadModemInfo: return "Read modem info";
    case LoggerAction::None: break;
  }
  return {};
}

std::optional<std::string> logger_action_hover(LoggerAction action, std::string_view section_hover) {
  switch (action) {
    case LoggerAction::UnlockWithStoredKey: {
      // The template goes through the lookup whole; the version and the key
      // name are put in afterwards.
      std::string text(i18n::tr("The key HALDORA {version} keeps for this user ({key})"));
      const auto put = [&text](std::string_view field, std::string_view value) {
        if (const auto at = text.find(field); at != std::string::npos) text.replace(at, field.size(), value);
      };
      put("{version}", kKeyStoreVersion);
      put("{key}", "\"Kolven\"");
      return text;
    }
    case LoggerAction::CheckNfcReader:
    case LoggerAction::ReadModemInfo:
      if (section_hover.empty()) return std::nullopt;
      return std::string(section_hover);
    default: return std::nullopt;
  }
}

gui::Response unlock_with_stored_key_button(gui::DrawArea& area, bool enabled, ImVec2 corner) {
  return action_button(area, LoggerAction::UnlockWithStoredKey, enabled, at_corner(corner), {});
}
gui::Response unlock_with_key_file_button(gui::DrawArea& area, bool enabled, ImVec2 corner) {
  return action_button(area, LoggerAction::UnlockWithKeyFile, enabled, at_corner(corner), {});
}
gui::Response update_firmware_button(gui::DrawArea& area, bool enabled, const ImRect& rect) {
  return action_button(area, LoggerAction::UpdateFirmware, enabled, rect, {});
}
gui::Response refresh_info_button(gui::DrawArea& area, bool enabled, const ImRect& rect) {
  return action_button(area, LoggerAction::RefreshInfo, enabled, rect, {});
}
gui::Response check_nfc_reader_button(gui::DrawArea& area, bool enabled, const ImRect& rect,
                                      std::string_view hover) {
  return action_button(area, LoggerAction::CheckNfcReader, enabled, rect, hover);
}
gui::Response read_modem_info_button(gui::DrawArea& area, bool enabled, const ImRect& rect,
                                     std::string_view hover) {
  return action_button(area, LoggerAction::ReadModemInfo, enabled, rect, hover);
}

void logger_info_host(gui::DrawArea& area, float height, const LoggerInfoSection& section, std::uint8_t& action) {
  const ImVec2 corner = area.rect().Min;
  const ImRect space{corner, {area.rect().Max.x, corner.y + height}};
  const ImRect placed{{space.Min.x + 8.0f, space.Min.y + 4.0f}, space.Max};
  gui::DrawArea inner = area.child(placed, area.make_id("logger-info-section"));
  const std::uint8_t code = section(inner);
  if (code != kNoLoggerAction) action = code;
}

void usb_menu_style(ImGuiStyle& style) {
  app::menu_style(style);
  style.IndentSpacing = kUsbMenuItemInnerSpacing;
  style.FramePadding = kUsbMenuItemSpacing;
}

}  // namespace haldora::device
