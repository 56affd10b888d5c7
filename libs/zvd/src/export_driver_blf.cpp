/*
 * Writes a log's CAN, CAN error and LIN rows as BLF objects to the output it is given. Each row
 * gets a rollover-corrected time, is turned into a frame by frame_of, then encoded and appended
 * with a nanosecond time stamp. legacy_mode runs through the reading, timing and encoding alike,
 * so these steps must all get the same value. The output is handed back after the writer's finish,
 * and the commit is left to the caller.
 */
#include <variant>

#include "fenwyr_files/blf.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/export_extract.hpp"
#include "zvd/trace.hpp"

namespace zvd::export_ {

namespace {

namespace blf = fenwyr_files::blf;
using fenwyr_files::export_::Percent;
using fenwyr_files::export_::Stage;

// The BLF frame of a trace row; none for rows BLF has no object for.
std::optional<blf::BusFrame> frame_of(const trace::TraceRow& row) {
  if (const auto* c = std::get_if<trace::CanFrameRow>(&row.row)) {
    blf::CanFrame f;
    f.id = c->id;
    f.extended = c->extended;
    f.remote = c->remote;
    f.fd = c->fd;
    f.bit_rate_switch = c->brs;
    f.transmitted = c->tx;
    // Clamped before the cast to one byte: a length of 300 is stored as 255, where the bare cast
    // would give 44.
    f.length = static_cast<std::uint8_t>(std::min<std::size_t>(c->length, 255));
    f.bus = c->bus;
    f.data = c->data;
    return f;
  }
  if (const auto* e = std::get_if<trace::CanErrorRow>(&row.row)) {
    blf::CanErrorFrame f;
    f.bus = e->bus;
    f.error_flag = e->tx;
    f.code = e->code;
    return f;
  }
  if (const auto* l = std::get_if<trace::LinFrameRow>(&row.row)) {
    blf::LinFrame f;
    f.id = l->id;
    f.dlc = l->length;
    f.bus = l->bus;
    f.transmitted = l->tx;
    f.second_error = l->no_response;
    f.checksum_error = l->checksum_error;
    f.no_response = l->transmit_error;
    f.data = l->data;
    return f;
  }
  // Trigger rows end up here; the caller skips them, but only after their time has gone through
  // the rollover correction.
  return std::nullopt;
}

}  // namespace

// Takes over `out` and gives it back only on success, so after an error the caller has no writer
// to go on with. `stats` may be null.
std::expected<CancellableWriter, ZvdExportError> write_blf(const ZvdReader& reader, CancellableWriter out,
                                                           bool legacy_mode, const ExportProgress& progress,
                                                           reader::ReadStats* stats) {
  auto writer = blf::BlfWriter<CancellableWriter>::open(std::move(out), reader.start_time, legacy_mode);
  if (!writer) return std::unexpected(ZvdExportError::write_failed(writer.error()));

  const std::uint64_t precision = blocks::timestamp_precision(reader.config.config_block);
  const auto spans = ::zvd::zvd::uid_slot_table(reader, legacy_mode);
  const double span = blf::RolloverCorrection::rollover_span(precision, reader.timestamp_range);
  const std::uint64_t start_count = legacy_mode ? reader.timeline.start_a : reader.timeline.start_b;
  // The start count times the tick gives the start in seconds, the unit the row times are in as
  // well.
  blf::RolloverCorrection rollover(spans, span, static_cast<double>(start_count) * reader.tick, legacy_mode);
  blf::FrameEncoder encoder(legacy_mode);

  progress.report(Percent{0});
  progress.report(Stage{std::string(kTraceStage)});
  auto records = open_records(reader, legacy_mode);
  if (!records) return std::unexpected(ZvdExportError::read_failed(records.error()));
  for (;;) {
    auto batch = next_record(*records);
    if (!batch) return std::unexpected(ZvdExportError::read_failed(batch.error()));
    if (*batch == nullptr) break;
    for (const collectors::ParsedRecord& r : **batch) {
      const std::uint8_t code = collectors::uid_record_kind(reader.config, r.uid());
      if (code != collectors::kPayloadTrigger && code != collectors::kPayloadCanFrame &&
          code != collectors::kPayloadCanError && code != collectors::kPayloadLinFrame) {
        continue;
      }
      const auto p32 = static_cast<std::uint32_t>(precision);
      for (const trace::TraceRow& row : trace::record_trace_rows(reader, r, p32, legacy_mode)) {
        const bool event = std::holds_alternative<trace::TriggerEventRow>(row.row);
        // Called for every row in reading order, ahead of the skips below, so the correction also
        // sees rows that give no object.
        const double time = rollover.correct(r.uid(), row.time, event);
        const auto frame = frame_of(row);
        // Assembled messages are decoded elsewhere; their frames are in the log already.
        if (!frame || (row.hidden && !legacy_mode)) continue;
        const std::uint64_t ts = blf::frame_timestamp_ns(time, legacy_mode);
        const auto object = encoder.encode(*frame, ts);
        // An empty encoding means there is nothing to append for this frame.
        if (object.empty()) continue;
        if (auto a = writer->append_object(object, ts); !a) {
          return std::unexpected(ZvdExportError::write_failed(a.error()));
        }
      }
    }
    progress.report(Percent{read_percent(*records)});
  }
  // Filled in once all records are read, so the counts are set even when finishing the output
  // fails below.
  if (stats != nullptr) *stats = records->stats();
  progress.report(Percent{100});
  auto done = std::move(*writer).finish();
  if (!done) return std::unexpected(ZvdExportError::write_failed(done.error()));
  return std::move(*done);
}

}  // namespace zvd::export_
