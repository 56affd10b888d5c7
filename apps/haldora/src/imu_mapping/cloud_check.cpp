// The cloud folder check's end on the GUI thread: what it found, as the log
// tells it, and the question it raises before a write.

#include <fmt/format.h>

#include "haldora/i18n.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping {

namespace {

std::string path_of(const std::string& bucket, const std::string& folder) {
  return bucket + "/" + folder + "/config.zvc";
}

std::string tr_text(std::string_view text) { return std::string(i18n::tr(text)); }

}  // namespace

// The last branch takes the one alternative not named above it, CannotLook, so an alternative
// added to CloudCheckResult also lands there and must have place, reason and key_missing to
// compile. The text goes to the log and stays untranslated.
std::string cloud_check_description(const CloudCheckResult& result) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, cloud_found::NotUsed>) {
          return "not used";
        } else if constexpr (std::is_same_v<T, cloud_found::NoConfiguration>) {
          return fmt::format("no config.zvc at {} (via {})", path_of(r.bucket, r.folder), r.account);
        } else if constexpr (std::is_same_v<T, cloud_found::Same>) {
          return fmt::format("{} is this configuration already (via {})", path_of(r.bucket, r.folder), r.account);
        } else if constexpr (std::is_same_v<T, cloud_found::Different>) {
          return fmt::format("{} holds \"{}\"{} (via {})", path_of(r.bucket, r.folder), r.name,
                             r.modified ? ", modified " + *r.modified : std::string(), r.account);
        } else {
          return fmt::format("can't look at {}: {}{}", r.place, r.reason,
                             r.key_missing ? " (needs the credential key)" : "");
        }
      },
      result);
}

// NotUsed, NoConfiguration and Same raise no question and give nullopt, which poll_cloud_check
// takes as leave to send the waiting write.
std::optional<ChoicePrompt> cloud_conflict_prompt(const CloudCheckResult& result, std::string_view current_name) {
  ChoicePrompt prompt;
  prompt.title = tr_text("Cloud configuration");
  if (const auto* different = std::get_if<cloud_found::Different>(&result)) {
    // The translated tail is a format string known only at run time, hence fmt::runtime; a
    // translation has to keep its placeholder usable with one argument. The cloud's name goes in
    // as an argument, so braces in it stay plain text.
    prompt.message = fmt::format(
        "{}{}{}", tr_text("This ZOD has a different configuration in the cloud ("), different->name,
        fmt::format(fmt::runtime(tr_text(")\nthan the one on the logger ({}). The logger switches back to the cloud's at its next "
                            "4G connection unless the cloud copy is updated too.")),
                    current_name));
    prompt.buttons = {{0, tr_text("Update logger and cloud")}, {1, tr_text("Logger only")}, {6, tr_text("Cancel")}};
    return prompt;
  }
  if (const auto* cannot = std::get_if<cloud_found::CannotLook>(&result)) {
    prompt.message = fmt::format(fmt::runtime(tr_text("The logger's cloud folder could not be checked ({}: {}).")), cannot->place,
                                 cannot->reason);
    // The import is offered just when a missing key is the reason, and then comes first: codes 3,
    // 2, 1, 6, otherwise 2, 1, 6.
    if (cannot->key_missing) prompt.buttons.push_back({3, tr_text("Import key...")});
    prompt.buttons.push_back({2, tr_text("Save file for bucket owner...")});
    prompt.buttons.push_back({1, tr_text("Logger only")});
    prompt.buttons.push_back({6, tr_text("Cancel")});
    return prompt;
  }
  return std::nullopt;
}

void poll_cloud_check(ImuMappingSession& s) {
  // This comes before the result is looked at, so a staged write that no longer holds is cancelled
  // even if its check has just finished.
  if (s.staged && (s.ticket_stale || !write_request_still_valid(s, *s.staged))) {
    cancel_pending_write(s);
    return;
  }
  if (!s.cloud_check) return;
  // The cast is unchecked: cloud_check must hold a CloudCheckCell, as start_cloud_check stores.
  const auto cell = std::static_pointer_cast<CloudCheckCell>(s.cloud_check);
  std::optional<CloudCheckResult> result;
  {
    std::lock_guard lock(cell->lock);
    // The worker fills the cell under the same lock. An empty result means it is still running,
    // and the next frame asks again.
    result = std::exchange(cell->result, std::nullopt);
  }
  if (!result) return;
  // Dropping the cell makes later frames return early, so a finding is logged and asked about
  // once.
  s.cloud_check.reset();
  log_line(s, "Cloud folder: " + cloud_check_description(*result));
  s.choice_prompt = cloud_conflict_prompt(*result, s.configuration ? s.configuration->name : std::string());
  // Moved last, since the log line and the prompt still read the result. overwrite_cloud_copy
  // later takes the old bytes and target from here.
  s.cloud_state = std::move(*result);
  s.status.text.reset();
  // With a question open, pending_write stays put for the answer.
  if (!s.choice_prompt && s.pending_write) {
    // The bytes are moved out first because the reset destroys their holder.
    std::vector<std::uint8_t> bytes = std::move(s.pending_write->bytes);
    s.pending_write.reset();
    send_write(s, std::move(bytes));
  }
}

}  // namespace haldora::imu_mapping
