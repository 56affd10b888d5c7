#pragma once
// The child windows the frame shows in the form look: one frame style (a
// rounded window, a dark title bar with the window's icon and a grey close
// cross) shared by the About windows, the Encryption Manager and the update
// notice, and the update notice's and the Encryption Manager's contents.
// The windows keep nothing: the caller passes its state every frame and
// reads the flags back.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/gui/context.hpp"
#include "key_manager/window.hpp"

namespace haldora::updates {

// The caller's record of one child window.
struct ChildFrame {
  std::uint64_t id = 0;
  ImVec2 position{-1.0f, -1.0f};  // top-left; left of or above the screen: centred when shown
  ImVec2 size{0.0f, 0.0f};        // the whole window, as last shown
  bool close = false;             // the close box was clicked
};

using ChildStyle = common::ModalWindowStyle;

// The frame look of the child windows: back #F0F0F0, a 30-pixel title bar
// #404040 with white text, a 1-pixel border; the close cross #BFBFBF on a
// grid of `dot_pitch` (1: one pixel a dot; 3: 2 × 2 squares).
ChildStyle child_style(std::string title, ImVec2 content_size, std::optional<std::string> icon = std::nullopt,
                       float dot_pitch = 1.0f);

// One frame of a child window; its content draws below the title bar at
// the cursor. A click on the close box sets `frame.close`.
common::FormWindowRun show_child_window(gui::GuiContext& context, ChildFrame& frame, const ChildStyle& style,
                                        const std::function<void()>& content);

// ---- The update notice ----

inline constexpr float kNoticeWidth = 420.0f;
inline constexpr float kHeadlineWidth = 388.0f;
inline constexpr float kChangeWidth = 372.0f;
inline constexpr float kRowHeight = 14.0f;

struct WhatsNewState {
  std::string headline;
  float headline_height = kRowHeight;
  std::vector<std::string> changes;
  float list_height = 0.0f;
  bool list_offered = false;
  bool list_open = false;
  bool dont_ask_again = false;
  bool update_now_clicked = false;  // in this frame
  bool later_clicked = false;       // in this frame
};

// Rows a text takes at `width`: each line's characters × 5.6 / width,
// rounded up, at least 1; an empty text 1.
float estimate_text_rows(std::string_view text, float width);

// The list's labels: "·  " and the line, 3 pixels apart.
void changes_list(gui::GuiContext& context, const std::vector<std::string>& lines);

// The content height the notice needs for its state.
float notice_content_height(const WhatsNewState& content);

// One frame of the update notice: headline, the "What's new" row and list,
// "Don't ask again", "Update now" and "Later".
void show_whats_new_window(gui::GuiContext& context, ChildFrame& frame, const ChildStyle& style,
                           WhatsNewState& content);

// ---- The Encryption Manager window ----

// One frame of the Encryption Manager in its child window (its cross on the
// 3-pixel grid); a change of the keys drops the cached key list.
void show_encryption_manager_window(const gui::GuiContextHandle& context, key_manager::EncryptionWindow& window);

}  // namespace haldora::updates
