#include "editors/storage/look/snapshot_window.hpp"

#include "haldora/common/forms.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage::look::snapshots {

winforms::ModalWindow snapshot_window_frame() {
  winforms::ModalWindow window;
  window.title = i18n::tr("Snapshots");
  const auto [w, h] = common::stored_form_size("FormSnapshots");
  window.content_size = {w, h};
  return window;
}

bool show_snapshot_window(SnapshotEditorState& state, std::vector<SnapshotFile>& files, bool& changed,
                          gui::GuiContext& context, std::uint64_t id, const winforms::ModalWindow& frame) {
  // The frame paints its border under the client area and leaves it out
  // when its width is 0.
  return winforms::run_modal_window(context, id, frame, [&](gui::DrawArea& area) {
    show_snapshot_editor(state, files, changed, area);
  });
}

}  // namespace haldora::editors::storage::look::snapshots
