#pragma once
// What the add-items dialog decides, apart from its drawing: its two modes,
// the rows of the signals grid narrowed by the find text, the rows of the
// internal-source grid narrowed by the filter, the enable button, and the
// adding on OK with the snapshot file's item limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "editors/storage/input_items.hpp"

namespace haldora::editors::storage::look::snapshots {

// A snapshot file holds at most this many items, signals and input items
// together (plus its two time stamps).
using haldora_model::project::SnapshotSignal;

inline constexpr std::size_t kSnapshotItemLimit = 13;

// (message index, signal index) within the chosen library file.
using TickedSignal = std::pair<std::size_t, std::size_t>;

struct AddSignalsMode {
  std::string find;
  std::vector<TickedSignal> ticked;
  std::size_t library_file = 0;
};
struct AddChannelsMode {
  std::vector<InputItemRef> ticked;
};
// Closed, adding signals, or adding internal channels.
using AddItemsMode = std::variant<std::monostate, AddSignalsMode, AddChannelsMode>;

struct AddItemsSignalRow {
  const dbc::model::DbcSignal* signal = nullptr;
  std::size_t message = 0;
  std::size_t index = 0;
  std::string ident;
};

// "0x" and the message's identifier in upper-case hexadecimal: eight digits
// at least for the extended kinds (extended, CAN FD extended, J1939), three
// for the others.
std::string message_ident_text(const dbc::model::DbcMessage& message);

// Every signal of the database, in message order, whose lower-cased name
// holds the lower-cased find text, or else whose message's name does; all of
// them for an empty find text.
std::vector<AddItemsSignalRow> signal_rows(const dbc::model::DbcDatabase& database, std::string_view find);

// The same rows kept between frames: the lower-cased names are made once
// per database, the rows again only when the find text or the database
// changes. A database is known by its address, its message list's address
// and size, and a revision its owner raises when it replaces it.
struct SignalRowCache {
  const dbc::model::DbcDatabase* database = nullptr;
  const dbc::model::DbcMessage* messages = nullptr;
  std::size_t message_count = 0;
  std::uint64_t revision = 0;
  std::vector<std::string> message_names;  // lower-cased, one per message
  std::vector<std::string> signal_names;   // lower-cased, all signals in order
  std::vector<std::string> idents;         // one per message
  bool rows_made = false;
  std::string find;
  std::vector<AddItemsSignalRow> rows;
};
const std::vector<AddItemsSignalRow>& cached_signal_rows(SignalRowCache& cache,
                                                         const dbc::model::DbcDatabase& database,
                                                         std::uint64_t revision, std::string_view find);

// The internal filter: 0 all, 1 GNSS items, 2 IMU, 3 digital, 4 analog.
bool passes_filter(InputItemRef item, std::uint8_t filter);

struct AddOutcome {
  bool full = false;     // the file reached its limit before every tick was added
  bool changed = false;
};

// OK in signals mode: copies the ticked signals (with a copy of their
// message without signals, once per identifier) into the file. Ticks whose
// indexes no longer exist and signals already there (same name and message
// identifier) are passed over.
AddOutcome add_ticked_signals(SnapshotFile& file, const dbc::model::DbcDatabase& library,
                              std::span<const TickedSignal> ticked);
// OK in internal mode: appends the ticked channels the project provides.
AddOutcome add_ticked_channels(SnapshotFile& file, std::span<const InputItemRef> ticked,
                               std::span<const InputItemRef> provided);

// Whether the enable button can switch the selected channel's source on: a
// grey channel, and a geofence only where the Channels interface has a zone.
bool can_enable_source(std::optional<InputItemRef> selected, std::span<const InputItemRef> provided,
                       const InputSettings* settings);
// The button's caption in the program's language.
std::string enable_caption(std::optional<InputItemRef> selected, bool enabled);

}  // namespace haldora::editors::storage::look::snapshots
