#pragma once
// The LTE-check logs of a folder: the files whose names begin with
// "lte_check_" and end with ".log" (letter case kept), found one at a time
// in a folder listing.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/folders.hpp"

namespace haldora::lte_check {

// One step of a folder listing: an entry, an entry that could not be read,
// or none at the end.
using ListingStep = std::optional<std::expected<std::filesystem::path, std::error_code>>;
using FolderListing = std::function<ListingStep()>;

// The listing of `folder` in the order the system gives; a folder that
// cannot be opened lists nothing, and a failed step ends the listing.
FolderListing list_folder(const std::filesystem::path& folder);

// Whether a file name is an LTE-check log's: at least 10 characters,
// "lte_check_" first and ".log" last.
bool is_lte_log_name(std::string_view name);

// The next LTE-check log of the listing, skipping entries that could not be
// read; none at the end of the listing.
std::optional<std::filesystem::path> next_lte_log(const FolderListing& listing);

// The LTE check folder, "Haldora/LTE Check" in the user's runtime folder
// (`XDG_RUNTIME_DIR`), else in the user's cache folder: a per-user place, as
// the stream may carry modem details. Not created here.
std::filesystem::path check_folder();
std::filesystem::path check_folder(const platform::folders::XdgFolders& folders);
// Makes the folder (and the missing folders above it) for the owner only,
// and narrows an existing one to the owner; the system's error otherwise.
std::error_code make_check_folder(const std::filesystem::path& folder);
// The LTE check logs of a folder (sub-folders with such names too) as full
// paths in ascending path order, so the newest stamp comes last; nothing
// when the folder cannot be read.
std::vector<std::filesystem::path> list_check_files(const std::filesystem::path& folder);

}  // namespace haldora::lte_check
