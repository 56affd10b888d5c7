/*
 * Draws the Dear ImGui controls that edit an XCP connection in place and the small combo that
 * moves an item to another DAQ list. Both functions write straight into the structs they are
 * given, keep nothing between draws and return whether this draw changed a value. Numbers are
 * edited through a temporary and stored only when the widget reports a change.
 */
#include "editors/xcp/controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace haldora::editors::xcp {

bool connection_controls(XcpConnection& connection, float max_height) {
  ModuleXcpSettings& c = connection.settings;
  bool changed = false;
  ImGui::BeginChild("xcp-connection", {0.0f, std::max(0.0f, max_height)}, false, ImGuiWindowFlags_NoBackground);
  changed |= ImGui::Checkbox("Extended IDs", &c.is_extended);
  ImGui::SameLine();
  changed |= ImGui::Checkbox("CAN FD", &c.is_canfd);
  ImGui::PushItemWidth(70.0f);
  if (c.is_canfd) {
    // The clamp works on a copy: a stored 0 is shown as 1 but stays 0 until the user drags the
    // value.
    int data_rate = static_cast<int>(std::clamp<std::uint32_t>(c.baudrate_fd, 1, 8000000));
    if (ImGui::DragInt("Data bitrate (bit/s)", &data_rate, 1.0f, 1, 8000000, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      c.baudrate_fd = static_cast<std::uint32_t>(data_rate);
      changed = true;
    }
  }
  const bool open = ImGui::CollapsingHeader("DAQ settings");
  if (open && c.daq_list.empty()) {
    ImGui::TextWrapped("No DAQ lists in this connection. Use Poll for short upload.");
  }
  for (auto& list : c.daq_list) {
    if (!open) break;
    // The rows reuse the same widget labels, so the DAQ number in the ID stack is what tells them
    // apart.
    ImGui::PushID(list.daq_index);
    ImGui::BeginGroup();
    int first_pid = list.first_pid;
    // The range starts at -1, which the signed 16-bit field can hold beside 0 to 255.
    if (ImGui::DragInt("First PID", &first_pid, 0.25f, -1, 255, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      list.first_pid = static_cast<std::int16_t>(first_pid);
      changed = true;
    }
    int event = list.event_channel;
    if (ImGui::DragInt("Event", &event, 0.25f, 0, 255, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      list.event_channel = static_cast<std::uint8_t>(event);
      changed = true;
    }
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    constexpr std::uint32_t kLow = 0;
    constexpr std::uint32_t kHigh = 0x1FFFFFFF;
    std::uint32_t ident = std::min(list.ident, kHigh);
    if (ImGui::DragScalar("DTO ID (hex)", ImGuiDataType_U32, &ident, 1.0f, &kLow, &kHigh, "%X",
                          ImGuiSliderFlags_AlwaysClamp)) {
      list.ident = ident;
      changed = true;
    }
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::PopItemWidth();
  ImGui::EndChild();
  return changed;
}

bool item_daq_combo(std::size_t row, XcpItem& item, const ModuleXcpSettings& settings) {
  ImGui::PushID("xcp-daq");
  ImGui::PushID(static_cast<int>(row));
  ImGui::SetNextItemWidth(45.0f);
  bool changed = false;
  const std::string current = std::to_string(item.daq);
  if (ImGui::BeginCombo("##daq", current.c_str())) {
    for (const auto& list : settings.daq_list) {
      const std::string label = std::to_string(list.daq_index);
      // Selectable also reports a click on the entry already marked; the second test keeps that
      // from counting as a change.
      if (ImGui::Selectable(label.c_str(), list.daq_index == item.daq) && list.daq_index != item.daq) {
        item.daq = list.daq_index;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

}  // namespace haldora::editors::xcp
