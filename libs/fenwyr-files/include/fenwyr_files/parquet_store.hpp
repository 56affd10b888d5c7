#pragma once
// The Parquet export of a filled channel store: the store's rows, in time
// order, streamed through the row writer into the export's cancellable
// output. One "Time" column (seconds from the log start, or the local date
// and time in milliseconds when the store asks for full date-times) and one
// DOUBLE column per channel of the row order, named uniquely.

#include <expected>
#include <string>
#include <vector>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/parquet_export.hpp"

namespace fenwyr_files::parquet_export {

// The column names of the store's channels in row order: each channel's name
// made unique among the channels before it (Speed, Speed_1, Speed_2 ...).
// The time column takes no part, so a channel named Time keeps its name.
std::vector<std::string> unique_column_names(const data::ChannelStore& store);

// Writes the whole store as one Parquet file into `sink` and hands the sink
// back for the caller to flush and commit. Progress: Percent 0, the stage
// "Writing Apache Parquet data...", the reading progress as it changes, and
// Percent 100 at the end. On failure the sink is dropped, which removes its
// uncommitted output.
std::expected<export_::CancellableWriter, ParquetExportError> write_parquet(
    export_::CancellableWriter sink, data::ChannelStore& store, const export_::ExportProgress& progress);

// read_progress x 100 as a whole percentage: truncated toward zero, NaN 0,
// saturated at the 32-bit range.
std::int32_t progress_percent(double progress);

}  // namespace fenwyr_files::parquet_export
