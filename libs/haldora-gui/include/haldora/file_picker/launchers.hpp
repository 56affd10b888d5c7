#pragma once
// The launchers that open a native dialog in a job, and the two plain
// dialog bodies of the configuration-file launchers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fenwyr_files/uds_file.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"

namespace haldora::file_picker {

// ---- Configuration files (load and save) -------------------------------------

// The outcome of a configuration-file dialog: the window's data handed in,
// and the chosen path (none when cancelled or not shown).
template <class Data>
struct ConfigFileChoice {
  Data data;
  std::optional<std::filesystem::path> path;
};

template <class Data>
struct DialogInputs {
  FileDialog dialog;
  Data data;
};

namespace detail {
// The order every dialog job keeps: the dialog, the busy slot back at once,
// the ticket back just before the one send.
template <class Data, class Dialog>
void config_choice_job(JobArgs<DialogInputs<Data>, ConfigFileChoice<Data>> args, Dialog run_dialog) {
  auto path = run_dialog(std::move(args.inputs.dialog));
  args.busy.reset();
  args.ticket.release();
  args.sender.send(ConfigFileChoice<Data>{std::move(args.inputs.data), std::move(path)});
}
}  // namespace detail

template <class Data>
void open_file_job(JobArgs<DialogInputs<Data>, ConfigFileChoice<Data>> args) {
  detail::config_choice_job(std::move(args), &pick_file);
}

template <class Data>
void save_file_job(JobArgs<DialogInputs<Data>, ConfigFileChoice<Data>> args) {
  detail::config_choice_job(std::move(args), &save_file);
}

inline constexpr std::string_view kConfigFileLabel = "Logger configuration file";

namespace detail {
template <class Data, class Body>
void spawn_config_dialog(const JobSlot<ConfigFileChoice<Data>>& slot, const gui::GuiContextHandle& context,
                         Data data, FileDialog dialog, Body body) {
  if (!slot.empty()) return;
  // Not counted: the close prompt does not wait for a configuration dialog.
  spawn_job(slot, context, std::string(kConfigFileLabel), false,
            DialogInputs<Data>{std::move(dialog), std::move(data)}, std::move(body));
}
}  // namespace detail

template <class Data>
void spawn_config_file_job(const JobSlot<ConfigFileChoice<Data>>& slot, const gui::GuiContextHandle& context,
                           Data data, FileDialog dialog) {
  detail::spawn_config_dialog(slot, context, std::move(data), std::move(dialog), &open_file_job<Data>);
}

template <class Data>
void spawn_config_file_job_2(const JobSlot<ConfigFileChoice<Data>>& slot, const gui::GuiContextHandle& context,
                             Data data, FileDialog dialog) {
  detail::spawn_config_dialog(slot, context, std::move(data), std::move(dialog), &save_file_job<Data>);
}

// ---- Message-list import ------------------------------------------------------

struct ImportInputs {
  FileDialog dialog;
  std::uint8_t kind = 2;  // 0 CSV, 1 Kvaser log, anything else a UDS command list
};

// Appends the filters of an import kind (translated in the thread's language).
void add_import_filters(FileDialog& dialog, std::uint8_t kind);

// `body` is the message-list import of the editors, given the dialog and kind.
template <class T, class Body>
void spawn_import_job(const JobSlot<T>& slot, const gui::GuiContextHandle& context, std::uint8_t kind, Body body) {
  FileDialog dialog = new_dialog(*context);
  std::string title = i18n::tr("Import");
  dialog.set_title(title);
  add_import_filters(dialog, kind);
  spawn_job(slot, context, std::move(title), true, ImportInputs{std::move(dialog), kind}, std::move(body));
}

// ---- Message-list export ------------------------------------------------------

// The forms a message list is read from and written to.
enum class MessageFileKind : std::uint8_t { Csv = 0, KvaserLog = 1, UdsCommandList = 2 };

using fenwyr_files::uds_file::MessageListExport;

MessageFileKind export_kind(const MessageListExport& what);

// "UDS {name}" with the name's outer white space removed, "UDS" without
// one. The name comes from a project file: it is cut to what one file name
// can safely be (no folder separators, NUL, control characters or leading
// dot, at most 200 bytes).
std::string suggested_uds_file_name(const std::optional<std::string>& name);

// Appends the kind's one filter (translated in the thread's language) and,
// for a UDS command list, the suggested file name.
void add_export_filter(FileDialog& dialog, const MessageListExport& what);

struct ExportInputs {
  FileDialog dialog;
  MessageListExport what;
};

// Starts `body` (the editors' message-list export) with a save dialog for
// `what`, unless the slot holds a job or another dialog holds the busy
// slot: then the request is dropped without a word.
template <class T, class Body>
void spawn_export_job(const JobSlot<T>& slot, const gui::GuiContextHandle& context, MessageListExport what,
                      Body body) {
  FileDialog dialog = new_dialog(*context);
  std::string title = i18n::tr("Export");
  dialog.set_title(title);
  add_export_filter(dialog, what);
  spawn_job(slot, context, std::move(title), true, ExportInputs{std::move(dialog), std::move(what)},
            std::move(body));
}

// A message pane's poll of its import or export job, once per frame.
template <class T>
std::optional<std::expected<T, std::string>> poll_message_job(const JobSlot<T>& slot, gui::GuiContext& context) {
  return poll_job(slot, context);
}

}  // namespace haldora::file_picker
