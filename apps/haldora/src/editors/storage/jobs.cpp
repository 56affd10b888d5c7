#include "editors/storage/jobs.hpp"

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "fenwyr_core/utf8.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::editors::storage::jobs {

namespace km = key_manager;

namespace {

// The action on the locked store and the listing after it.
km::KeyJobOutcome act(KeyJobInputs& inputs, const std::filesystem::path& path) {
  km::KeyJobOutcome outcome;
  outcome.changed = km::changes_store(inputs.action);
  km::SharedKeyStore& shared = *inputs.store;
  std::lock_guard lock(shared.mutex);
  if (shared.faulted && shared.reopen) {
    try {
      shared.store = shared.reopen();
      shared.faulted = false;
    } catch (...) {
      // Still marked: the next job tries again; this one acts on what is open.
    }
  }
  if (!shared.store) {
    outcome.message = "Failed: the key store is not open";
    outcome.keys = std::move(inputs.keys);
    return outcome;
  }
  try {
    auto report = inputs.run_action(*shared.store, inputs.action, path);
    if (report) {
      outcome.message = std::move(report->message);
      outcome.selection = std::move(report->selection);
    } else {
      outcome.message = "Failed: " + report.error();
    }
  } catch (...) {
    shared.faulted = true;
    outcome.message = std::string(kKeyJobFaultText);
    outcome.selection = {};
    outcome.keys = std::move(inputs.keys);
    return outcome;
  }
  try {
    outcome.keys = shared.store->keys();
  } catch (...) {
    outcome.keys = std::move(inputs.keys);
  }
  return outcome;
}

enum class KeyDialog { None, Open, Save };

void key_job_body(KeyJobArgs args, KeyDialog kind) {
  std::filesystem::path chosen;
  if (kind != KeyDialog::None) {
    std::optional<std::filesystem::path> path = kind == KeyDialog::Open ? file_picker::pick_file(args.inputs.dialog)
                                                                        : file_picker::save_file(args.inputs.dialog);
    args.busy.reset();
    if (!path) {
      args.ticket.release();
      args.sender.send(km::KeyJobReport{});
      return;
    }
    chosen = std::move(*path);
  } else {
    args.busy.reset();
  }
  km::KeyJobReport report = act(args.inputs, chosen);
  args.ticket.release();
  args.sender.send(std::move(report));
}

std::string cannot_open(std::string_view why) { return "Cannot open DBC: " + std::string(why); }

std::string dbc_error_text(const dbc::net::DbcError& error) {
  if (error.kind() == dbc::net::DbcError::Kind::Io) return error.io_error().message();
  return error.detail();
}

}  // namespace

void run_key_open_job(KeyJobArgs args) { key_job_body(std::move(args), KeyDialog::Open); }
void run_key_save_job(KeyJobArgs args) { key_job_body(std::move(args), KeyDialog::Save); }
void run_key_job(KeyJobArgs args) { key_job_body(std::move(args), KeyDialog::None); }

std::string suggested_key_file_name(std::string_view label, bool public_key) {
  std::string name(label);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  return name + (public_key ? "_public.pem" : ".wsk");
}

std::expected<OpenedDbc, std::string> open_dbc_file(const std::filesystem::path& path) {
  const auto bytes = platform::atomic_file::read_regular_file(path, kMaxDbcFileBytes);
  if (!bytes) {
    if (bytes.error() == platform::atomic_file::AtomicFileErrc::TooLarge)
      return std::unexpected(cannot_open("the file is larger than 64 MiB"));
    return std::unexpected(cannot_open(bytes.error().message()));
  }
  const auto parsed = dbc::parser::parse_bytes(std::string_view(*bytes));
  if (!parsed) return std::unexpected(cannot_open(dbc_error_text(parsed.error())));
  OpenedDbc opened{fenwyr_files::dbc_modes::from_dbc(*parsed), fenwyr_core::utf8::repair(path.native())};
  if (opened.database.FileName.empty()) opened.database.FileName = fenwyr_core::utf8::repair(path.filename().native());
  return opened;
}

void run_dbc_open_job(DbcJobArgs args) {
  std::optional<std::filesystem::path> path = file_picker::pick_file(std::move(args.inputs));
  args.busy.reset();
  DbcJobResult result;
  if (path) result = open_dbc_file(*path);
  args.ticket.release();
  args.sender.send(std::move(result));
}

file_picker::FileDialog dbc_open_dialog(gui::GuiContext& context) {
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  dialog.add_filter("DBC", {"dbc"});
  return dialog;
}

}  // namespace haldora::editors::storage::jobs
