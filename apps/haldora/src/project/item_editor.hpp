#pragma once
// The settings editor of the selected scheme item or device node: what the
// window keeps of it between frames, what an editor body is handed, and the
// bodies other parts of the program provide.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "haldora/common/logger_model.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/credential_store.hpp"
#include "haldora_model/project.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "project/scheme_items.hpp"

namespace haldora::project {

// The editor's own state: dropped and made anew (empty) whenever the
// selection changes, kept while the same item stays selected.
struct ItemEditorState {
  std::any body;
  // Raised each time the state is made anew.
  std::uint64_t resets = 0;
};

// What one editor body gets for one frame.
struct ItemEditorInput {
  EditorRef ref;
  SettingsEditor editor = kNoEditor;
  std::uint8_t interface_index = 0;
  bool editable = false;
  // The generations map's counter and this editor's counter (none when the
  // map has no entry for it): a change gives the widgets fresh identities.
  std::uint64_t generations_counter = 0;
  std::optional<std::uint64_t> editor_counter;
  haldora_model::project::Project* project = nullptr;
  std::uint64_t project_generation = 0;
  common::ModelInputCounts upload_options;
  // Editor 15 only: the logger keys on this PC, the editor's own copy.
  std::vector<haldora_services::rsa_keys::LoggerKey> keys;
  // Editors 16 and 17 only: the user's credential store, when it opened.
  std::optional<haldora_model::credential_store::CredentialStore> credentials;
  ItemEditorState* state = nullptr;
};

// Result of an editor body: whether it changed the project.
inline constexpr std::uint8_t kEditorChanged = 1;

struct ItemEditorSeams {
  // Editors 0 to 10 and 12 to 18; an empty entry draws nothing.
  std::function<std::uint8_t(gui::DrawArea&, const ItemEditorInput&)> draw_item_editor;
  // Editor 11, the XCP editor of a CAN bus, with its region identity.
  std::function<std::uint8_t(gui::DrawArea&, std::uint8_t can_index, ImGuiID region, const ItemEditorInput&)>
      xcp_editor;
  // Where the key list and the credential store come from (tests put their
  // own in); empty: the GUI thread's cached keys and the user's store.
  std::function<std::vector<haldora_services::rsa_keys::LoggerKey>()> logger_keys;
  std::function<std::optional<haldora_model::credential_store::CredentialStore>()> credential_store;
};

}  // namespace haldora::project
