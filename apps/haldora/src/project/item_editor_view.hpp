#pragma once
// The item editor view: the one routine that draws the settings editor of
// the selected project-tree item, by its editor number, over the part of
// the project that editor works on, and hands back whether it changed the
// project in this frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editors/messages/link_signals.hpp"
#include "editors/triggers/look/storage_controls.hpp"
#include "editors/triggers/pane.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_model/credential_store.hpp"
#include "haldora_model/project.hpp"
#include "haldora_services/rsa_keys.hpp"

namespace haldora::project {

// 0-6 the Channels interface's input editors, 7-8 a Custom interface's,
// 9 the custom bus, 10 a CAN bus, 11 XCP (drawn by the item pane), 12
// triggers, 13 SD card, 14 snapshots, 15 encryption, 16 S3 upload, 17 FTP
// upload, 18 sleep and wake-up.
using ItemEditor = std::uint8_t;

// The title of an editor's window, untranslated; empty for the editors
// whose window carries none.
std::string_view item_editor_title(ItemEditor editor);

// What the connected or chosen logger model offers the editors.
struct LoggerCapabilities {
  std::uint8_t analog_inputs = 0;
  std::uint8_t digital_inputs = 0;
  std::uint8_t output_bus = 0;
  bool partitions = false;
  // The project window's own; a change makes the Snapshots window fresh.
  std::uint64_t key = 0;
};

struct EditorItem {
  ItemEditor editor = 0;
  std::uint8_t index = 0;  // the interface's index within its kind
};

// Everything one frame of an editor is handed.
struct ItemEditorContext {
  EditorItem item;
  haldora_model::project::Project& project;
  LoggerCapabilities capabilities;
  gui::GuiContextHandle jobs;  // the context the editors' jobs report to
  editors::triggers::TriggersFamily* triggers = nullptr;
  std::uint64_t project_generation = 0;
  bool editable = true;
  std::span<const haldora_services::rsa_keys::LoggerKey> keys;
  const haldora_model::accounts::AccountStore* accounts = nullptr;
  const std::optional<haldora_model::credential_store::CredentialStore>& credentials;
  editors::triggers::look::PublicationRequest* publication = nullptr;
  // Written by draw_item_editor: whether the editor changed the project,
  // and the name of the missing item when the line was shown instead.
  bool changed = false;
  std::optional<std::string> missing = std::nullopt;
};

// The missing-item line: "This project has no {name}." (in Chinese
// "此项目没有 {name}。"), built in place, never looked up.
std::string missing_item_text(std::string_view name);

// The channels the custom bus can carry: "TimeStamp", "RTC", the Channels
// interface's inputs, then the signals and frames of the CAN buses.
std::vector<editors::messages::LinkCandidate> custom_bus_channels(const haldora_model::project::Project& project);

// The list above, made again only when the project, its interfaces or its
// database revision changed since the last call for `cache`.
struct ChannelListCache {
  std::uint64_t generation = ~std::uint64_t{0};
  std::uint64_t revision = ~std::uint64_t{0};
  std::uint64_t fingerprint = 0;
  std::vector<editors::messages::LinkCandidate> channels;
};
const std::vector<editors::messages::LinkCandidate>& cached_custom_bus_channels(
    ChannelListCache& cache, const haldora_model::project::Project& project, std::uint64_t generation);

// One frame of the item's editor; the result goes to `context.changed`.
void draw_item_editor(gui::DrawArea& ui, ItemEditorContext& context);

}  // namespace haldora::project

namespace haldora::common {
// The editors of the custom bus item (editor 9: its periodic messages over
// the channels the bus can carry) and of a CAN item (editor 10: the CAN bus
// form of CAN or CAN FD interface `bus`, titled "CAN " and the number), each
// inside a scope of its own. True when the project changed in this frame.
bool custom_bus_editor_host(gui::DrawArea& ui, const gui::GuiContextHandle& jobs,
                            haldora_model::buses::CustomSettings& settings,
                            const std::vector<editors::messages::LinkCandidate>& channels);
bool can_bus_editor_host(gui::DrawArea& ui, haldora_model::project::Project& project,
                         haldora_model::buses::BusSettings& settings, std::string_view title, std::uint8_t bus);
}  // namespace haldora::common
