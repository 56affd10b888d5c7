#pragma once
// The logger-wide panes of the project tree's storage items: the SD card
// pane (a draft that OK applies), the snapshots pane (the Snapshots window
// and the switching on of an internal source it asks for), the encryption
// pane and the sleep and wake-up pane (both change the project at once).
// Each is drawn at its stored form's size and returns whether the project
// changed in this frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"
#include "haldora_services/rsa_keys.hpp"

namespace haldora::editors::storage::look {

inline constexpr std::uint32_t kMegabyte = 1048576;

// One combo entry with the text it owns.
struct ValueText {
  std::uint32_t value = 0;
  std::string text;
  friend bool operator==(const ValueText&, const ValueText&) = default;
};

// The entries of "Max Log Size": 50, 100, 200 and 500 MB, and one for
// `current` when it is none of them ("300 MB", "1000000 bytes").
std::vector<ValueText> log_size_items(std::uint32_t current);
// The entries of "Max Logging Time" (seconds), and one for `current` when
// it is none of them ("2 hours", "2 minutes", "90 seconds").
std::vector<ValueText> log_time_items(std::uint32_t current);

// The SD card pane's draft, kept in the GUI memory while the pane is shown.
struct SdCardDraft {
  std::vector<std::uint32_t> downsampling_ms;
  std::array<std::uint8_t, 4> buses{};
  std::uint32_t max_log_size = 0;
  std::uint32_t max_log_time = 0;
  std::uint8_t use_partitions = 0;
  bool dirty = false;
  // What the three downsampling combos edit (seconds), as derived from the
  // draft when it was made, and the milliseconds they were derived from: a
  // partition the user left alone keeps its milliseconds.
  std::array<std::uint32_t, 3> seconds{};
  std::array<std::uint32_t, 3> derived{};
  std::vector<std::uint32_t> loaded_ms;
};
SdCardDraft sd_card_draft(const haldora_model::project::ProjectStorage& storage);
// The draft's downsampling list after the combos: an entry whose seconds
// are still those it was derived from keeps its loaded milliseconds.
std::vector<std::uint32_t> kept_downsampling(const SdCardDraft& draft, std::vector<std::uint32_t> rebuilt);

// Editor 13. `partitions` is whether the logger model has storage partitions.
// OK with the partitions switched on also prepares the CAN interfaces of the
// buses ticked for the backup partitions (`interfaces`, the project's).
bool sd_card_pane(gui::DrawArea& area, haldora_model::project::ProjectStorage& storage,
                  std::vector<haldora_model::project::ProjectInterface>& interfaces, bool partitions);

// What the snapshots pane needs besides the project.
struct SnapshotsPaneInputs {
  std::uint64_t owner_key = 0;
  std::uint8_t analog_count = 0;
  std::uint8_t digital_count = 0;
  gui::GuiContextHandle jobs;  // the DBC job's context
};
// Editor 14.
bool snapshots_pane(gui::DrawArea& area, haldora_model::project::Project& project, const SnapshotsPaneInputs& inputs);

// Editor 15, over this PC's log-encryption keys.
inline constexpr std::string_view kKeyNotOnThisPc = "Key from logger (not in this PC's key list)";
// The entries of "Encryption Key": this PC's keys by label, and the extra
// entry (last) when `label` names a key that is not among them; the entry
// selected for `label`, none for an empty label.
struct KeyChoices {
  std::vector<ValueText> items;
  std::optional<std::uint32_t> selected;
};
KeyChoices key_choices(std::span<const haldora_services::rsa_keys::LoggerKey> keys, std::string_view label);
bool encryption_pane(gui::DrawArea& area, haldora_model::project::ProjectGeneral& general,
                     std::span<const haldora_services::rsa_keys::LoggerKey> keys);

// The sleep rules: choosing a mode clears what that mode cannot use.
void apply_sleep_mode(haldora_model::project::ProjectGeneral& general, std::uint8_t mode);
// The alarm kind shown: 0 every day, 1 once, 2 minutes after sleep.
std::uint8_t shown_alarm_kind(const haldora_model::project::ProjectGeneral& general);
// Sets the flag of `kind` alone; true when the flags were not already so.
bool set_alarm_kind(haldora_model::project::ProjectGeneral& general, std::uint8_t kind);

// The alarm texts: the daily time "%H:%M:%S", the date and time
// "%d/%m/%Y %H:%M:%S"; a typed date and time is read in that form or as
// "%Y-%m-%d %H:%M:%S" or "%Y-%m-%d %H:%M", the whole text and a real date.
std::string alarm_time_text(const haldora_model::project::LocalDateTime& at);
std::string alarm_date_time_text(const haldora_model::project::LocalDateTime& at);
std::optional<std::uint32_t> read_alarm_time(std::string_view text);
std::optional<haldora_model::project::LocalDateTime> read_alarm_date_time(std::string_view text);

// Editor 18.
bool sleep_pane(gui::DrawArea& area, haldora_model::project::ProjectGeneral& general);

}  // namespace haldora::editors::storage::look
