#pragma once
// The window the snapshot editor is drawn in: its frame and caption, the
// editor in the client area, and the border when the frame has one.
// Closing and everything inside belong to the editor and the window.

#include <cstdint>
#include <vector>

#include "editors/storage/snapshot_editor.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::editors::storage::look::snapshots {

// The frame: titled "Snapshots", the client area FormSnapshots' stored size.
winforms::ModalWindow snapshot_window_frame();

// One frame of the window over `files`; `changed` is set when the editor
// changed them. True when the close cross was clicked.
bool show_snapshot_window(SnapshotEditorState& state, std::vector<SnapshotFile>& files, bool& changed,
                          gui::GuiContext& context, std::uint64_t id,
                          const winforms::ModalWindow& frame = snapshot_window_frame());

}  // namespace haldora::editors::storage::look::snapshots
