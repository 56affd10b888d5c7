/*
 * Turns a chosen text file into message rows or a UDS command list. import_chosen_file runs the
 * dialog, reads and decodes the file and passes the text to import_message_list, which selects the
 * parsers by kind.
 */
#include "haldora/editors/messages/import_job.hpp"

#include "fenwyr_core/common.hpp"
#include "fenwyr_files/uds_file.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::editors::messages {

// Kinds 0 and 1 have one parser each. Any other kind tries the UDS format, then CSV, then the
// Kvaser log, and the first to succeed wins; if none does, the error gathers what all three
// reported.
ImportResult import_message_list(std::uint8_t kind, std::string_view text, const MessageParsers& parsers) {
  auto rows_or_error = [](std::expected<std::vector<MessageRow>, std::string> got) -> ImportResult {
    if (got) return MessageRows{std::move(*got)};
    return ImportError{std::move(got.error())};
  };
  if (kind == 0) return rows_or_error(parsers.import_csv_messages(text));
  if (kind == 1) return rows_or_error(parsers.import_kvaser_log(text));

  auto uds = fenwyr_files::uds_file::read_command_file(text);
  if (uds.has_rows && (!uds.single.empty() || !uds.repeat.empty())) {
    return UdsCommandList{std::move(uds.single), std::move(uds.repeat), std::move(uds.warnings)};
  }
  auto csv = parsers.import_csv_messages(text);
  // Plain rows become single commands with no repeats, and the warnings of the UDS attempt are
  // left out.
  if (csv) return UdsCommandList{std::move(*csv), {}, {}};
  auto kvaser = parsers.import_kvaser_log(text);
  if (kvaser) return UdsCommandList{std::move(*kvaser), {}, {}};

  std::string message = "The file could not be read as a UDS command list.";
  if (!uds.warnings.empty()) {
    message += "\n\nUDS:\n";
    for (std::size_t i = 0; i < uds.warnings.size(); ++i) {
      if (i > 0) message += '\n';
      message += uds.warnings[i];
    }
  }
  message += "\n\nPeriodic CSV:\n" + csv.error();
  message += "\n\nKvaser log:\n" + kvaser.error();
  return ImportError{std::move(message)};
}

ImportResult import_chosen_file(file_picker::ImportInputs inputs, std::optional<file_picker::BusyGuard>& busy,
                                const MessageParsers& parsers) {
  auto chosen = file_picker::pick_file(std::move(inputs.dialog));
  // Lets go of the busy guard as soon as the dialog returns, also when nothing was chosen, and
  // before the file is read.
  busy.reset();
  if (!chosen) return NothingChosen{};
  auto bytes = platform::atomic_file::read_file(*chosen);
  if (!bytes) return ImportError{"Cannot read the file: " + bytes.error().message()};
  return import_message_list(inputs.kind, fenwyr_core::common::decode_text(*bytes), parsers);
}

}  // namespace haldora::editors::messages
