#pragma once
// The system's folder for temporary files, checked before use: a TMPDIR
// that names a missing folder is the user's to mend, so it is reported with
// its name instead of ending the program.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/folders.hpp"

namespace platform::folders {

// The first of $TMPDIR, $TMP, $TEMP and $TEMPDIR that is set, else /tmp.
// It must exist and be a folder; otherwise the text names it and says why
// ("The temporary folder /x can't be used: No such file or directory").
// Never throws.
std::expected<std::filesystem::path, std::string> temp_folder(const EnvLookup& env);
std::expected<std::filesystem::path, std::string> temp_folder();

// The folder temp_folder() looks at, usable or not: for a caller whose own
// failure to use it names it.
std::filesystem::path named_temp_folder(const EnvLookup& env);
std::filesystem::path named_temp_folder();

}  // namespace platform::folders
