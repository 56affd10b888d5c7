#pragma once
// The program's start-up and its frame, apart from the window: main() and
// the window loop go through them, and so do the headless journeys, so what
// one has at start the other has too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/app.hpp"

struct ImGuiContext;

namespace haldora::gui {
class Repainter;
class TextureManager;
}  // namespace haldora::gui

namespace haldora::app {

// What the App draws into: a toolkit context with the program's fonts
// installed, where repaint requests go, where pictures are uploaded.
struct GuiAttachment {
  ImGuiContext* imgui = nullptr;
  std::shared_ptr<gui::Repainter> repainter;
  std::shared_ptr<gui::TextureManager> textures;
};

// The GUI half of the start-up (create_app() is the first): the App's GUI
// context over the toolkit context, the one light style and the icon
// loader. Every slot of the start-up table (app/slots.hpp) is filled once
// create_app() and this have run.
void attach_gui(App& app, const GuiAttachment& attachment);

// One whole frame: logic, then UI. The toolkit frame has been begun. A pass
// the UI asked to discard is thrown away by `restart_pass` (which ends the
// toolkit frame undrawn and begins a new one) and the UI runs once more.
void app_frame(App& app, std::optional<std::uint64_t> main_window, bool close_requested,
               const std::function<void()>& restart_pass);

// Files the desktop dropped on the window with the pointer at `pointer`:
// queued for the next frame, which routes them.
void take_dropped_files(App& app, std::span<const std::filesystem::path> paths, ImVec2 pointer);

}  // namespace haldora::app
