#pragma once
// The application's Cloud Settings window: the account editor opened on the
// page of one kind of account, saving the store after each change and
// showing what went wrong in a notice.

#include <cstdint>
#include <optional>

#include "editors/cloud/look/accounts/editor.hpp"
#include "haldora/gui/context.hpp"
#include "haldora_model/accounts/store.hpp"

namespace haldora::app {

struct CloudSettingsWindow {
  bool open = false;
  std::uint8_t kind = 0;  // 0 Mobile, 1 FTP, 2 Cloud Storage
  editors::cloud::CloudSettingsWindowState state;
  // Where the editor keeps its state, once drawn.
  std::optional<std::uint64_t> editor_key;
};

std::uint64_t cloud_settings_window_id();

// One frame while the window is open; closing forgets its place and the
// editor's state, so the next opening starts centred and fresh.
void cloud_settings_window(const gui::GuiContextHandle& context, haldora_model::accounts::AccountStore& store,
                           CloudSettingsWindow& window);

}  // namespace haldora::app
