#pragma once
// The Cloud Settings editor: the pages Mobile, FTP Settings and Cloud
// Storage of the stored form "FormMobileFtp", each a list of the store's
// entries with New, Edit and Delete and, while an entry is edited, its
// panel with OK and Cancel. The editor changes the store in place and
// reports a change; its host saves the store.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editors/cloud/look/accounts/forms.hpp"
#include "editors/cloud/look/accounts/state.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::editors::cloud::look {

// A named button of the form inside a scope that is inactive unless
// `enabled`; true when clicked while enabled.
bool named_button_scope(const designer::FormView& view, gui::DrawArea& area, bool enabled,
                        std::string_view control_name);

}  // namespace haldora::editors::cloud::look

namespace haldora::editors::cloud::look::accounts {

// The id of the one-shot page request that other panes leave in the GUI
// context memory (a SettingsPage byte, taken when read).
inline constexpr std::uint64_t kPageRequestId = 0x636c6f75642d7067ull;
void request_settings_page(gui::GuiContext& context, SettingsPage page);

// The tab strip over `tabControl1`; a click writes the strip index.
void page_tabs(bool enabled, const designer::FormView& view, gui::DrawArea& area, std::size_t& index);

// What the page list works on.
struct ListPanel {
  std::string_view list_box;
  std::span<const std::string> entries;
  std::string_view new_button;
  std::string_view edit_button;
  std::string_view delete_button;
  std::uint64_t transfer_key = 0;
  gui::GuiContextHandle context;
};

// The page list with its tool strip (and, on the Cloud Storage page, Import…
// and Export…); works through the state.
void account_list_panel(bool enabled, const designer::FormView& view, gui::DrawArea& area, const ListPanel& panel,
                        CloudSettingsState& state, const AccountStore& store);

// The key of the account transfer state beside an editor's state.
std::uint64_t transfer_state_key(std::uint64_t editor_id);
// The key of the editor's state under its area.
std::uint64_t settings_state_key(const gui::DrawArea& area);
// The key of the state of the editor that `edit_and_save` draws in `host`.
std::uint64_t body_state_key(const gui::DrawArea& host);

// What one frame needs beside the state.
struct EditorFrame {
  gui::GuiContextHandle context;
  std::uint64_t id = 0;                 // the editor's
  std::uint8_t page_request = kNoPageRequest;
  std::uint32_t timeout_bound = kDefaultTimeoutBound;
};

// The stored form with this frame's overrides for the state: the shown tab
// page, the open panel, the fixed page over the whole form, the widened list.
designer::FormView settings_view(const CloudSettingsState& state, const ImRect& form_rect);

// One frame of the editor; true when the store changed (an entry saved or
// deleted).
bool settings_editor(const EditorFrame& frame, gui::DrawArea& area, CloudSettingsState& state, AccountStore& store);

// The entry point: the form laid out in a child area of `ui` at its stored
// size, the state kept in the GUI context memory. `page_request` is a
// SettingsPage or 255.
bool show_mobile_ftp_form(const gui::GuiContextHandle& context, gui::DrawArea& ui, AccountStore& store,
                          std::uint8_t page_request);

}  // namespace haldora::editors::cloud::look::accounts

// The cloud windows reach the editor under the transfer module's name.
namespace haldora::editors::cloud::look::transfer {
using accounts::show_mobile_ftp_form;
}  // namespace haldora::editors::cloud::look::transfer

namespace haldora::editors::cloud {

inline constexpr std::string_view kSaveFailedPrefix = "The cloud settings could not be saved: ";

// The Cloud Settings window's own state.
struct CloudSettingsWindowState {
  bool started = false;
  std::optional<i18n::Text> notice;
};

// The body both hosts run each frame: the editor with the page request, and
// the store saved when it changed; a failed save leaves its message in
// `notice`, a good one clears it. True when the store changed.
bool edit_and_save(const gui::GuiContextHandle& context, gui::DrawArea& area,
                   haldora_model::accounts::AccountStore& store, std::uint8_t page_request,
                   std::optional<i18n::Text>& notice);

// The warnings the store gathered when it was read, one a line; none
// without any.
std::optional<i18n::Text> store_notices_text(const haldora_model::accounts::AccountStore& store);

// The Cloud Settings window's body for the requested kind (0 Mobile, 1 FTP,
// 2 Cloud Storage); the load messages become the notice on its first call.
bool save_after_edit(const gui::GuiContextHandle& context, gui::DrawArea& area,
                     haldora_model::accounts::AccountStore& store, CloudSettingsWindowState& window,
                     std::uint8_t kind);

}  // namespace haldora::editors::cloud
