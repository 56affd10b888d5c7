#pragma once
// The dialog that asks for a new key's label before the key is generated
// (stored form "FormKeysCaption"). The typed label is checked every frame
// against the known keys; OK starts the generation with the trimmed label
// and closes the dialog, Cancel and the close cross only close it.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/gui/draw_area.hpp"
#include "key_manager/actions.hpp"

namespace haldora::editors::storage::look::rsa_keys {

struct KeyLabelDialog {
  bool& open;          // cleared when the dialog closes
  std::string& label;  // the text being typed, kept between frames
  std::span<const key_manager::RsaKeyEntry> keys;
  bool busy = false;   // a key job runs: OK stays disabled
  // Starts the key job (the Encryption Manager's starter).
  std::function<void(key_manager::KeyAction)> start_key_job;
};

// The dialog's window: FormKeysCaption's stored size under a title bar
// without text.
winforms::ModalWindow key_label_window();
std::uint64_t key_label_window_id();

// One frame of the open dialog; nothing while it is closed.
void show_key_label_dialog(KeyLabelDialog dialog, gui::GuiContext& context);

// The content alone, drawn into `area` (its top-left is the form's).
// True when it asked to close.
bool key_label_content(KeyLabelDialog& dialog, gui::DrawArea& area);

}  // namespace haldora::editors::storage::look::rsa_keys
