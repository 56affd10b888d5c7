#pragma once
// The internal storage view's state as far as the device part needs it: the
// jobs that tell whether the view holds the logger, and what it forgets when
// the logger changes. The storage view's own pane fills in the rest.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/file_picker.hpp"

namespace haldora::sd {

// A running job of the view: its outcome arrives as a text (empty: done).
using ViewJob = file_picker::JobSlot<std::string>;

// One log of the card as the view lists it.
struct CardLog {
  std::uint8_t partition = 0;
  std::uint16_t index = 0;
  std::string name;
};

// What the view knows of the card; lookup tables are seeded afresh each time
// the contents are emptied, so that stale keys never match a new card.
struct CardContents {
  std::vector<std::uint8_t> partitions;
  std::vector<CardLog> logs;
  std::uint64_t name_seed = 0;
  std::uint64_t index_seed = 0;
};

// The card information record: nothing read yet, or the product text.
struct CardInformation {
  std::optional<std::string> product;
};

// Transfer states: 0 to 5 belong to one logger's card, 2 is idle; 6 and
// above survive a change of logger.
inline constexpr std::uint8_t kTransferIdle = 2;
inline constexpr std::uint8_t kTransferHoldsLogger = 6;

struct SdCardView {
  std::uint64_t change_counter = 0;
  // The slot shared with other parts of the program; it outlives loggers.
  ViewJob shared_job;
  // The three jobs that hold the logger (the download counted first), then
  // the card read and the following of the recording log, which do not.
  ViewJob download_job;
  ViewJob restore_job;
  ViewJob merge_job;
  ViewJob card_read_job;
  ViewJob follow_job;
  CardContents contents;
  CardInformation card_info;
  std::optional<std::pair<std::string, std::string>> last_result;
  std::optional<std::pair<std::string, std::string>> last_error;
  std::optional<std::filesystem::path> download_destination;
  std::optional<std::string> find_message;
  std::vector<std::string> list_texts;
  std::uint32_t selected_count = 0;
  std::uint32_t listed_count = 0;
  bool select_all = false;
  bool list_dirty = false;
  std::uint8_t remembered = 255;
  std::uint8_t transfer_state = kTransferIdle;
};

// True while any card job runs (card read, download, merge, restore, follow).
bool is_busy(const SdCardView& view);
// No card job, no transfer in state 6 and an empty shared slot.
bool is_idle(const SdCardView& view);
// The view holds the logger: its shared slot, a logger job other than the
// card read and the follow, or transfer state 6.
bool holds_logger(const SdCardView& view);
// Empties the card contents with fresh lookup seeds, as a new card read does.
void empty_contents(CardContents& contents);
// Forgets the previous logger's card; the shared slot and the remaining
// jobs stay.
void reset_view(SdCardView& view);

// Every character but A-Z, a-z, 0-9 and "-" becomes one "_" (a multi-byte
// UTF-8 character counts as one).
std::string clean_name_part(std::string_view text);

}  // namespace haldora::sd
