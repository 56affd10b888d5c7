/*
 * Admits one file job at a time for a GUI context and prepares the dialogs. begin_job claims a
 * busy flag in state kept in the context's memory, and releasing the returned guard clears it. New
 * dialogs are copies of a shared template, to which the filter helpers then add file types and,
 * for command lists, a suggested name. The label and the template have separate locks, while the
 * dialog backend is process-wide with its own mutex.
 */
#include "haldora/file_picker.hpp"

#include <cstring>

#include "haldora/file_picker/launchers.hpp"
#include "haldora/gui/zenity_dialog.hpp"
#include "platform/worker.hpp"

namespace haldora::file_picker {

SharedRef shared_state(gui::GuiContext& context) {
  return context.memory().get_or_insert_with<SharedRef>(kFilePickerSharedId,
                                                         [] { return std::make_shared<FilePickerShared>(); });
}

std::optional<BusyGuard> begin_job(const gui::GuiContextHandle& context, std::string_view label) {
  SharedRef shared = shared_state(*context);
  bool expected = false;
  // Of two callers arriving together only one turns false into true; the other gets nothing and
  // leaves the running job's label alone.
  if (!shared->busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return std::nullopt;
  std::string owned(label);
  {
    std::lock_guard lock(shared->label_lock);
    // The swap keeps the lock short: the copy was made before it, and the previous label is freed
    // with `owned` on return.
    shared->busy_label.swap(owned);
  }
  context->request_repaint();
  return BusyGuard(std::move(shared), context);
}

void BusyGuard::release() noexcept {
  if (!shared_) return;
  // The flag is cleared before the repaint request, so the frame it causes can already see the
  // idle state.
  shared_->busy.store(false, std::memory_order_release);
  if (context_) context_->request_repaint();
  shared_.reset();
  context_.reset();
}

// Pending jobs are counted, not flagged, so several tickets can be out together. Dropping shared_
// makes a second release do nothing: with two tickets out, releasing one twice still leaves 1.
void PendingJobTicket::release() noexcept {
  if (!shared_) return;
  shared_->pending_jobs.fetch_sub(1, std::memory_order_acq_rel);
  if (context_) context_->request_repaint();
  shared_.reset();
  context_.reset();
}

FileDialog new_dialog(gui::GuiContext& context) {
  SharedRef shared = shared_state(context);
  std::lock_guard lock(shared->template_lock);
  // The returned copy is made before the lock is let go.
  return shared->dialog_template;
}

// Replaces the whole template, so other settings fall back to FileDialog's defaults; dialogs
// already handed out keep theirs.
void reset_dialog_template(gui::GuiContext& context, std::optional<std::uint64_t> parent_window,
                           std::optional<std::uint64_t> parent_display) {
  FileDialog fresh;
  fresh.parent_window = parent_window;
  fresh.parent_display = parent_display;
  SharedRef shared = shared_state(context);
  std::lock_guard lock(shared->template_lock);
  shared->dialog_template = std::move(fresh);
}

void add_import_filters(FileDialog& dialog, std::uint8_t kind) {
  switch (kind) {
    case 0:
      // A format name: the same in every language.
      dialog.add_filter("CSV", {"csv"});
      break;
    case 1:
      dialog.add_filter(i18n::tr("Kvaser log"), {"txt", "log"});
      break;
    default:
      dialog.add_filter(i18n::tr("UDS command list"), {"csv", "txt"});
      dialog.add_filter(i18n::tr("All files"), {"*"});
      break;
  }
}

MessageFileKind export_kind(const MessageListExport& what) {
  if (std::holds_alternative<fenwyr_files::uds_file::KvaserCsv>(what)) return MessageFileKind::Csv;
  if (std::holds_alternative<fenwyr_files::uds_file::MemoratorLog>(what)) return MessageFileKind::KvaserLog;
  // Whatever is not one of the two types above counts as a command list, and add_export_filter
  // relies on that for its std::get, which throws for another alternative.
  return MessageFileKind::UdsCommandList;
}

// " a/b " becomes "UDS a b"; a missing or blank name gives plain "UDS".
std::string suggested_uds_file_name(const std::optional<std::string>& name) {
  constexpr std::size_t kMaxBytes = 200;
  std::string safe;
  if (name) {
    for (const char c : *name) {
      // Where char is signed, UTF-8 bytes are negative and would pass for control characters
      // without this cast.
      const auto byte = static_cast<unsigned char>(c);
      // Separators, NUL and control characters would make the name a path
      // or unprintable; they become blanks, which the trim below may drop.
      safe += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
  }
  const auto first = safe.find_first_not_of(" \t");
  if (first == std::string::npos) return "UDS";
  safe = safe.substr(first, safe.find_last_not_of(" \t") - first + 1);
  std::string file = "UDS " + safe;
  if (file.size() > kMaxBytes) {
    // If a three-byte character fills bytes 198 to 200, the cut steps back from 200 to 198 and
    // drops it whole.
    std::size_t cut = kMaxBytes;
    // Never split a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(file[cut]) & 0xC0) == 0x80) --cut;
    file.resize(cut);
    file.erase(file.find_last_not_of(' ') + 1);
  }
  return file;
}

void add_export_filter(FileDialog& dialog, const MessageListExport& what) {
  switch (export_kind(what)) {
    case MessageFileKind::Csv:
      dialog.add_filter("CSV", {"csv"});
      break;
    case MessageFileKind::KvaserLog:
      dialog.add_filter(i18n::tr("Kvaser log"), {"txt"});
      break;
    case MessageFileKind::UdsCommandList: {
      dialog.add_filter(i18n::tr("UDS command list"), {"csv"});
      const auto& commands = std::get<fenwyr_files::uds_file::UdsCommands>(what);
      dialog.set_file_name(suggested_uds_file_name(commands.project));
      break;
    }
  }
}

namespace detail {

// The jobs' threads are the program's guarded workers: one seam for the
// tests, and a body that throws never ends the program.
void set_thread_starter(ThreadStarter starter) { platform::worker::set_starter(std::move(starter)); }

// Turns a refused start into an exception whose code the spawn_failure functions put into words.
void start_thread(std::move_only_function<void()> body) {
  std::error_code refusal;
  if (!platform::worker::start_worker("job", std::move(body), nullptr, &refusal)) throw std::system_error(refusal);
}

std::string spawn_failure_text(std::string_view label, const std::system_error& error) {
  return platform::worker::failure_text(label, error.code().message());
}

i18n::Text spawn_failure(std::string_view label, const std::system_error& error) {
  return i18n::Text::trf(kSpawnFailedPattern, i18n::Text::known(std::string(label)), error.code().message());
}
}  // namespace detail

namespace {
std::mutex g_backend_mutex;
std::shared_ptr<DialogBackend> g_backend;
}  // namespace

void set_dialog_backend(std::shared_ptr<DialogBackend> backend) {
  std::lock_guard lock(g_backend_mutex);
  g_backend = std::move(backend);
}

std::shared_ptr<DialogBackend> dialog_backend() {
  std::lock_guard lock(g_backend_mutex);
  // Made on first use under the lock, so concurrent first callers share one backend; after a null
  // is set, the next call makes a new one.
  if (!g_backend) g_backend = std::make_shared<gui::ZenityDialogs>();
  return g_backend;
}

}  // namespace haldora::file_picker
