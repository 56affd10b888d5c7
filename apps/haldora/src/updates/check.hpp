#pragma once
// The program's update check: the machine-wide switch for automatic checks,
// the check's job, which fetches latest.json and judges it against the
// running version, and the frame's record of the last check.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::updates {

// A newer version on offer; every text trimmed.
struct UpdateInfo {
  std::string version;
  std::string url;  // https, with a host
  std::string notes;
  std::vector<std::string> changes;  // at most 12, each at most 200 characters
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};

// Kept as made of its pattern and values, so that the settings page
// writes it out in the language shown, also after a switch.
struct CheckFailed {
  i18n::Text text;
  friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
};

// What one check sends, once.
using UpdateCheckResult = std::variant<UpToDate, UpdateInfo, CheckFailed>;

struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Checking {
  friend bool operator==(const Checking&, const Checking&) = default;
};

using UpdatePhase = std::variant<Idle, Checking, UpToDate, UpdateInfo, CheckFailed>;

// What the frame shows when the check's job ended without a result.
inline constexpr std::string_view kCheckStopped = "The check stopped unexpectedly.";

struct UpdateState {
  file_picker::JobSlot<UpdateCheckResult> job;
  UpdatePhase phase = Idle{};
  std::string running_version;
  std::optional<std::chrono::steady_clock::time_point> last_started;
  bool user_asked = false;  // set by a check the user asked for, never cleared
};

// ---- The switch for automatic checks ----

// The "UpdateCheck" member of one settings file: a whole number from 0 to
// 4,294,967,295; nothing when the file, the member or such a number is
// missing.
std::optional<bool> policy_in_file(const std::filesystem::path& file);
// The machine's file decides when it holds the member, else the user's;
// neither: checks are on.
bool update_policy_from(const std::filesystem::path& system_file, const std::filesystem::path& user_file);
// The files of this machine and user: settings.json below the system's and
// the user's configuration folders.
std::filesystem::path system_policy_file();
std::optional<std::filesystem::path> user_policy_file();
// Read once per process, whichever thread asks first.
bool read_update_policy();

// ---- The check ----

// Fetches `url` (trusting only `ca_file` when it is given) and judges the
// answer against the running version.
UpdateCheckResult check_update_at(std::string_view running_version, std::string_view url,
                                  const std::filesystem::path& ca_file = {});

// What the job runs: from the running version to its result.
using UpdateChecker = std::function<UpdateCheckResult(const std::string& running_version)>;

// The job body: runs `check` (empty: the update address fetched with the
// system's authorities) and sends its result; a fault inside becomes
// "Stopped unexpectedly: " and its text.
void run_update_check(fenwyr_core::channel::Sender<UpdateCheckResult>& sender, const std::string& running_version,
                      const UpdateChecker& check = {});

// Replaces the job's body for tests (the sender is theirs to use or drop);
// an empty body restores run_update_check.
using UpdateJobBody =
    std::function<void(fenwyr_core::channel::Sender<UpdateCheckResult>& sender, const std::string& running_version)>;
void set_update_job_body(UpdateJobBody body);

// Starts a check unless one runs or there is no update address. An
// automatic check leaves an up-to-date or available phase in place until
// its result comes; anything else turns to checking.
void start_update_check(UpdateState& state, bool asked, const gui::GuiContextHandle& context = {});

// Takes a finished check's result into the phase; a job that ended without
// one fails with kCheckStopped. The result when one came in this call.
std::optional<UpdatePhase> poll_update_check(UpdateState& state, gui::GuiContext* context);

// Every 6 hours while automatic checks are on.
inline constexpr std::chrono::seconds kCheckInterval{21'600};

// Whether an automatic check is due at `now`.
bool automatic_check_due(const UpdateState& state, bool automatic, std::chrono::steady_clock::time_point now);

}  // namespace haldora::updates
