#pragma once
// Joining several ZVD logs of one logger configuration into one log file,
// for the SD card download, the logs pane and the cloud download. Every
// input is checked and opened before a file is made, and the destination is
// replaced only by a complete merged log. Blocking: call it on a job thread.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "haldora/i18n_text.hpp"

namespace haldora::sd {

// Merges `inputs` (in the caller's order; the merge orders them by their
// start times) into `destination`. The error is the sentence for the user:
// the merge's own sentences as patterns with the log's name, written out in
// the language shown; the system's reasons as given.
std::expected<void, i18n::Text> merge_logs(std::span<const std::filesystem::path> inputs,
                                            const std::filesystem::path& destination);

}  // namespace haldora::sd
