/*
 * Decides what the add-items dialog shows and what its OK stores. The signal rows come from a
 * search over the database, made afresh by signal_rows or kept between frames by
 * cached_signal_rows; both must select the same rows. The rows hold pointers into the database, so
 * they are good only while its messages and signals stay in place. On OK the ticked signals or
 * channels are appended to the snapshot file, with one item limit counted over both lists. The
 * last two functions govern the button that switches a missing source on.
 */
#include "editors/storage/add_items.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage::look::snapshots {

namespace model = dbc::model;

// The widths are minimums, not cuts: identifier 0x7 reads 0x007 as a standard message and
// 0x00000007 as an extended one.
std::string message_ident_text(const model::DbcMessage& message) {
  switch (message.MsgType) {
    case model::DbcMsgType::Extended:
    case model::DbcMsgType::CanFDExtended:
    case model::DbcMsgType::J1939PG: return fmt::format("0x{:08X}", message.CANID);
    default: return fmt::format("0x{:03X}", message.CANID);
  }
}

std::vector<AddItemsSignalRow> signal_rows(const model::DbcDatabase& database, std::string_view find) {
  std::vector<AddItemsSignalRow> rows;
  const std::string needle = fenwyr_core::unicode::to_lower(find);
  for (std::size_t m = 0; m < database.Messages.size(); ++m) {
    const model::DbcMessage& message = database.Messages[m];
    std::optional<bool> message_matches;  // worked out once, when a signal needs it
    for (std::size_t s = 0; s < message.Items.size(); ++s) {
      const model::DbcSignal& signal = message.Items[s];
      // The signal's own name is tried first, so a message's name is lower-cased only when one of
      // its signals fails. A message whose name matches brings in all its signals.
      bool shown = needle.empty() || fenwyr_core::unicode::to_lower(signal.Name).find(needle) != std::string::npos;
      if (!shown) {
        if (!message_matches) {
          message_matches = fenwyr_core::unicode::to_lower(message.Name).find(needle) != std::string::npos;
        }
        shown = *message_matches;
      }
      if (shown) rows.push_back({&signal, m, s, message_ident_text(message)});
    }
  }
  return rows;
}

const std::vector<AddItemsSignalRow>& cached_signal_rows(SignalRowCache& cache, const model::DbcDatabase& database,
                                                         std::uint64_t revision, std::string_view find) {
  // A change in place that keeps the addresses and the message count, such as a renamed signal,
  // shows only through the revision. Without a raised revision the old names and rows would be
  // served.
  const bool same_database = cache.database == &database && cache.messages == database.Messages.data() &&
                             cache.message_count == database.Messages.size() && cache.revision == revision;
  if (!same_database) {
    // The full reset also clears rows_made, so the rows are made again even when the find text is
    // the same.
    cache = SignalRowCache{};
    cache.database = &database;
    cache.messages = database.Messages.data();
    cache.message_count = database.Messages.size();
    cache.revision = revision;
    for (const model::DbcMessage& message : database.Messages) {
      cache.message_names.push_back(fenwyr_core::unicode::to_lower(message.Name));
      cache.idents.push_back(message_ident_text(message));
      for (const model::DbcSignal& signal : message.Items) {
        cache.signal_names.push_back(fenwyr_core::unicode::to_lower(signal.Name));
      }
    }
  }
  // rows_made is needed because a fresh cache has an empty find text: the first call with an empty
  // search would otherwise match it and return no rows.
  if (cache.rows_made && cache.find == find) return cache.rows;
  cache.find = std::string(find);
  cache.rows.clear();
  cache.rows_made = true;
  const std::string needle = fenwyr_core::unicode::to_lower(find);
  // Position in signal_names, which runs on across messages. It advances for hidden signals too:
  // after a message with 2 signals, signal 1 of the next one is entry 3.
  std::size_t flat = 0;
  for (std::size_t m = 0; m < database.Messages.size(); ++m) {
    const model::DbcMessage& message = database.Messages[m];
    const bool message_matches = !needle.empty() && cache.message_names[m].find(needle) != std::string::npos;
    for (std::size_t s = 0; s < message.Items.size(); ++s, ++flat) {
      const bool shown =
          needle.empty() || message_matches || cache.signal_names[flat].find(needle) != std::string::npos;
      if (shown) cache.rows.push_back({&message.Items[s], m, s, cache.idents[m]});
    }
  }
  // The reference is into the cache, so the next call with another find text or database changes
  // what it shows.
  return cache.rows;
}

// Filter numbers are not item codes: filter 1 takes code 3, and filter 2 takes codes 0 to 2
// together. An unknown filter hides everything.
bool passes_filter(InputItemRef item, std::uint8_t filter) {
  switch (filter) {
    case 0: return true;
    case 1: return item.code == 3;
    case 2: return item.code <= 2;
    case 3: return item.code == 4;
    case 4: return item.code == 5;
    default: return false;
  }
}

namespace {

// Signals and channels share the limit: 8 signals and 5 channels make a full file. The comparison
// also covers a file that already holds more than the limit.
bool file_full(const SnapshotFile& file) { return file.items.size() + file.channels.size() >= kSnapshotItemLimit; }

}  // namespace

AddOutcome add_ticked_signals(SnapshotFile& file, const model::DbcDatabase& library,
                              std::span<const TickedSignal> ticked) {
  AddOutcome outcome;
  for (const auto& [m, s] : ticked) {
    if (m >= library.Messages.size() || s >= library.Messages[m].Items.size()) continue;
    // Earlier ticks stay added when the limit stops the loop. With 12 items held and two new
    // ticks, the first goes in and the second sets full, so full and changed are both true.
    if (file_full(file)) {
      outcome.full = true;
      break;
    }
    const model::DbcMessage& message = library.Messages[m];
    const model::DbcSignal& signal = message.Items[s];
    // Searches the growing list, so a signal ticked twice is added once as well.
    const bool held = std::any_of(file.items.begin(), file.items.end(), [&](const SnapshotSignal& item) {
      return item.signal.Name == signal.Name && item.can_id == message.CANID;
    });
    if (held) continue;
    SnapshotSignal item;
    item.signal = signal;
    item.signal.IsSnapshot = false;
    item.can_id = message.CANID;
    item.bus = 0;
    file.items.push_back(std::move(item));
    const bool has_message = std::any_of(file.item_groups.begin(), file.item_groups.end(),
                                         [&](const model::DbcMessage& copy) { return copy.CANID == message.CANID; });
    if (!has_message) {
      // The message is copied whole to keep its other fields, then emptied of signals, as the
      // chosen ones are stored in file.items.
      model::DbcMessage copy = message;
      copy.Items.clear();
      file.item_groups.push_back(std::move(copy));
    }
    outcome.changed = true;
  }
  return outcome;
}

AddOutcome add_ticked_channels(SnapshotFile& file, std::span<const InputItemRef> ticked,
                               std::span<const InputItemRef> provided) {
  AddOutcome outcome;
  for (const InputItemRef item : ticked) {
    // Tested before the limit, so a tick the project does not provide never reports the file as
    // full.
    if (std::find(provided.begin(), provided.end(), item) == provided.end()) continue;
    if (file_full(file)) {
      outcome.full = true;
      break;
    }
    if (std::find(file.channels.begin(), file.channels.end(), item) != file.channels.end()) continue;
    file.channels.push_back(item);
    outcome.changed = true;
  }
  return outcome;
}

bool can_enable_source(std::optional<InputItemRef> selected, std::span<const InputItemRef> provided,
                       const InputSettings* settings) {
  if (!selected) return false;
  // A channel that is already provided has nothing left to enable.
  if (std::find(provided.begin(), provided.end(), *selected) != provided.end()) return false;
  const bool geofence = selected->code == 3 && selected->number >= 25 && selected->number <= 28;
  // Null settings count as having no zone, so channel 26 is refused there while channel 5 is
  // accepted.
  return !geofence || (settings != nullptr && !settings->geofences.empty());
}

std::string enable_caption(std::optional<InputItemRef> selected, bool enabled) {
  // The general caption stands in whenever the button is off, even with a channel selected.
  if (!enabled || !selected) return std::string(i18n::tr("Enable source in project"));
  const std::string_view word = internal_source_texts(*selected).source_word;
  // The caption is built in both languages here rather than looked up: the
  // source word sits at another place in the Chinese sentence.
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return fmt::format("在项目中启用{}", word);
  return fmt::format("Enable {} in project", word);
}

}  // namespace haldora::editors::storage::look::snapshots
