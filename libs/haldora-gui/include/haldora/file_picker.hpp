#pragma once
// Background jobs and native file dialogs. A pane starts a job with
// `spawn_job` on the GUI thread; the job runs on a detached thread of its own
// and sends one outcome, which the pane's `poll_job` picks up in a later
// frame. One process-wide busy slot keeps native dialogs one at a time; a
// counter of running file jobs feeds the close prompt.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::file_picker {

// What the poll says of a job that ended without sending its result: the
// job's label (the catalog's text of it when it has one) and this.
inline constexpr std::string_view kWorkerStoppedPattern = "{}: worker stopped";
// And of a job whose thread the system refused: the label and the reason.
inline constexpr std::string_view kSpawnFailedPattern = "{} failed: {}";

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" is every file
  bool operator==(const FileFilter&) const = default;
};

// A native file dialog's description: a plain value, every copy owns its
// texts. The window handle is the X11 window the dialog is modal to.
struct FileDialog {
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> starting_folder;
  std::optional<std::string> file_name;
  std::optional<std::string> title;
  std::optional<std::uint64_t> parent_window;
  std::optional<std::uint64_t> parent_display;
  std::optional<bool> can_create_folders;

  FileDialog& add_filter(std::string name, std::vector<std::string> extensions) {
    filters.push_back({std::move(name), std::move(extensions)});
    return *this;
  }
  FileDialog& set_directory(std::filesystem::path folder) {
    starting_folder = std::move(folder);
    return *this;
  }
  FileDialog& set_title(std::string text) {
    title = std::move(text);
    return *this;
  }
  FileDialog& set_file_name(std::string name) {
    file_name = std::move(name);
    return *this;
  }
  bool operator==(const FileDialog&) const = default;
};

// The job machinery's record of one GUI context.
struct FilePickerShared {
  std::mutex label_lock;
  std::string busy_label;  // of the last job that took the busy slot
  std::mutex template_lock;
  FileDialog dialog_template;
  std::atomic<std::uint64_t> pending_jobs{0};
  std::atomic<bool> busy{false};
};
using SharedRef = std::shared_ptr<FilePickerShared>;

// The context memory's identifier of the record.
inline constexpr std::uint64_t kFilePickerSharedId = 0x6861'6c64'6a6f'6273ULL;

SharedRef shared_state(gui::GuiContext& context);

// Proof of holding the busy slot; gives it back when dropped. Move-only.
class BusyGuard {
 public:
  BusyGuard(SharedRef shared, gui::GuiContextHandle context)
      : shared_(std::move(shared)), context_(std::move(context)) {}
  BusyGuard(BusyGuard&& other) noexcept = default;
  BusyGuard& operator=(BusyGuard&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
      context_ = std::move(other.context_);
    }
    return *this;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard() { release(); }

  // Gives the slot back now; later calls and the destructor do nothing.
  void release() noexcept;

 private:
  SharedRef shared_;
  gui::GuiContextHandle context_;
};

// Counts one running job in `pending_jobs`; an empty ticket counts nothing.
// Released exactly once: by `release`, or when dropped. Move-only.
class PendingJobTicket {
 public:
  PendingJobTicket() = default;  // empty
  PendingJobTicket(SharedRef shared, gui::GuiContextHandle context)
      : shared_(std::move(shared)), context_(std::move(context)) {}
  PendingJobTicket(PendingJobTicket&& other) noexcept = default;
  PendingJobTicket& operator=(PendingJobTicket&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
      context_ = std::move(other.context_);
    }
    return *this;
  }
  PendingJobTicket(const PendingJobTicket&) = delete;
  PendingJobTicket& operator=(const PendingJobTicket&) = delete;
  ~PendingJobTicket() { release(); }

  void release() noexcept;
  bool counted() const { return shared_ != nullptr; }

 private:
  SharedRef shared_;
  gui::GuiContextHandle context_;
};

// None when the busy slot is taken (the stored label stays that of the
// holder); otherwise the guard, with `label` stored.
std::optional<BusyGuard> begin_job(const gui::GuiContextHandle& context, std::string_view label);
inline void release_busy(BusyGuard guard) { guard.release(); }
inline void release_pending_job(PendingJobTicket ticket) { ticket.release(); }

// A copy of the context's dialog template.
FileDialog new_dialog(gui::GuiContext& context);
// The frame writes the template each frame: empty, modal to `parent`.
void reset_dialog_template(gui::GuiContext& context, std::optional<std::uint64_t> parent_window,
                           std::optional<std::uint64_t> parent_display);

// What a running job's pane keeps: the receiving end and the label. A job
// whose thread could not start leaves its reason here instead.
template <class T>
struct PendingJob {
  fenwyr_core::channel::Receiver<T> receiver;
  std::string label;
  std::optional<i18n::Text> spawn_failure;
};

// A pane's place for its one job of a kind. Copies share the slot.
template <class T>
class JobSlot {
 public:
  JobSlot() : cell_(std::make_shared<Cell>()) {}
  bool empty() const {
    std::lock_guard lock(cell_->mutex);
    return !cell_->job.has_value();
  }

  struct Cell {
    std::mutex mutex;
    std::optional<PendingJob<T>> job;
  };
  Cell& cell() const { return *cell_; }

 private:
  std::shared_ptr<Cell> cell_;
};

// Everything a job body owns. Members are dropped in reverse order: the
// inputs, the busy guard, the ticket, and the sending end last, so a poll
// that sees the sender gone also sees the guards released.
template <class Inputs, class T>
struct JobArgs {
  fenwyr_core::channel::Sender<T> sender;
  PendingJobTicket ticket;
  std::optional<BusyGuard> busy;
  Inputs inputs;
};

namespace detail {
// Starts a detached thread running `body`; throws std::system_error when the
// system refuses. Tests replace it to refuse.
using ThreadStarter = std::function<void(std::move_only_function<void()>)>;
void set_thread_starter(ThreadStarter starter);  // empty: the real one
void start_thread(std::move_only_function<void()> body);
std::string spawn_failure_text(std::string_view label, const std::system_error& error);
// The same kept to be written out when shown: the label looked up then.
i18n::Text spawn_failure(std::string_view label, const std::system_error& error);
}  // namespace detail

namespace detail {
// Starts the job in the slot; `take_busy` decides whether it needs the busy
// slot (and is dropped while another job holds it).
template <class T, class Inputs, class Body>
void spawn_in_slot(const JobSlot<T>& slot, const gui::GuiContextHandle& context, std::string label, bool counted,
                   bool take_busy, Inputs inputs, Body body) {
  auto& cell = slot.cell();
  std::lock_guard lock(cell.mutex);
  if (cell.job) return;
  std::optional<BusyGuard> guard;
  if (take_busy) {
    guard = begin_job(context, label);
    if (!guard) return;
  }
  PendingJobTicket ticket;
  if (counted) {
    SharedRef shared = shared_state(*context);
    shared->pending_jobs.fetch_add(1, std::memory_order_acq_rel);
    ticket = PendingJobTicket(std::move(shared), context);
  }
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<T>();
  auto args = std::make_unique<JobArgs<Inputs, T>>(
      JobArgs<Inputs, T>{std::move(sender), std::move(ticket), std::move(guard), std::move(inputs)});
  const i18n::UiLanguage language = i18n::current_language();
  std::optional<i18n::Text> failure;
  try {
    detail::start_thread([args = std::move(args), body = std::move(body), language]() mutable {
      const i18n::LanguageGuard speak(language);
      try {
        body(std::move(*args));
      } catch (...) {
        // Nothing is sent; the arguments still held release below.
      }
      args.reset();
    });
  } catch (const std::system_error& error) {
    failure = detail::spawn_failure(label, error);
  }
  cell.job.emplace(PendingJob<T>{std::move(receiver), std::move(label), std::move(failure)});
  if (context) context->request_repaint();
}
}  // namespace detail

// Starts `body(JobArgs<Inputs, T>)` on a new thread unless the slot holds a
// job or the busy slot is taken (then nothing happens and everything given
// is dropped). The job runs in the launching thread's UI language. A body
// that throws is stopped at the thread's edge: its guards release, nothing is
// sent, and the poll reports "<label>: worker stopped".
template <class T, class Inputs, class Body>
void spawn_job(const JobSlot<T>& slot, const gui::GuiContextHandle& context, std::string label, bool counted,
               Inputs inputs, Body body) {
  detail::spawn_in_slot(slot, context, std::move(label), counted, true, std::move(inputs), std::move(body));
}

// The same for a job that shows no dialog and leaves the busy slot alone
// (device, format, address look-up, discovery and project jobs): it starts
// while another job holds the busy slot, and its `busy` stays empty. Only
// its own slot being full drops it.
template <class T, class Inputs, class Body>
void spawn_background_job(const JobSlot<T>& slot, const gui::GuiContextHandle& context, std::string label,
                          bool counted, Inputs inputs, Body body) {
  detail::spawn_in_slot(slot, context, std::move(label), counted, false, std::move(inputs), std::move(body));
}

// The device part's starter: whatever the slot holds is dropped first (its
// worker runs on and its late message is lost with the channel), and the new
// job takes neither the busy slot nor a ticket. The context may be absent
// (no window yet): the frame's poll comes round anyway.
template <class T, class Inputs, class Body>
void replace_background_job(const JobSlot<T>& slot, const gui::GuiContextHandle& context, std::string label,
                            Inputs inputs, Body body) {
  {
    std::lock_guard lock(slot.cell().mutex);
    slot.cell().job.reset();
  }
  detail::spawn_in_slot(slot, context, std::move(label), false, false, std::move(inputs), std::move(body));
}

// The job's outcome once it arrived; when the job ended without sending,
// "<label>: worker stopped", or why it never started, as a text written
// out in the language shown each time it is shown; nothing while the slot
// is empty or the job runs (then a repaint follows in 20 ms). `context` may
// be null: then no repaint is asked for.
template <class T>
std::optional<std::expected<T, i18n::Text>> poll_job_text(const JobSlot<T>& slot, gui::GuiContext* context) {
  auto& cell = slot.cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.job) return std::nullopt;
  if (cell.job->spawn_failure) {
    i18n::Text text = std::move(*cell.job->spawn_failure);
    cell.job.reset();
    return std::unexpected(std::move(text));
  }
  if (auto value = cell.job->receiver.try_recv()) {
    cell.job.reset();
    return std::expected<T, i18n::Text>(std::move(*value));
  }
  if (!cell.job->receiver.drained()) {
    if (context != nullptr) context->request_repaint_after(std::chrono::milliseconds(20));
    return std::nullopt;
  }
  i18n::Text text = i18n::Text::trf(kWorkerStoppedPattern, i18n::Text::known(std::move(cell.job->label)));
  cell.job.reset();
  return std::unexpected(std::move(text));
}
template <class T>
std::optional<std::expected<T, i18n::Text>> poll_job_text(const JobSlot<T>& slot, gui::GuiContext& context) {
  return poll_job_text(slot, &context);
}

// The same with the failure written out at once, in this thread's language
// (on the GUI thread, the language shown), for panes that keep plain text.
template <class T>
std::optional<std::expected<T, std::string>> poll_job(const JobSlot<T>& slot, gui::GuiContext* context) {
  auto polled = poll_job_text(slot, context);
  if (!polled) return std::nullopt;
  if (!*polled) return std::expected<T, std::string>(std::unexpect, polled->error().str());
  return std::expected<T, std::string>(std::move(**polled));
}
template <class T>
std::optional<std::expected<T, std::string>> poll_job(const JobSlot<T>& slot, gui::GuiContext& context) {
  return poll_job(slot, &context);
}

// ---- Native dialogs ---------------------------------------------------------

// The four dialog operations. Each blocks the calling (job) thread until the
// dialog closes and gives nothing when it was cancelled or cannot be shown.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual std::optional<std::filesystem::path> pick_file(FileDialog dialog) = 0;
  virtual std::optional<std::vector<std::filesystem::path>> pick_files(FileDialog dialog) = 0;
  virtual std::optional<std::filesystem::path> save_file(FileDialog dialog) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(FileDialog dialog) = 0;
};

// The process's dialogs: zenity unless replaced (tests install a fake;
// nullptr puts zenity back).
void set_dialog_backend(std::shared_ptr<DialogBackend> backend);
std::shared_ptr<DialogBackend> dialog_backend();

inline std::optional<std::filesystem::path> pick_file(FileDialog d) { return dialog_backend()->pick_file(std::move(d)); }
inline std::optional<std::vector<std::filesystem::path>> pick_files(FileDialog d) {
  return dialog_backend()->pick_files(std::move(d));
}
inline std::optional<std::filesystem::path> save_file(FileDialog d) { return dialog_backend()->save_file(std::move(d)); }
inline std::optional<std::filesystem::path> pick_folder(FileDialog d) {
  return dialog_backend()->pick_folder(std::move(d));
}

}  // namespace haldora::file_picker
