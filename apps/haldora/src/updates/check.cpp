/*
 * Fetches a JSON document that names a version, compares it with the running one and keeps the
 * outcome in the caller's UpdateState. A start puts one background job into the state's slot; the
 * job sends one result through its channel, and a later poll moves it into the phase. A
 * replaceable job body, shared by the process behind a mutex, can stand in for the built-in check.
 * The policy functions are a separate path that reads a switch from two settings files; starting a
 * check does not ask them.
 */
#include "updates/check.hpp"

#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/settings.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/files.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/http.hpp"
#include "haldora_services/update.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"

namespace haldora::updates {

namespace service = haldora_services::update;

namespace {

constexpr std::size_t kMaxChanges = 12;

std::string trimmed(std::string_view text) { return std::string(fenwyr_core::unicode::trim_ascii(text)); }

// A member that is missing or not a text reads as an empty text.
std::string text_member(const nlohmann::json& document, const char* key) {
  const auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return {};
  return trimmed(it->get_ref<const std::string&>());
}

// An offered address is https with something after the scheme that names
// a host: "https://" alone, or one that starts with a path, offers nothing.
bool offered_address(std::string_view url) {
  if (url.size() <= 8 || !url.starts_with("https://")) return false;
  const auto parts = haldora_services::http::parse_url(url);
  return parts && !parts->host.empty() && parts->secure;
}

std::mutex& body_lock() {
  static std::mutex lock;
  return lock;
}
UpdateJobBody& job_body() {
  static UpdateJobBody body;
  return body;
}

// A download's failure in the language shown where the program knows its
// sentence; the host's name stays as written, anything else as it came.
i18n::Text fetch_failure(std::string text) {
  const std::string_view end = haldora_services::http::kHostNotFoundEnd;
  // Strictly longer, so that a text consisting of the ending alone, with no host before it, is
  // passed on verbatim.
  if (text.size() > end.size() && text.ends_with(end)) {
    return i18n::Text::trf("{} could not be found (check the address)", text.substr(0, text.size() - end.size()));
  }
  return i18n::Text::verbatim(std::move(text));
}

}  // namespace

// An empty result means the file has no say: it is unreadable, not a JSON object, or its switch is
// absent or of an unsuitable kind. Callers can so tell "off" from "not set".
std::optional<bool> policy_in_file(const std::filesystem::path& file) {
  auto text = platform::atomic_file::read_file(file);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which the object test
  // below turns away.
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const auto it = document.find("UpdateCheck");
  // The value a 32-bit unsigned switch can hold, and nothing else.
  if (it == document.end() || !it->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned and negative ones as signed, so the sign
  // is settled before reading; -1 read as unsigned would wrap to a huge number. 4294967295 counts
  // as on, 4294967296 as not set.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > 0xFFFF'FFFFull) return std::nullopt;
    return value != 0;
  }
  const auto value = it->get<std::int64_t>();
  if (value < 0 || value > 0xFFFF'FFFFll) return std::nullopt;
  return value != 0;
}

// The system file wins whenever it holds a usable value: 0 there and 1 in the user's file gives
// false. With neither, checking is on.
bool update_policy_from(const std::filesystem::path& system_file, const std::filesystem::path& user_file) {
  if (auto machine = policy_in_file(system_file)) return *machine;
  if (auto user = policy_in_file(user_file)) return *user;
  return true;
}

std::filesystem::path system_policy_file() {
  const platform::folders::XdgFolders folders;
  return folders.system_config() / common::kMakerFolderName / common::kDataFolderName / app::kSettingsFileName;
}

std::optional<std::filesystem::path> user_policy_file() {
  if (auto folder = app::config_dir(platform::folders::system_folders())) return *folder / app::kSettingsFileName;
  return std::nullopt;
}

bool read_update_policy() {
  static std::once_flag once;
  static bool policy = true;
  // The files are read once per process, so a later edit shows only after a restart; threads
  // arriving meanwhile wait for the first read.
  std::call_once(once, [] { policy = update_policy_from(system_policy_file(), user_policy_file().value_or("")); });
  return policy;
}

UpdateCheckResult check_update_at(std::string_view running_version, std::string_view url,
                                  const std::filesystem::path& ca_file) {
  // The version and the address it names decide what the user is told to
  // install: they are only taken from a server whose certificate was checked.
  if (!url.starts_with("https://")) return CheckFailed{i18n::Text::trf("the update address is not https: {}", std::string(url))};
  auto body = service::get_text(url, ca_file);
  if (!body) return CheckFailed{fetch_failure(std::move(body.error()))};
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body->begin(), body->end());
  } catch (const nlohmann::json::exception& error) {
    return CheckFailed{i18n::Text::trf("update file: {}", std::string(error.what()))};
  }
  // Valid JSON of another kind, such as an array, is treated as an empty object and so ends at the
  // version failure below.
  if (!document.is_object()) document = nlohmann::json::object();
  UpdateInfo info;
  info.version = text_member(document, "version");
  info.url = text_member(document, "url");
  info.notes = text_member(document, "notes");
  if (const auto changes = document.find("changes"); changes != document.end() && changes->is_array()) {
    const auto& elements = changes->get_ref<const nlohmann::json::array_t&>();
    service::ChangeCursor cursor{elements};
    std::size_t remaining = kMaxChanges;
    while (auto line = service::next_change(cursor, remaining)) info.changes.push_back(std::move(*line));
  }
  // The offer is validated before the comparison, so a document with a bad version or address is a
  // failure even when nothing newer is offered.
  const auto offered = service::parse_version(info.version);
  if (!offered) return CheckFailed{i18n::Text::tr("update file: no valid version")};
  if (!offered_address(info.url)) return CheckFailed{i18n::Text::tr("update file: no https address")};
  const auto running = service::parse_version(running_version);
  // Without a readable running version there is nothing to compare, so no update is offered.
  if (!running) return UpToDate{};
  if (service::compare_versions(*offered, *running) != std::strong_ordering::greater) return UpToDate{};
  return info;
}

void run_update_check(fenwyr_core::channel::Sender<UpdateCheckResult>& sender, const std::string& running_version,
                      const UpdateChecker& check) {
  // This value is what gets sent when there is neither a checker nor an update address.
  UpdateCheckResult result = UpToDate{};
  try {
    if (check) {
      result = check(running_version);
    } else if (auto url = service::update_url()) {
      result = check_update_at(running_version, *url);
    }
  } catch (...) {
    result = CheckFailed{
        i18n::Text::trf("Stopped unexpectedly: {}", haldora_services::panic_message(std::current_exception()))};
  }
  sender.send(std::move(result));
}

void set_update_job_body(UpdateJobBody body) {
  std::lock_guard lock(body_lock());
  job_body() = std::move(body);
}

void start_update_check(UpdateState& state, bool asked, const gui::GuiContextHandle& context) {
  // While the slot is occupied the call changes nothing, so even a check the user asked for leaves
  // user_asked as it was.
  if (!state.job.empty()) return;
  if (!service::update_url()) return;
  if (asked) state.user_asked = true;
  state.last_started = std::chrono::steady_clock::now();
  UpdateJobBody body;
  {
    // The body is copied under the lock and run outside it, so replacing it later does not touch a
    // job already started.
    std::lock_guard lock(body_lock());
    body = job_body();
  }
  // No label: the frame words a job that ends without a result itself.
  file_picker::spawn_background_job(
      state.job, context, std::string(), false, state.running_version,
      [body = std::move(body)](file_picker::JobArgs<std::string, UpdateCheckResult> args) {
        if (body) {
          body(args.sender, args.inputs);
        } else {
          run_update_check(args.sender, args.inputs);
        }
      });
  // An unasked check leaves an earlier outcome in place while it runs; a failure, or a check the
  // user asked for, gives way to Checking.
  const bool shows_outcome = std::holds_alternative<UpToDate>(state.phase) || std::holds_alternative<UpdateInfo>(state.phase);
  if (asked || !shows_outcome) state.phase = Checking{};
}

std::optional<UpdatePhase> poll_update_check(UpdateState& state, gui::GuiContext* context) {
  // Two levels of emptiness: no outer value means there is nothing to take yet, while an outer
  // value without an inner one means the job ended without a result.
  auto polled = file_picker::poll_job_text(state.job, context);
  if (!polled) return std::nullopt;
  if (!*polled) {
    state.phase = CheckFailed{i18n::Text::tr(kCheckStopped)};
  } else {
    std::visit([&](auto&& result) { state.phase = std::move(result); }, std::move(**polled));
  }
  return state.phase;
}

// The interval counts from the start of the last check, whoever asked for it and however it ended;
// with none started yet, one is due at once.
bool automatic_check_due(const UpdateState& state, bool automatic, std::chrono::steady_clock::time_point now) {
  if (!automatic) return false;
  if (!state.last_started) return true;
  return now - *state.last_started >= kCheckInterval;
}

}  // namespace haldora::updates
