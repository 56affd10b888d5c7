#pragma once
// The message editors' import of a message list: the dialog, then the file
// read as text and tried with the readers of the chosen kind.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fenwyr_files/output_messages.hpp"
#include "haldora/file_picker/launchers.hpp"

namespace haldora::editors::messages {

using fenwyr_files::output_messages::MessageRow;

// The editors' two readers of their own formats.
struct MessageParsers {
  // A periodic-message CSV ("Error parsing csv: no messages found." ...).
  std::function<std::expected<std::vector<MessageRow>, std::string>(std::string_view)> import_csv_messages;
  // A Kvaser text log ("No frames found in the Kvaser log." ...).
  std::function<std::expected<std::vector<MessageRow>, std::string>(std::string_view)> import_kvaser_log;
};

struct NothingChosen {
  bool operator==(const NothingChosen&) const = default;
};
struct MessageRows {
  std::vector<MessageRow> rows;
};
struct UdsCommandList {
  std::vector<MessageRow> single;
  std::vector<MessageRow> repeat;
  std::vector<std::string> warnings;
};
struct ImportError {
  std::string text;
};
using ImportResult = std::variant<NothingChosen, MessageRows, UdsCommandList, ImportError>;

// What the file's text gives for `kind` (0 CSV, 1 Kvaser log, other: a UDS
// command list with the two others as fall-backs).
ImportResult import_message_list(std::uint8_t kind, std::string_view text, const MessageParsers& parsers);

// The dialog, the busy slot given back as it closes, then the chosen file
// read and parsed.
ImportResult import_chosen_file(file_picker::ImportInputs inputs, std::optional<file_picker::BusyGuard>& busy,
                                const MessageParsers& parsers);

// The job body for `file_picker::spawn_import_job`; `T` is the slot's
// result, `ImportResult` or a pane's wider one made from it.
struct ImportMessageListJob {
  std::shared_ptr<const MessageParsers> parsers;
  template <class T>
  void operator()(file_picker::JobArgs<file_picker::ImportInputs, T> args) const {
    T result(import_chosen_file(std::move(args.inputs), args.busy, *parsers));
    args.ticket.release();
    args.sender.send(std::move(result));
  }
};

}  // namespace haldora::editors::messages
