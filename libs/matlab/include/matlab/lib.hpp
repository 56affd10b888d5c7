#pragma once
// Level 5 MAT-files of decoded channels: a 128-byte text header and one
// uncompressed two-column double matrix per channel (time stamps, values),
// little-endian throughout. Columns stream from the channel store (memory or
// spill files) straight into the output; nothing of a column is held here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"

namespace matlab::lib {

using fenwyr_files::data::ChannelStore;
using fenwyr_files::export_::CancellableWriter;
using fenwyr_files::export_::ExportProgress;
using fenwyr_files::export_::IoError;

inline constexpr std::string_view kTooLarge =
    "a channel is too large for a MATLAB 5 file (over 4 GiB); export it as MF4 or CSV";
inline constexpr std::string_view kStage = "Writing Matlab data...";

// Bytes of the descriptive text at the head of the file.
inline constexpr std::size_t kHeaderTextBytes = 116;
inline constexpr std::size_t kHeaderBytes = 128;

// "MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: "
// and the given local time as %m/%d/%Y %H:%M:%S.
std::string header_text(fenwyr_core::date::DateTime local_now);
// The same for the computer's local date and time now.
std::string header_text();

// A MATLAB identifier made from a channel name: runs of anything but ASCII
// letters and digits become one '_', none at either end, never empty, never
// starting with a digit.
std::string variable_name(std::string_view channel_name);

// The 128 header bytes for a header text (cut after 116 bytes, filled up
// with spaces).
std::string header_bytes(std::string_view header_text);

// The byte count of one channel's matrix element after its 8-byte tag, for
// a name of `name_bytes` and `samples` rows; none when it does not fit the
// format's 32-bit size field.
std::optional<std::uint32_t> element_size(std::uint64_t name_bytes, std::uint64_t samples);

// Whether the writer tests the export's cancel flag once more after the
// last channel (exports) or only flushes (recording conversions).
enum class CancelCheck : std::uint8_t { AtEnd, None };

// Writes the store's channels (in its channel order when it has one) as one
// MAT-file through `out`, which is flushed at the end but not committed.
// A channel too large for the format fails with kTooLarge (InvalidInput);
// the elements before it stay written.
std::expected<void, IoError> write_mat(CancellableWriter& out, ChannelStore& store,
                                       std::string_view header_text, const ExportProgress& progress,
                                       CancelCheck check = CancelCheck::AtEnd);

}  // namespace matlab::lib
