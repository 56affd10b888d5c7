#pragma once
// Where Show datalog saves the logs it opens: the folder "Haldora" in the
// user's own cache folder. The folder is the user's alone (mode 0700); a
// link in its place or a folder of another user is refused, so that nobody
// else can plant or read the logs.

#include <expected>
#include <filesystem>
#include <string>

namespace haldora::sd {

// `cache` / "Haldora", made (with its parents) when missing; the error is
// the reason, for "{folder}: {reason}".
std::expected<std::filesystem::path, std::string> prepare_datalog_folder(const std::filesystem::path& cache);

}  // namespace haldora::sd
