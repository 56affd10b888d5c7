// The live worker's thread, its time unwrapping and the two functions that
// decide when the decoding selection changes and what it becomes.

#include "live/worker.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <mutex>
#include <vector>

#include "haldora_model/library.hpp"
#include "haldora_model/project.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/live.hpp"
#include "live/selection.hpp"
#include "zvd/blocks.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"
#include "zvd/trace.hpp"

namespace haldora::live {

namespace {

using namespace std::chrono_literals;
using fenwyr_core::channel::SendStatus;

// Used both for one send attempt and for one wait on a frame, so it sets how soon an idle or
// blocked worker looks at the stop flag again.
constexpr auto kFrameWait = 100ms;
constexpr std::uint16_t kCanInterfaceBlock = 2;
constexpr std::uint16_t kLinInterfaceBlock = 32;

// --- SipHash-1-3 ----------------------------------------------------------------

struct SipState {
  // Fixed start values without a per-process seed: equal bytes hash alike in any run.
  std::uint64_t v0 = 0x736f6d6570736575ull;
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  // Mixes in one 8-byte word. The single round between the two XORs is the 1 in SipHash-1-3; the
  // word must enter v3 before it and v0 after it.
  void word(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Needs eight readable bytes at p. Going from the highest index down puts p[0] in the lowest byte
// whatever the host's byte order: 01 02 followed by zeros gives 0x0201.
std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// --- the worker -----------------------------------------------------------------

// Sends to the view, giving up once the stop flag is set so that a full
// channel never keeps the stop command from the logger.
class Outbox {
 public:
  Outbox(fenwyr_core::channel::Sender<LiveMessage> sender, std::shared_ptr<std::atomic<bool>> stop)
      : sender_(std::move(sender)), stop_(std::move(stop)) {}

  // True means the message went into the channel. False covers both a closed channel and a set
  // stop flag, and a flag already set on entry drops the message untried.
  bool send(LiveMessage message) {
    while (!stop_->load()) {
      switch (sender_.send_for(message, kFrameWait)) {
        case SendStatus::Sent:
          return true;
        case SendStatus::Closed:
          return false;
        case SendStatus::Full:
          // Leaves the switch, not the loop: the same message is offered again after another look
          // at the flag.
          break;
      }
    }
    return false;
  }
  bool stopped() const { return stop_->load(); }

 private:
  fenwyr_core::channel::Sender<LiveMessage> sender_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The counters run on over the decoder's life, so decode_batch takes the difference of two calls.
std::uint64_t repair_count(const zvd::reader::ReadStats& stats) {
  return stats.empty + stats.cut_short + stats.wrong_length;
}

// What decoding needs while the stream runs with a configuration.
struct Decoding {
  std::shared_ptr<const zvd::reader::ZvdReader> config;
  zvd::live_decode::LiveDecoder decoder;
  // The selection the decoder was built from, kept so that the next one can be mapped against it.
  ExportSelection selection;
  // Keyed by record uid, which a new selection does not touch; value_times is keyed by channel and
  // has to be rekeyed.
  TimeUnwrapper<std::uint16_t> record_times;
  TimeUnwrapper<ChannelKey, ChannelKeyHash> value_times;
  TextPool texts;
};

std::vector<PhysicalBus> physical_buses(const zvd::reader::ZvdReader& config) {
  std::vector<PhysicalBus> buses;
  for (const zvd::blocks::ConfigBlock& block : config.config.blocks()) {
    if (block.kind != kCanInterfaceBlock && block.kind != kLinInterfaceBlock) continue;
    const std::uint64_t number = property_number(zvd::blocks::get_value(block.props, "PhysicalNumber"));
    // CAN is 0 and LIN is 1, so CAN buses sort first. Just the low byte of the number is kept: 257
    // becomes 1, and a missing property gives bus 0.
    buses.push_back({static_cast<std::uint8_t>(block.kind == kCanInterfaceBlock ? 0 : 1),
                     static_cast<std::uint8_t>(number & 0xFF)});
  }
  // std::unique drops adjacent duplicates only, hence the sort before it.
  std::sort(buses.begin(), buses.end());
  buses.erase(std::unique(buses.begin(), buses.end()), buses.end());
  return buses;
}

std::vector<ChannelInfo> configuration_channels(const zvd::live_decode::LiveDecoder& decoder) {
  std::vector<ChannelInfo> channels;
  channels.reserve(decoder.channels.size());
  for (const auto& [uid, channel] : decoder.channels) {
    channels.push_back({channel.name, ChannelKey{kChannelInternal, uid}, channel.unit});
  }
  std::sort(channels.begin(), channels.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return channels;
}

// Switches to a selection the frame put into the cell; false when the view
// no longer listens.
bool take_new_selection(Decoding& decoding, PendingSelection& pending, Outbox& out) {
  std::optional<ExportSelection> fresh;
  {
    // Never waits for the thread that fills the cell: if the lock is taken, the selection stays
    // there and the next pass of the worker's loop tries again.
    std::unique_lock lock(pending.lock, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    // Empties the cell, so a selection is applied once.
    fresh = std::exchange(pending.selection, std::nullopt);
  }
  if (!fresh) return true;
  // Must be made while decoding.selection still holds the old selection. Through the map, channels
  // found in both keep their time offsets instead of starting over.
  const ChannelKeyMap map = channel_key_map(decoding.selection, *fresh);
  decoding.value_times.rekey([&](const ChannelKey& key) { return remap_channel_key(map, key); });
  // Builds from *fresh before the next line moves it away.
  decoding.decoder = zvd::live_decode::build_live_decoder(decoding.config, *fresh);
  decoding.selection = std::move(*fresh);
  return out.send(SelectionMessage{decoding.selection});
}

std::unique_ptr<LiveBatch> decode_batch(Decoding& decoding, const kolven_link::live::Frame& frame) {
  auto batch = std::make_unique<LiveBatch>();
  std::copy_n(frame.begin(), std::min(frame.size(), batch->frame.size()), batch->frame.begin());
  const auto precision = static_cast<std::uint32_t>(
      property_number(zvd::blocks::get_value(decoding.config->config.config_block.props, "TimeStampPrecision")));
  zvd::live_decode::LiveDecoder& decoder = decoding.decoder;
  // Read before decoding, as the decoding pass below may raise the counters.
  const std::uint64_t repairs_before = repair_count(decoder.sector_state.stats);
  // One decoding pass: it fills the decoder's records as well, which the
  // trace rows are made from (decoding the sector twice would advance
  // messages spread over several frames twice).
  std::vector<zvd::live::LiveValue> values = zvd::live_decode::decode_live_values(decoder, frame);
  for (const zvd::collectors::ParsedRecord& record : decoder.records) {
    for (TraceRecord& row : zvd::trace::record_trace_rows(*decoding.config, record, precision, false)) {
      // Corrected before the filter below, so the signal value rows that are dropped still move
      // the record's time state on.
      row.time = decoding.record_times.correct(record.uid(), row.time);
      if (!std::holds_alternative<zvd::trace::SignalValueRow>(row.row)) batch->records.push_back(std::move(row));
    }
  }
  // Lets a channel first seen after a wrap start in the right period. With a wrap of 4294.967296 s
  // and a largest time of 4300 s, a raw time of 6 s is one period behind and becomes 4300.967296
  // s.
  decoding.value_times.raise_largest(decoding.record_times.largest());
  batch->values.reserve(values.size());
  for (const zvd::live::LiveValue& value : values) {
    DecodedValue decoded = decoded_value(value, decoding.texts);
    // Needs the key that decoded_value has just set.
    decoded.time = decoding.value_times.correct(decoded.key, decoded.time);
    batch->values.push_back(std::move(decoded));
  }
  batch->repairs = repair_count(decoder.sector_state.stats) - repairs_before;
  return batch;
}

// None when the session stopped cleanly, else the error text; run_live_worker returns this as its
// own result.
std::optional<std::string> stop_session(kolven_link::live::LiveSession& session) {
  if (auto stopped = session.stop(); !stopped) return kolven_link::error::fmt_link_error(stopped.error());
  return std::nullopt;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipState s;
  // The length rounded down to full words: 20 bytes give 16, and the other 4 go into the last
  // word.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.word(le64(bytes.data() + i));
  // The top byte holds the length modulo 256, and the 0 to 7 leftover bytes fill the word from
  // below. It is mixed in even for empty input, and it tells inputs apart that differ just in
  // trailing zero bytes.
  std::uint64_t last = std::uint64_t{bytes.size() & 0xFF} << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= std::uint64_t{bytes[i]} << (8 * (i - whole));
  s.word(last);
  // Marks the end of the input; the three rounds after it are the 3 in SipHash-1-3.
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t database_fingerprint(const haldora_model::project::Project* project, std::uint64_t generation) {
  std::vector<std::uint8_t> bytes;
  const auto put_le = [&](std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto put_text = [&](std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    // Ends each text with a byte that UTF-8 never contains, so "ab", "c" and "a", "bc" give
    // different input.
    bytes.push_back(0xFF);
  };
  // Goes in without a project too, so a new generation alone changes the fingerprint.
  put_le(generation, 8);
  if (project != nullptr) {
    for (const haldora_model::project::SignalRef& ref : project->signal_refs) {
      bytes.push_back(ref.ref_kind);
      // Kinds above 1 add their kind byte and nothing more.
      if (ref.ref_kind > 1) continue;
      bytes.push_back(ref.bus_index);
      put_text(ref.file_name);
      // Four bytes for a CAN id, one for a LIN frame id. The kind byte written first tells the two
      // layouts apart.
      put_le(ref.message_id, ref.ref_kind == 0 ? 4 : 1);
      put_text(ref.signal_name);
    }
    for (const std::string& name : haldora_model::library::database_names(project->dbc_databases, project->ldf_files, {}))
      put_text(name);
  }
  return siphash13(bytes);
}

ExportSelection decoder_selection(const haldora_model::project::Project* project) {
  ExportSelection selection;
  if (project == nullptr) return selection;
  haldora_model::library::DatabaseSummary snapshots =
      haldora_model::library::snapshot_entries(project->dbc_databases, project->ldf_files, project->a2l_files);
  std::vector<fenwyr_files::export_::SelectedSignal> choice;
  choice.reserve(project->signal_refs.size());
  for (const haldora_model::project::SignalRef& ref : project->signal_refs) {
    fenwyr_files::export_::SelectedSignal signal;
    signal.kind = ref.ref_kind;
    signal.bus = ref.bus_index;
    if (ref.ref_kind == 1) {
      signal.lin_frame_id = static_cast<std::uint8_t>(ref.message_id);
    } else {
      signal.can_id = ref.message_id;
    }
    signal.database_name = ref.file_name;
    signal.signal_name = ref.signal_name;
    choice.push_back(std::move(signal));
  }
  // The references name a database by the name it has in the project,
  // which is not the file it was imported from: the snapshots are looked up
  // under that name (a database without one keeps its file name).
  for (dbc::model::DbcDatabase& database : snapshots.dbc_databases)
    if (!database.FileNameSerialized.empty()) database.FileName = database.FileNameSerialized;
  for (dbc::model::LdfFile& file : snapshots.ldf_files)
    if (!file.FileNameSerialized.empty()) file.FileName = file.FileNameSerialized;
  // Takes the database vectors over from the snapshots, so the renaming above has to be finished
  // by here.
  fenwyr_files::export_::DatabaseLists lists{std::move(snapshots.dbc_databases), std::move(snapshots.ldf_files)};
  fenwyr_files::export_::build_selection(selection, choice, lists);
  return selection;
}

std::uint64_t property_number(const zvd::blocks::PropValue* value) {
  if (value == nullptr) return 0;
  // The range is checked before the cast because converting a double that does not fit is
  // undefined behaviour. 2.9 gives 2.
  const auto from_float = [](double v) -> std::uint64_t {
    if (std::isnan(v) || v <= 0.0) return 0;
    // The bound is 2^64, the first value that no longer fits; the largest 64-bit integer itself
    // has no exact double.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
  };
  if (const auto* v = value->get_if<std::uint8_t>()) return *v;
  if (const auto* v = value->get_if<std::uint16_t>()) return *v;
  if (const auto* v = value->get_if<std::uint32_t>()) return *v;
  // A signed value goes through two's complement like any cast to unsigned.
  if (const auto* v = value->get_if<std::int32_t>()) return static_cast<std::uint64_t>(static_cast<std::int64_t>(*v));
  if (const auto* v = value->get_if<float>()) return from_float(*v);
  if (const auto* v = value->get_if<double>()) return from_float(*v);
  if (const auto* v = value->get_if<bool>()) return *v ? 1 : 0;
  if (const auto* v = value->get_if<zvd::blocks::EnumValue>()) return v->item;
  return 0;
}

std::optional<std::string> run_live_worker(LiveWorkerStart start) {
  // The stop flag is copied, not moved, because it is read again before the stream starts.
  Outbox out(std::move(start.sender), start.stop_flag);
  std::optional<Decoding> decoding;
  if (start.read_configuration) {
    zvd::reader::Bytes image;
    auto read = start.link->read_active_config([&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::error_code> {
      image.insert(image.end(), chunk.begin(), chunk.end());
      return {};
    });
    if (!read) return "Active configuration: " + kolven_link::error::fmt_link_error(read.error());
    // Not a data log: the image has no length prefix.
    auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(std::move(image)), "live", false);
    if (!reader) return "Active configuration: " + reader.error().text();
    auto config = std::make_shared<const zvd::reader::ZvdReader>(std::move(*reader));
    out.send(BusesMessage{physical_buses(*config)});
    const double precision_us = static_cast<double>(
        property_number(zvd::blocks::get_value(config->config.config_block.props, "TimeStampPrecision")));
    // The seconds in 2^32 ticks: a precision of 1 µs wraps after 4294.967296 s. A missing
    // precision gives 0, which turns the unwrapping off.
    const double wrap = precision_us * 1e-6 * 4294967296.0;
    decoding.emplace(Decoding{config, zvd::live_decode::build_live_decoder(config, start.selection), start.selection,
                              TimeUnwrapper<std::uint16_t>(wrap), TimeUnwrapper<ChannelKey, ChannelKeyHash>(wrap), {}});
  }

  // A stop during the configuration read ends here, before there is a session to stop.
  if (start.stop_flag->load()) return std::nullopt;
  auto started = start.link->start_live(1);
  if (!started) return kolven_link::error::fmt_link_error(started.error());
  // Refers into started, which therefore has to outlive the loop.
  kolven_link::live::LiveSession& session = **started;

  // Goes out ahead of the first batch, with an empty list when decoding is off.
  if (!out.send(ChannelsMessage{decoding ? configuration_channels(decoding->decoder) : std::vector<ChannelInfo>{}}))
    return stop_session(session);
  while (true) {
    // Taken between frames, so one batch is decoded under one selection, and the view gets the
    // SelectionMessage before the batches made with it.
    if (decoding && !take_new_selection(*decoding, *start.pending, out)) return stop_session(session);
    std::optional<kolven_link::live::Frame> frame = session.wait_frame(kFrameWait);
    if (!frame) {
      // No frame means either that the wait ran out or that the stream failed; the error text
      // tells which.
      if (std::optional<std::string> failure = session.error_text()) {
        // Once the view has the error as a message, the result reports just the stop. If the
        // message could not be sent, the error text becomes the result instead.
        if (out.send(StreamErrorMessage{*failure})) return stop_session(session);
        (void)session.stop();
        return failure;
      }
      if (out.stopped()) return stop_session(session);
      continue;
    }
    std::unique_ptr<LiveBatch> batch;
    if (decoding) {
      batch = decode_batch(*decoding, *frame);
    } else {
      batch = std::make_unique<LiveBatch>();
      std::copy_n(frame->begin(), std::min(frame->size(), batch->frame.size()), batch->frame.begin());
    }
    // The second check catches a stop set while the send was succeeding.
    if (!out.send(BatchMessage{std::move(batch)}) || out.stopped()) return stop_session(session);
  }
}

void hand_over_selection(LiveView& view, const haldora_model::project::Project* project) {
  if (!view.run || view.decode_off) return;
  const std::uint64_t fingerprint = database_fingerprint(project, view.project_generation);
  // An unchanged fingerprint avoids building the selection and, in the worker, a new decoder.
  if (view.run_fingerprint == fingerprint) return;
  {
    std::lock_guard lock(view.run->pending_selection->lock);
    // Replaces a selection the worker has not taken yet, so the latest one wins. While it is built
    // under the lock, the worker's try-lock fails and it goes on with frames.
    view.run->pending_selection->selection = decoder_selection(project);
  }
  view.run_fingerprint = fingerprint;
}

}  // namespace haldora::live
