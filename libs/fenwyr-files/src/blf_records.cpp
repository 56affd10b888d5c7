#include "fenwyr_files/blf_records.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "fenwyr_core/ticks.hpp"
#include "zvd/blocks.hpp"
#include "zvd/channels.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"

namespace fenwyr_files::blf {
namespace {

using export_::CancellableWriter;
namespace collectors = zvd::collectors;
namespace ztrace = zvd::trace;

// Only trigger, CAN frame, CAN error and LIN frame records become trace
// frames.
bool traced_payload(std::uint8_t code) {
  return code == collectors::kPayloadTrigger || code == collectors::kPayloadCanFrame ||
         code == collectors::kPayloadCanError || code == collectors::kPayloadLinFrame;
}

std::uint8_t saturate_u8(std::uint64_t v) { return v > 255 ? 255 : static_cast<std::uint8_t>(v); }

}  // namespace

std::string BlfExportError::text() const {
  if (const auto* out = output_error()) return out->text();
  return std::get<zvd::reader::IoError>(error_).text();
}

std::uint32_t chain_start_count(const zvd::reader::ZvdReader& reader, bool legacy_mode) {
  const zvd::reader::PrebufferChain& chain =
      (legacy_mode || !reader.repaired_chain) ? reader.main_chain : *reader.repaired_chain;
  if (!chain.links.empty()) {
    // After rebasing, a link's second word is the file sector that follows
    // its trigger sector; the first word is the count the trigger recorded.
    const auto& words = chain.links.front().words;
    const std::uint64_t first_data_sector = reader.data_start / zvd::reader::kSectorSize;
    if (words[1] == first_data_sector + 1 && words[0] != 0) return words[0];
  }
  return legacy_mode ? reader.timeline.start_a : reader.timeline.start_b;
}

std::optional<BusFrame> bus_frame(const ztrace::TraceRow& row) {
  if (const auto* c = std::get_if<ztrace::CanFrameRow>(&row.row)) {
    CanFrame f;
    f.id = c->id;
    f.extended = c->extended;
    f.remote = c->remote;
    f.fd = c->fd;
    f.bit_rate_switch = c->brs;
    f.transmitted = c->tx;
    // A length that does not fit a byte fits no object either; saturating
    // keeps it out instead of wrapping it into a small, wrong one.
    f.length = saturate_u8(c->length);
    f.bus = c->bus;
    f.data = c->data;
    return f;
  }
  if (const auto* e = std::get_if<ztrace::CanErrorRow>(&row.row)) {
    // The record's flag bit 1 is the error flag the BLF error code reads.
    return CanErrorFrame{e->bus, e->tx, e->code};
  }
  if (const auto* l = std::get_if<ztrace::LinFrameRow>(&row.row)) {
    LinFrame f;
    f.id = l->id;
    f.dlc = l->length;
    f.bus = l->bus;
    f.transmitted = l->tx;
    // Flag bit 1 (a frame without response data) has no BLF object; bit 3
    // (the frame could not be sent) is the LIN send error.
    f.second_error = l->no_response;
    f.checksum_error = l->checksum_error;
    f.no_response = l->transmit_error;
    f.data = l->data;
    return f;
  }
  return std::nullopt;
}

std::expected<CancellableWriter, BlfExportError> write_blf(const zvd::reader::ZvdReader& reader,
                                                           CancellableWriter stream, bool legacy_mode,
                                                           const export_::ExportProgress& progress,
                                                           zvd::reader::ReadStats* stats) {
  auto opened = BlfWriter<CancellableWriter>::open(std::move(stream), reader.start_time, legacy_mode);
  if (!opened) return std::unexpected(BlfExportError::output(std::move(opened.error())));
  BlfWriter<CancellableWriter> writer = std::move(*opened);

  const std::uint64_t precision = zvd::blocks::timestamp_precision(reader.config.config_block);
  const std::vector<std::uint64_t> spans = zvd::zvd::uid_slot_table(reader, legacy_mode);
  const double span_seconds = RolloverCorrection::rollover_span(precision, reader.timestamp_range);
  const double start_seconds = fenwyr_core::ticks::TickClock(reader.tick)
                                   .seconds(static_cast<std::int64_t>(chain_start_count(reader, legacy_mode)));
  RolloverCorrection times(spans, span_seconds, start_seconds, legacy_mode);

  progress.report(export_::Percent{0});
  progress.report(export_::Stage{"Processing trace data..."});

  auto records = zvd::export_::open_records(reader, legacy_mode);
  if (!records) return std::unexpected(BlfExportError::log(std::move(records.error())));

  const std::uint64_t sectors =
      std::max<std::uint64_t>(1, (reader.file_length > reader.data_start ? reader.file_length - reader.data_start : 0) /
                                     zvd::reader::kSectorSize);
  FrameEncoder encoder(legacy_mode);
  const auto row_precision = static_cast<std::uint32_t>(precision);
  for (;;) {
    auto batch = zvd::export_::next_record(*records);
    if (!batch) return std::unexpected(BlfExportError::log(std::move(batch.error())));
    if (*batch == nullptr) break;
    for (const collectors::ParsedRecord& record : **batch) {
      const std::uint16_t uid = record.uid();
      if (!traced_payload(collectors::uid_record_kind(reader.config, uid))) continue;
      for (const ztrace::TraceRow& row : ztrace::record_trace_rows(reader, record, row_precision, legacy_mode)) {
        const bool is_event = std::holds_alternative<ztrace::TriggerEventRow>(row.row) ||
                              std::holds_alternative<ztrace::SignalValueRow>(row.row);
        const double seconds = times.correct(uid, row.time, is_event);
        const auto frame = bus_frame(row);
        if (!frame) continue;
        // An assembled message (several frames put together) carries the
        // record mark: written in legacy mode only.
        auto written = append_frame(writer, encoder, *frame, seconds, row.hidden);
        if (!written) return std::unexpected(BlfExportError::output(std::move(written.error())));
      }
    }
    const std::uint64_t percent = std::min<std::uint64_t>(100, records->sectors_done() * 100 / sectors);
    progress.report(export_::Percent{static_cast<std::int32_t>(percent)});
  }

  if (stats != nullptr) *stats = records->stats();
  progress.report(export_::Percent{100});
  auto done = std::move(writer).finish();
  if (!done) return std::unexpected(BlfExportError::output(std::move(done.error())));
  return std::move(*done);
}

}  // namespace fenwyr_files::blf
