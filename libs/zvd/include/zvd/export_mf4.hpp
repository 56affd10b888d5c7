#pragma once
// One ZVD log as an ASAM MDF 4 file: the bus-logging groups, one group per
// logger signal channel, the vehicle-frame IMU groups and the groups of the
// selected CAN messages, their UDS modes, multiplexor values and short-upload
// items, and the selected LIN frames. Records go in raw (logger ticks, frame
// bytes, value bytes); the channel and conversion blocks carry their meaning.
// The log streams through one sector batch at a time.
//
// ("export" is a keyword, hence the trailing underscore of the namespace.)

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "fenwyr_files/export/settings.hpp"
#include "mdf4/io/builder.hpp"
#include "zvd/channels.hpp"
#include "zvd/reader.hpp"

namespace zvd::export_::mf4 {

using fenwyr_files::export_::CancellableWriter;
using fenwyr_files::export_::ExportOptions;
using fenwyr_files::export_::ExportProgress;
using fenwyr_files::export_::ExportSelection;
using reader::ZvdReader;
using ::zvd::zvd::ZvdExportError;

inline constexpr std::string_view kStage = "Writing MF4 file...";

// Record ids of the vehicle-frame channels: accel X, Y, Z, gyro X, Y, Z.
inline constexpr std::uint16_t kVehicleAccelX = 0x7F00;

// What the file layout needs of a selection, in the selection's order. Each
// message's multiplexors are its UDS-mode groups that have a multiplexor,
// in the entry's group order; `groups` names them for the record routing.
struct SelectionAdapter {
  mdf4::io::builder::SelectionLayout layout;
  // Per message: the entry's group index behind each layout multiplexor.
  std::vector<std::vector<std::size_t>> groups;
};
SelectionAdapter selection_layout(const ExportSelection& selection);

// The conversion of a database signal as the MF4 layout describes it.
mdf4::io::builder::ConversionPart conversion_part(const dbc::model::SignalConversion& conversion);
// The same, with a numeric table reaching the ends of the raw range of a
// signal of `bit_count` bits (so that readers that hold a table's end values
// agree with the outputs that extrapolate).
mdf4::io::builder::ConversionPart conversion_part(const dbc::model::SignalConversion& conversion,
                                                  std::uint16_t bit_count, dbc::model::DbcValueType value_type);

// Converts the log into `out` (a new, empty output) and hands `out` back,
// flushed but not committed; on failure the output is dropped with it.
std::expected<CancellableWriter, ZvdExportError> write_mf4(const ZvdReader& reader, CancellableWriter out,
                                                           const ExportOptions& options,
                                                           const ExportProgress& progress,
                                                           reader::ReadStats* stats = nullptr);

}  // namespace zvd::export_::mf4
