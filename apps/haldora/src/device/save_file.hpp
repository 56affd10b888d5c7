#pragma once
// How the device jobs put a file the user chose on the disk: the bytes go
// into a hidden work file in the destination's folder, are flushed to the
// disk, and only then is the work file renamed over the destination. Every
// failure leaves the destination as it was and removes the work file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace haldora::device {

// The steps of a save, in their order.
enum class SaveStep : std::uint8_t { Create, Write, Flush, Move };

// Writes bytes to the work file; a failure's text.
using SaveWriter = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;
// Fills the work file through the writer; a failure's text (its own, or
// the writer's).
using SaveFill = std::function<std::optional<std::string>(const SaveWriter&)>;

// The work file's name begins so; a random part follows.
inline constexpr std::string_view kSaveTempPrefix = ".haldora-";

// Saves what `fill` writes at `destination`. The error is the text without
// the path; callers put the path in front.
std::expected<void, std::string> save_through_temp(const std::filesystem::path& destination, const SaveFill& fill);

// For tests: called before each step with it; a non-zero answer is the
// system error that step then fails with. Empty: no step fails.
void set_save_step_hook(std::function<int(SaveStep)> hook);

// A path as the messages show it.
std::string path_text(const std::filesystem::path& path);

}  // namespace haldora::device
