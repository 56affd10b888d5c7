#pragma once
// Where the Encryption Manager is shown: one frame of its form, the
// settings window's section, and the frame's modal window that any part of
// the program opens by leaving a request in the GUI memory. After a frame
// that changed the store, the cached list of this PC's keys is dropped so
// that its other readers list the keys again.

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/gui/draw_area.hpp"
#include "key_manager/manager.hpp"

namespace haldora::key_manager {

// One frame of the manager's form into the area: the job polled, the
// window's view (kept under `id`) given the pending report, the form
// drawn. The changed flag, cleared.
bool show_encryption_form(const gui::GuiContextHandle& context, gui::DrawArea& area, EncryptionManager& manager,
                          std::uint64_t id);

// The manager of one showing place, made on its first show.
struct EncryptionPlace {
  std::optional<EncryptionManager> manager;
};

// The settings window's section: the manager made on first show, one frame
// of its form, the cached key list dropped after a change.
void encryption_section(EncryptionPlace& place, const gui::GuiContextHandle& context, gui::DrawArea& area,
                        std::uint64_t id);

// The frame's window (its manager and whether it is open) and the
// settings window's section, each a showing place of its own.
struct EncryptionWindow {
  EncryptionPlace place;
  bool open = false;
  // The window's top-left; negative: centred when it opens.
  ImVec2 position{-1.0f, -1.0f};
  EncryptionPlace section;
};

// The place's manager, made on first use over the shared store.
EncryptionManager& made(EncryptionPlace& place);

// The GUI memory key of the open request (a bool), and the request itself.
std::uint64_t encryption_manager_request_id();
void request_encryption_manager(gui::GuiContext& context);

// Each frame before drawing: a request opens the window (once per request,
// making the manager on the first); the manager's job is polled every frame
// so that a report arrives while the window is closed.
void encryption_frame_step(EncryptionWindow& window, gui::GuiContext& context);

// The window's content size: FormEncryption's stored size. The window
// itself is the frame's child window (updates::show_encryption_manager_window).
ImVec2 encryption_form_size();
std::uint64_t encryption_window_id();

}  // namespace haldora::key_manager
