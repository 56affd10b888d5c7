#pragma once
// The content of the Encryption Manager window (stored form
// "FormEncryption"): this PC's keys newest first with the active one in
// red, the tool strip that starts the key actions, the selected key's
// public identifier, the new key's label window, the delete question and
// the box that shows each action's outcome.

#include <cstdint>

#include "haldora/gui/draw_area.hpp"
#include "key_manager/manager.hpp"

namespace haldora::editors::storage::look::rsa_keys {

struct KeyListContext {
  key_manager::EncryptionManager& manager;
  key_manager::EncryptionManagerView& view;
  bool busy = false;  // a key job of the manager runs
  std::uint64_t window_id = 0;
  gui::GuiContextHandle context;  // where the jobs report
};

// One frame of the form over the area (its top-left is the form's).
void key_list_form(KeyListContext& form, gui::DrawArea& area);

// The ids of the form's two message boxes and of its label window.
std::uint64_t delete_question_id(std::uint64_t window_id);
std::uint64_t outcome_box_id(std::uint64_t window_id);

}  // namespace haldora::editors::storage::look::rsa_keys
