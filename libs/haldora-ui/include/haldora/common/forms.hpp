#pragma once
// Small drawing helpers shared by the panes and dialogs: a bordered scroll
// box, small and positioned labels, the etched separator, picture boxes,
// group boxes, stored form sizes, the bold family, the edit flag and the
// notice strip of the database library.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/gui/context.hpp"

namespace haldora::common {

// Frame (#A9A9A9) and a vertical scroll area 6 points inside the rectangle.
void bordered_child_ui(gui::GuiContext& context, const ImRect& rect, const std::function<void()>& contents);

// A label 12 pixels high in the form face: #444444, or the style's text
// colour when highlighted.
void small_label(gui::GuiContext& context, std::string_view text, bool highlighted);

// A vertical etched line in a space 6 points wide and at least 20 high.
void etched_separator();

// Where a picture box paints a picture of these bytes: at its natural size
// from the box's top-left for a PNG (cut at the box's edge by the caller),
// else over the whole box.
ImRect picture_rect(std::span<const std::uint8_t> bytes, const ImRect& box);

// Paints the embedded picture; true while the box is hovered.
bool form_picture_box(gui::GuiContext& context, const ImRect& rect, std::string_view resource_name);

// A one-line text with the form margins; true while its rectangle is hovered.
bool paint_label_at(gui::GuiContext& context, float x, float y, std::string_view text, ImFont* font, ImU32 colour);

void form_group_box(gui::GuiContext& context, const ImRect& rect, std::string_view caption);

// The "size" of a form in the built-in form descriptions; 0 for anything
// missing. The second form reads a given description text (tests).
std::pair<float, float> stored_form_size(std::string_view form_name);
std::pair<float, float> stored_form_size_in(std::string_view description_json, std::string_view form_name);

// Named font families of a context; the form kit defines them.
void define_font_family(gui::GuiContext& context, std::string name, ImFont* font);
std::optional<ImFont*> bold_family(gui::GuiContext& context);

// The shared form flag (a bool in the context memory under this id): raised
// by editors and the OK button of the input forms, read by the input forms
// (haldora::editors::winforms::shared_form_flag), taken by the bus editor
// every frame.
inline constexpr std::uint64_t kSharedFormFlagId = 0x68616c2d666f726dull;
void context_flag(gui::GuiContext& context);
bool take_context_flag(gui::GuiContext& context);

struct ImportReport {
  std::filesystem::path path;
  std::vector<std::string> warnings;
  std::size_t warning_count = 0;
};

struct NoticeState {
  std::vector<std::string>& messages;
  bool& expanded;
  const std::optional<ImportReport>& report;
};

// The header of a report: file name, ": ", the count, " warnings".
std::string report_header(const ImportReport& report);

// True when Dismiss was clicked.
bool notice_strip(gui::GuiContext& context, const NoticeState& state);

}  // namespace haldora::common
