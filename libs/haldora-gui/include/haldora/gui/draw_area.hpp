#pragma once
// The drawing area that form widgets take: a rectangle of the current
// toolkit window with its clip, its enabled state, its own copy of the style
// values, an id seed and a cursor; and the widget response that `interact`
// reads from the pointer and the keyboard for one rectangle. The per-widget
// memory is the context's typed memory.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::gui {

// Per-widget records by widget id (never saved).
using TempMemory = ContextMemory;

struct Stroke {
  float width = 1.0f;
  ImU32 colour = 0;
};

// The style values of an area that its widgets read; changing them changes
// the area and everything drawn in it afterwards, nothing else.
struct AreaStyle {
  std::optional<FontId> override_font;
  std::optional<ImU32> override_text_colour;
  Stroke noninteractive_fg;
  Stroke inactive_fg;
  Stroke hovered_fg;
  Stroke active_fg;
  Stroke open_fg;
  Stroke text_cursor;
  ImU32 selection_fill = 0;
  Stroke selection_stroke;
  ImU32 extreme_bg = 0;  // text fields and other inset areas
  ImVec2 item_spacing;
  ImVec2 button_padding;
  float interact_min_height = 0.0f;

  // The toolkit's values.
  static AreaStyle from_toolkit(const ImGuiStyle& style);
};

class DrawArea {
 public:
  DrawArea(GuiContext& context, ImDrawList& painter, const ImRect& rect, const ImRect& clip, bool enabled,
           ImGuiID id_seed);

  // The current toolkit window (inside Begin/End) as an area: its rectangle,
  // the painter's current clip, the current disabled state and id.
  static DrawArea current(GuiContext& context);

  // An area limited to `rect`: clipped to it and to this area's clip, with
  // `id` as its seed; it keeps the style and the enabled state.
  DrawArea child(const ImRect& rect, ImGuiID id) const;

  GuiContext& context() const { return *context_; }
  ImDrawList& painter() const { return *painter_; }
  const ImRect& rect() const { return rect_; }
  const ImRect& clip() const { return clip_; }
  bool enabled() const { return enabled_; }
  // A disabled area stays disabled, and so do its children.
  void disable() { enabled_ = false; }

  ImGuiID id_seed() const { return id_seed_; }
  ImGuiID make_id(std::string_view salt) const;
  ImGuiID make_id(std::string_view salt, std::uint64_t key) const;

  AreaStyle& style() { return style_; }
  const AreaStyle& style() const { return style_; }

  ImVec2 cursor() const { return cursor_; }
  void set_cursor(ImVec2 at) { cursor_ = at; }

  TempMemory& memory() const { return context_->memory(); }
  std::uint64_t pass() const { return context_->pass(); }
  void request_repaint() const { context_->request_repaint(); }
  float pixels_per_point() const;

 private:
  GuiContext* context_;
  ImDrawList* painter_;
  ImRect rect_;
  ImRect clip_;
  bool enabled_;
  ImGuiID id_seed_;
  AreaStyle style_;
  ImVec2 cursor_;
};

// What a widget senses.
enum class Sense : std::uint8_t { Hover, Click, ClickAndDrag };

// What happened to a widget on this pass.
struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool pressed = false;            // the primary button is held down on it
  bool clicked = false;            // primary release over it, or keyboard activation while focused
  bool secondary_clicked = false;  // secondary release over it
  bool double_clicked = false;     // the second click of a pair, counted on its release
  bool dragged = false;            // held and moved past the drag threshold
  ImVec2 press_origin;             // where the press began, while pressed or dragged
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool changed = false;            // the widget changed its bound value
};

// Reserves `rect` (no layout space taken) as widget `id` of the current
// toolkit window and reads its pointer and keyboard input. A disabled area
// senses hovering only and reports no click.
Response interact(const DrawArea& area, const ImRect& rect, ImGuiID id, Sense sense);

// Sets the focus fields of `response` from whether the widget has the
// keyboard focus now and had it on its last pass.
void track_focus(const DrawArea& area, Response& response, bool focused_now);

// The toolkit's "disabled" item flag raised for a scope when the area is
// disabled, so that toolkit widgets drawn inside take no input (without the
// toolkit's faded look: the form widgets pick their own colours). The top
// of the toolkit's item-flag stack is raised with it, as the toolkit's own
// scopes keep the two equal: a BeginDisabled/EndDisabled pair drawn inside
// ends with the scope still disabled and the style's alpha as it was.
class [[nodiscard]] AreaInputScope {
 public:
  explicit AreaInputScope(const DrawArea& area);
  ~AreaInputScope();
  AreaInputScope(const AreaInputScope&) = delete;
  AreaInputScope& operator=(const AreaInputScope&) = delete;

 private:
  ImGuiItemFlags saved_;
  ImGuiItemFlags saved_top_ = 0;
  int depth_ = 0;  // the stack's size when the scope raised its top; 0: untouched
};

// The painter's clip narrowed to `rect` ∩ the area's clip for a scope.
// The toolkit window's own clip is put back at the end too: a toolkit
// widget drawn inside (a text box) resets it from the painter's clip, and
// a stale narrow clip would hide every later widget of the window from the
// pointer.
class [[nodiscard]] ClipScope {
 public:
  ClipScope(const DrawArea& area, const ImRect& rect);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  ImDrawList* painter_;
  ImGuiWindow* window_ = nullptr;
  ImRect window_clip_;
};

}  // namespace haldora::gui
