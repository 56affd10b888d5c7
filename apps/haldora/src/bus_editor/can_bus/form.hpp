#pragma once
// The CAN bus form of the bus editor window: the "Settings" tab edits a
// copy of the bus's CAN settings (the type and the timing block reach the
// project at once, the rest on OK) and opens the Bit Timing window; the
// "HW Filters" tab is the hardware filter tab.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus_editor/state.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::bus_editor {

// A deep copy: the record's lists hold plain values.
haldora_model::buses::BusSettings clone_can_bus(const haldora_model::buses::BusSettings& settings);

// Both timing phases: rates, sampling points (as floats) and the four bytes.
bool same_bit_timing(const haldora_model::buses::BusSettings& a, const haldora_model::buses::BusSettings& b);
bool same_can_filters(std::span<const haldora_model::buses::HardwareFilter> a,
                      std::span<const haldora_model::buses::HardwareFilter> b);
bool same_j1939_filters(std::span<const haldora_model::buses::J1939Filter> a,
                        std::span<const haldora_model::buses::J1939Filter> b);
bool same_lin_entries(std::span<const haldora_model::buses::LinFrame> a,
                      std::span<const haldora_model::buses::LinFrame> b);

}  // namespace haldora::bus_editor

namespace haldora::bus_editor::can_bus {

inline constexpr float kCanFormHeight = 277.0f;
inline constexpr float kCanFormWidth = 276.0f;
inline constexpr float kCanFormEditorWidth = 442.0f;
inline constexpr float kCanFormLibraryWidth = 664.0f;

// The warning under the speeds while the bus has none (a configuration
// that gave none reads as 0 bit/s) and neither autodetect nor an explicit
// bit timing stands in; none otherwise.
std::optional<std::string> missing_speed_text(const haldora_model::buses::BusSettings& bus);

// The speed and timing controls, drawn at their places from `origin` (the
// settings area's top-left corner) into the edit copy `bus`; each returns
// true when it changed a value.
bool arbitration_speed_combo(gui::DrawArea& area, ImVec2 origin, haldora_model::buses::BusSettings& bus,
                             bool enabled);
bool data_speed_combo(gui::DrawArea& area, ImVec2 origin, haldora_model::buses::BusSettings& bus, bool enabled);
bool fd_non_iso_check(gui::DrawArea& area, ImVec2 origin, haldora_model::buses::BusSettings& bus, bool enabled);
bool use_bit_timing_check(gui::DrawArea& area, ImVec2 origin, haldora_model::buses::BusSettings& bus,
                          BusEditorState& state, bool enabled);
bool bit_timing_button(gui::DrawArea& area, ImVec2 origin, const haldora_model::buses::BusSettings& bus,
                       BusEditorState& state, bool enabled);

// "Use Bit Timing" ticked (true) or unticked: ticking applies the timing
// the window would open with; when that fails the flag stays clear and the
// error becomes the form's apply error. Unticking closes the window.
void set_use_bit_timing(haldora_model::buses::BusSettings& bus, BusEditorState& state, bool on);

// What the Settings tab keeps of the bus's settings for its change check:
// everything but the lists, which the tab never changes (so a bus with long
// lists costs no more per frame). The lists are set aside for the copy and
// put back.
haldora_model::buses::BusSettings settings_snapshot(haldora_model::buses::BusSettings& bus);
// Whether `bus` differs from what `settings_snapshot` kept of it.
bool differs_from(haldora_model::buses::BusSettings& bus, const haldora_model::buses::BusSettings& snapshot);

// The type drop-down's choice: CAN FD (true) or classic CAN. True when the
// change was taken.
bool change_type(haldora_model::buses::BusSettings& edit, BusEditorState& state, bool can_fd);

// The form for CAN bus `bus` of `project`, its top-left corner at the
// area's cursor; `frame` numbers the frames (the window's opened-at mark).
// True when the project changed in this frame.
bool can_bus_form(gui::DrawArea& area, BusEditorState& state, haldora_model::project::Project& project,
                  std::uint8_t bus, int frame);
bool can_bus_form(app::App& app, gui::DrawArea& area);
// The same over the given settings of bus `bus` (a CAN or a CAN FD
// interface).
bool can_bus_form(gui::DrawArea& area, BusEditorState& state, haldora_model::project::Project& project,
                  haldora_model::buses::BusSettings& settings, std::uint8_t bus, int frame);

// The CAN bus form as the project's item editor shows it for a CAN item:
// inside a scope of its own named by `title` ("CAN " and the bus number),
// with its state kept in the toolkit's memory there. True when the project
// changed in this frame.
bool can_bus_editor_host(gui::DrawArea& ui, haldora_model::project::Project& project,
                         haldora_model::buses::BusSettings& settings, std::string_view title, std::uint8_t bus);

// Gives the bus editor window its CAN bus page.
void fill_can_form(EditorPages& pages);

}  // namespace haldora::bus_editor::can_bus
