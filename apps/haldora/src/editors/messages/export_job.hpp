#pragma once
// The message-list export job: the save dialog, then the list written over
// the chosen file; and the one result a message pane's job slot carries for
// its imports and exports.

#include <optional>
#include <string>
#include <variant>

#include "haldora/editors/messages/import_job.hpp"
#include "haldora/file_picker/launchers.hpp"

namespace haldora::editors::messages {

struct ExportCancelled {
  bool operator==(const ExportCancelled&) const = default;
};
struct ExportWritten {
  bool operator==(const ExportWritten&) const = default;
};
struct ExportFailed {
  std::string text;
  bool operator==(const ExportFailed&) const = default;
};
using ExportResult = std::variant<ExportCancelled, ExportWritten, ExportFailed>;

// What a message pane's job slot gives back.
using MessageJobResult = std::variant<ImportResult, ExportResult>;

// The dialog, the busy slot given back as it closes, then the list written
// through a temporary file beside the chosen one.
ExportResult export_to_chosen_file(file_picker::ExportInputs inputs, std::optional<file_picker::BusyGuard>& busy);

// The job body for `file_picker::spawn_export_job`.
template <class T>
void export_message_list(file_picker::JobArgs<file_picker::ExportInputs, T> args) {
  T result(export_to_chosen_file(std::move(args.inputs), args.busy));
  args.ticket.release();
  args.sender.send(std::move(result));
}

}  // namespace haldora::editors::messages
