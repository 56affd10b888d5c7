#include "mdf4/io/logger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "fatal.hpp"
#include "io/deflate_pool.hpp"

namespace mdf4::io::logger {

using namespace mdf4::blocks;
using fenwyr_files::export_::SeekFrom;

namespace {

constexpr std::uint64_t kMaxPayloadSize = 4'294'967'287;  // 2^32 - 9: the data bytes (+ 8) stay a u32
// Buffers are reserved up to the block limit once; a limit far beyond what
// any caller uses does not make every group grab that much up front.
constexpr std::uint64_t kMaxReserve = 64ull << 20;

// The blocks written before any record: the header and what hangs off it
// except its data groups. Without a header the whole tree goes out as laid
// out.
std::vector<std::size_t> header_blocks(const Mdf4Builder& b) {
  if (!b.hd) return b.registered;
  std::vector<std::size_t> roots;
  const auto& links = b.blocks[*b.hd].links;
  for (std::size_t slot = 1; slot < links.size(); ++slot) {
    if (links[slot].target) roots.push_back(*links[slot].target);
  }
  auto out = mdf::reached(b.blocks, roots);
  out.insert(std::lower_bound(out.begin(), out.end(), *b.hd), *b.hd);
  return out;
}

// Packs the header blocks from the end of the identification block on;
// data blocks follow them. Links into the groups read as nil until the
// groups are written at the end.
void place_header(Mdf4Builder& b, const std::vector<std::size_t>& header) {
  if (!b.hd) return;
  std::vector<bool> in_header(b.blocks.size(), false);
  for (auto i : header) in_header[i] = true;
  b.cursor = 64;
  for (auto i : header) b.cursor = place(b.blocks[i], b.cursor);
  for (auto i : header) {
    mdf::refresh_links(b.blocks, i);
    for (auto& link : b.blocks[i].links) {
      if (link.target && !in_header[*link.target]) link.position = 0;
    }
  }
}

// A group's data list: the target of its DG's link 2, or of the header
// list there.
std::size_t data_list_of(const std::vector<Mdf4Block>& blocks, std::size_t dg) {
  const auto& links = blocks[dg].links;
  if (links.size() < 3 || !links[2].is_set()) detail::fatal("every group has a DL");
  std::size_t dl = *links[2].target;
  auto kind = mdf::kind_of(blocks, dl);
  if (kind == BlockKind::HL) {
    const auto& hl_links = blocks[dl].links;
    if (hl_links.empty() || !hl_links[0].is_set()) detail::fatal("every group has a DL");
    dl = *hl_links[0].target;
  } else if (kind != BlockKind::DL) {
    detail::fatal("every group has a DL");
  }
  return dl;
}

// The data list of a deferred group before its first data block.
constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);

}  // namespace

LoggerWriter::LoggerWriter(Mdf4Builder builder, CancellableWriter out)
    : builder_(std::move(builder)), out_(std::move(out)), slot_of_(std::size_t{1} << 16, 0) {}

LoggerWriter::LoggerWriter(LoggerWriter&&) noexcept = default;
LoggerWriter& LoggerWriter::operator=(LoggerWriter&&) noexcept = default;
LoggerWriter::~LoggerWriter() = default;

std::expected<LoggerWriter, IoError> LoggerWriter::start(Mdf4Builder builder, CancellableWriter out,
                                                         std::span<const SignalChannel> signals,
                                                         std::span<const PayloadSize> payload_sizes) try {
  // Record sizes of channels whose records carry exactly their value bytes.
  // The channel groups by record id, gathered in one pass over the groups.
  std::unordered_map<std::uint64_t, std::vector<CgData*>> groups_by_id;
  if (!payload_sizes.empty()) {
    for (auto dg : builder.data_groups()) {
      const auto& links = builder.blocks[dg].links;
      if (links.size() < 2) continue;
      for (auto cg : builder.chain(links[1])) {
        if (auto* c = std::get_if<CgData>(&builder.blocks[cg].data)) groups_by_id[c->record_id].push_back(c);
      }
    }
  }
  for (const auto& entry : payload_sizes) {
    auto ch = std::find_if(signals.begin(), signals.end(),
                           [&](const SignalChannel& s) { return s.channel_id == entry.channel_id; });
    if (ch == signals.end()) return std::unexpected(IoError::invalid_input(std::string(kUnknownSignalSize)));
    std::uint32_t needed = (std::uint32_t{ch->bit_count} + 7) / 8;
    if (entry.size < needed) return std::unexpected(IoError::invalid_input(std::string(kPayloadTooShort)));
    if (entry.size > kMaxPayloadSize) return std::unexpected(IoError::invalid_input(std::string(kSizeOverflows)));
    if (auto it = groups_by_id.find(entry.channel_id); it != groups_by_id.end()) {
      for (auto* c : it->second) c->data_bytes = entry.size + 8;
    }
  }

  // Only the file header goes out now. The groups' blocks follow the data
  // in finish, once it is known which groups received records, so that a
  // group left out of the file leaves no block behind.
  if (out.cancelled()) return std::unexpected(IoError::cancelled());
  if (auto r = out.flush(); !r) return std::unexpected(r.error());
  if (auto r = out.seek(0, SeekFrom::Start); !r) return std::unexpected(r.error());
  auto id = builder.id_block.to_bytes();
  if (auto r = out.write_all(id); !r) return std::unexpected(r.error());
  const auto header = header_blocks(builder);
  place_header(builder, header);
  if (auto r = mdf::write_blocks(out, builder.blocks, header); !r) return std::unexpected(r.error());
  if (auto r = out.flush(); !r) return std::unexpected(r.error());  // a full disk shows here, not later

  LoggerWriter w(std::move(builder), std::move(out));
  auto& blocks = w.builder_.blocks;
  for (auto index : w.builder_.registered) {
    if (mdf::kind_of(blocks, index) != BlockKind::DG) continue;
    const auto& links = blocks[index].links;
    if (links.size() < 2 || !links[1].is_set()) detail::fatal("every group has a CG");
    std::size_t cg = *links[1].target;
    auto rid = static_cast<std::uint16_t>(mdf::fixed<CgData>(blocks, cg, "every group has a CG").record_id);
    const std::size_t dl = data_list_of(blocks, index);
    if (w.slot_of_[rid] != 0)
      return std::unexpected(IoError::invalid_input(fmt::format("{}{}", kDuplicateRecordId, rid)));
    w.slot_of_[rid] = static_cast<std::uint32_t>(w.groups_.size() + 1);
    GroupState g;
    g.compress = w.builder_.compress;
    g.cg = cg;
    g.dg = index;
    g.dl = dl;
    w.groups_.push_back(std::move(g));
  }
  // The deferred groups take records as the others do; their states are
  // made as their first records come (the room for them is only reserved).
  w.groups_.reserve(w.groups_.size() + w.builder_.deferred.size());
  for (std::size_t k = 0; k < w.builder_.deferred.size(); ++k) {
    auto rid = static_cast<std::uint16_t>(w.builder_.deferred[k].record_id);
    if (w.slot_of_[rid] != 0)
      return std::unexpected(IoError::invalid_input(fmt::format("{}{}", kDuplicateRecordId, rid)));
    w.slot_of_[rid] = kDeferredSlot + static_cast<std::uint32_t>(k);
  }
  return w;
} catch (const detail::InternalError& e) {
  return std::unexpected(detail::internal_error(e));
}

std::uint32_t LoggerWriter::open_deferred(std::uint16_t record_id, std::uint32_t deferred) {
  GroupState& g = groups_.emplace_back();  // within the room reserved at the start
  g.compress = builder_.compress;
  g.dl = kNoBlock;
  g.deferred = deferred - kDeferredSlot;
  slot_of_[record_id] = static_cast<std::uint32_t>(groups_.size());
  return slot_of_[record_id];
}

[[gnu::always_inline]] inline GroupState* LoggerWriter::group_for(std::uint16_t record_id, std::uint64_t timestamp, std::uint32_t source) {
  std::uint32_t slot = slot_of_[record_id];
  if (slot == 0) return nullptr;
  if (slot >= kDeferredSlot) [[unlikely]] slot = open_deferred(record_id, slot);
  auto& g = groups_[slot - 1];
  if (source != kNoSource) {
    if (source_time_.empty()) source_time_.assign(std::size_t{1} << 16, 0);
    std::uint64_t& reached = source_time_[source];
    reached = std::max(reached, timestamp);
    if (source != g.last_source) {
      g.last_source = source;
      const auto s = static_cast<std::uint16_t>(source);
      if (std::find(g.sources.begin(), g.sources.end(), s) == g.sources.end()) g.sources.push_back(s);
    }
  }
  ++g.cycles;
  if (g.buffer.capacity() == 0) g.buffer.adopt(take_buffer());
  return &g;
}

std::expected<void, IoError> LoggerWriter::append(const BusRecord& record, std::span<const std::uint8_t> payload,
                                                  std::size_t size, std::uint32_t source) try {
  GroupState* g = group_for(record.record_id, record.timestamp, source);
  if (g == nullptr) return {};
  const std::size_t at = g->buffer.size();
  const bool with_record_id = !builder_.compatible_layout;
  const std::size_t whole = builder::encoded_size(record, size, with_record_id);
  std::uint8_t* to = g->buffer.extend(whole);
  const std::size_t given = builder::encode_record_to(record, payload, size, to, with_record_id);
  g->buffer.zero_last(whole - given);  // the payload's fill
  return placed(static_cast<std::size_t>(g - groups_.data()), at, record.timestamp);
} catch (const detail::InternalError& e) {
  return std::unexpected(detail::internal_error(e));
}

std::expected<void, IoError> LoggerWriter::append_bytes(std::uint16_t record_id, std::uint64_t timestamp,
                                                        std::uint32_t source,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::size_t zeros) try {
  GroupState* g = group_for(record_id, timestamp, source);
  if (g == nullptr) return {};
  const std::size_t at = g->buffer.size();
  // One copy of the given bytes; zeroing them first as well cost this
  // thread, which handles every record of the file, a second pass.
  g->buffer.append(bytes.data(), bytes.size());
  if (zeros != 0) g->buffer.extend_zeroed(zeros);
  return placed(static_cast<std::size_t>(g - groups_.data()), at, timestamp);
} catch (const detail::InternalError& e) {
  return std::unexpected(detail::internal_error(e));
}

std::expected<void, IoError> LoggerWriter::placed(std::size_t group, std::size_t at, std::uint64_t timestamp) {
  auto& g = groups_[group];
  const std::size_t length = g.buffer.size() - at;
  if (g.record_size == 0) {
    g.record_size = length;
    g.block_bytes = block_bytes(g);
    g.fast_until = g.block_bytes + builder_.data_block_limit / 2;
  }
  if (g.fixed_size && g.record_size != length) {
    // Records of another length: the held ones go out in the blocks they
    // would have formed, and from now on blocks are cut as records come.
    g.fixed_size = false;
    late_bytes_ -= g.late_bytes;
    g.late_bytes = 0;
    if (!g.sorted) {
      const Bytes last(g.buffer.data() + at, g.buffer.data() + g.buffer.size());
      g.buffer.truncate(at);
      sort_held(g);
      g.buffer.append(last.data(), last.size());
    }
    for (std::size_t held = at; held > builder_.data_block_limit;) {
      const std::size_t block = block_bytes(g);
      if (auto r = cut_block(group, block); !r) return r;
      held -= block;
    }
  }
  if (!g.fixed_size) {
    if (g.buffer.size() > builder_.data_block_limit) return flush_group(group);
    return {};
  }
  if (at == 0 || timestamp >= g.last_time) {
    g.last_time = timestamp;  // in order: the usual case
  } else {
    g.sorted = false;  // merged into place when the next block is cut
  }
  const std::size_t usual = g.block_bytes + builder_.data_block_limit / 2;
  if (g.buffer.size() <= usual) return {};
  const std::size_t late = g.buffer.size() - usual;
  late_bytes_ += late - g.late_bytes;
  g.late_bytes = late;
  if (g.next_try != 0 && g.buffer.size() < g.next_try && late_bytes_ <= late_hold_limit_) return {};
  return try_cut(group);
}

namespace {

std::uint64_t stamp_at(const RecordBuffer& buffer, std::size_t pos) {
  std::uint64_t t = 0;
  std::memcpy(&t, buffer.data() + pos, 8);
  if constexpr (std::endian::native == std::endian::big) t = std::byteswap(t);
  return t;
}

}  // namespace

std::uint64_t LoggerWriter::held_time(const GroupState& g, std::size_t record) const {
  const std::size_t stamp = builder_.compatible_layout ? 0 : 2;  // after the record id
  return stamp_at(g.buffer, record * g.record_size + stamp);
}

void LoggerWriter::sort_held(GroupState& g) {
  const std::size_t size = g.record_size;
  const std::size_t count = g.buffer.size() / size;
  order_.clear();
  order_.reserve(count);
  // Records of each source come in runs already in order; sorting (time,
  // place) pairs keeps equal times as they came.
  for (std::size_t k = 0; k < count; ++k) order_.emplace_back(held_time(g, k), static_cast<std::uint32_t>(k));
  std::sort(order_.begin(), order_.end());
  RecordBuffer sorted;
  sorted.adopt(take_buffer());
  std::uint8_t* to = sorted.extend(g.buffer.size());
  for (std::size_t k = 0; k < count; ++k) {
    std::memcpy(to + k * size, g.buffer.data() + std::size_t{order_[k].second} * size, size);
  }
  if (g.buffer.capacity() != 0) spare_inputs_.push_back(g.buffer.release_storage());
  g.buffer = std::move(sorted);
  g.last_time = order_.back().first;
  g.sorted = true;
}

std::uint64_t LoggerWriter::sources_reached(const GroupState& g) const {
  std::uint64_t reached = std::numeric_limits<std::uint64_t>::max();
  for (const std::uint16_t s : g.sources) reached = std::min(reached, source_time_[s]);
  return reached;
}

void LoggerWriter::expect_source(std::uint16_t record_id, std::uint16_t source) {
  std::uint32_t slot = slot_of_[record_id];
  if (slot == 0) return;
  if (slot >= kDeferredSlot) slot = open_deferred(record_id, slot);
  if (source_time_.empty()) source_time_.assign(std::size_t{1} << 16, 0);
  auto& g = groups_[slot - 1];
  if (std::find(g.sources.begin(), g.sources.end(), source) == g.sources.end()) g.sources.push_back(source);
}

std::expected<void, IoError> LoggerWriter::try_cut(std::size_t group) {
  auto& g = groups_[group];
  const std::size_t usual = g.block_bytes + builder_.data_block_limit / 2;
  if (!g.sorted) sort_held(g);
  // The blocks whose records every source of the group has reached.
  const std::size_t per_block = g.block_bytes / g.record_size;
  const std::size_t held = g.buffer.size() / g.record_size;
  std::size_t blocks = 0;
  if (g.sources.empty()) {
    blocks = 1;
  } else {
    const std::uint64_t reached = sources_reached(g);
    while ((blocks + 1) * per_block <= held && held_time(g, (blocks + 1) * per_block - 1) <= reached) ++blocks;
    if (blocks == 0 && late_bytes_ > late_hold_limit_) {
      // Too much waits in the file: the sources still behind count as
      // silent until their next record, and the block goes out.
      const std::uint64_t last = held_time(g, per_block - 1);
      std::erase_if(g.sources, [&](std::uint16_t s) { return source_time_[s] < last; });
      g.last_source = kNoSource;
      blocks = 1;
    }
  }
  // Only whole blocks with half a block after them; the rest waits.
  while (blocks > 0 && g.buffer.size() - (blocks - 1) * g.block_bytes <= usual) --blocks;
  if (blocks == 0) {
    // Try again once the wait has grown by half (at least an eighth of a
    // block): a long wait costs few sorts.
    const std::size_t step =
        std::max<std::size_t>(g.late_bytes / 2, std::max<std::size_t>(1, per_block / 8) * g.record_size);
    g.next_try = g.buffer.size() + step;
    return {};
  }
  if (auto r = cut_blocks(group, blocks); !r) return r;
  const std::size_t late = g.buffer.size() > usual ? g.buffer.size() - usual : 0;
  late_bytes_ -= g.late_bytes - late;
  g.late_bytes = late;
  g.next_try = 0;
  return {};
}

std::size_t LoggerWriter::block_bytes(const GroupState& g) const {
  const std::uint64_t records = builder_.data_block_limit / g.record_size + 1;
  return static_cast<std::size_t>(records * g.record_size);
}

std::expected<void, IoError> LoggerWriter::cut_blocks(std::size_t group, std::size_t count) {
  auto& g = groups_[group];
  if (count == 1) return cut_block(group, g.block_bytes);
  // Each block is copied out and the rest moved once.
  RecordBuffer held = std::move(g.buffer);
  for (std::size_t k = 0; k < count; ++k) {
    g.buffer.adopt(take_buffer());
    g.buffer.append(held.data() + k * g.block_bytes, g.block_bytes);
    if (auto r = flush_group(group); !r) return r;
    if (g.buffer.capacity() != 0) spare_inputs_.push_back(g.buffer.release_storage());
  }
  held.drop_front(count * g.block_bytes);
  g.buffer = std::move(held);
  return {};
}

std::expected<void, IoError> LoggerWriter::cut_block(std::size_t group, std::size_t bytes) {
  auto& g = groups_[group];
  RecordBuffer rest;
  rest.adopt(take_buffer());
  rest.append(g.buffer.data() + bytes, g.buffer.size() - bytes);
  g.buffer.truncate(bytes);
  if (auto r = flush_group(group); !r) return r;
  if (g.buffer.capacity() != 0) spare_inputs_.push_back(g.buffer.release_storage());
  g.buffer = std::move(rest);
  return {};
}

Bytes LoggerWriter::take_buffer() {
  if (spare_inputs_.empty() && pool_) pool_->take_spare_inputs(spare_inputs_);
  if (!spare_inputs_.empty()) {
    Bytes b = std::move(spare_inputs_.back());
    spare_inputs_.pop_back();
    return b;
  }
  Bytes b;
  // A block and the half block held after it for late records.
  const std::uint64_t limit = std::min(builder_.data_block_limit, kMaxReserve);
  b.reserve(limit + limit / 2 + 256);
  return b;
}

std::expected<void, IoError> LoggerWriter::flush_group(std::size_t group) {
  auto& g = groups_[group];
  if (g.buffer.empty()) return {};
  if (out_.cancelled()) return std::unexpected(IoError::cancelled());
  const std::uint64_t size = g.buffer.size();

  if (g.dl == kNoBlock) {
    // A deferred group's first data block: its list, made as a laid-out
    // group's is, is handed to the group's blocks when they are made.
    auto list = Mdf4Block::make(BlockKind::DL, 1);
    std::get<DlData>(list.data).equal_length = builder_.data_block_limit;
    builder_.blocks.push_back(std::move(list));
    g.dl = builder_.blocks.size() - 1;
  }
  // The block's entry in the data list; its link follows once it is placed.
  auto& dl = mdf::fixed<DlData>(builder_.blocks, g.dl, "data list");
  dl.count += 1;
  dl.offsets.push_back(g.written);
  const std::size_t slot = dl.count;
  g.written += size;

  if (!g.compress) {
    // Blocks go to the file in the order they were filled.
    if (auto r = drain(); !r) return r;
    auto block = Mdf4Block::make(BlockKind::DT, 0);
    block.trailing = g.buffer.release();
    auto bytes = write_data_block(g.dl, slot, std::move(block));
    if (!bytes) return std::unexpected(bytes.error());
    g.buffer.adopt(std::move(*bytes));  // its capacity for the next records
    return {};
  }

  if (!pool_) {
    const unsigned threads = builder_.compression_threads;
    const unsigned workers = threads == 0 ? deflate::default_deflate_workers() : threads == 1 ? 0 : threads;
    // Up to three blocks a worker waiting to be compressed: the writer fills
    // blocks while every worker has one and two more wait for each, so that
    // a burst of costly blocks (the message groups of a decoded file fill at
    // the same pace and cut their blocks together) does not stop it; beyond
    // 16 workers only one more each, so that memory stays bounded on large
    // machines. Compressed blocks waiting behind a slow one hold only their
    // streams (their record bytes are back for the next blocks), so four
    // times as many may wait to be written, as long as their streams stay
    // within half as many blocks (blocks that hardly compress).
    const std::size_t in_flight = workers == 0 ? 1 : std::size_t{workers} + 2 + 2 * std::min(workers, 16u);
    const std::uint64_t block = std::min(builder_.data_block_limit, kMaxReserve);
    pool_ = std::make_unique<deflate::DeflatePool>(workers, in_flight, in_flight * 4,
                                                   std::max<std::uint64_t>(in_flight * block / 2, 1));
  }
  auto job = std::make_unique<deflate::DeflateJob>();
  // The whole buffer goes with the block, so that it comes back at full
  // length and is filled again without being zeroed first.
  job->length = g.buffer.size();
  job->input = g.buffer.release_storage();
  job->dl = g.dl;
  job->slot = slot;
  if (!spare_outputs_.empty()) {
    job->output = std::move(spare_outputs_.back());
    spare_outputs_.pop_back();
  }
  // Room is made before the block goes in, not after: with the pool full,
  // this thread goes on with the records meanwhile and waits only when the
  // next block is cut (a slow block at the front holds up every later one).
  while (auto front = pool_->make_room()) {
    if (auto r = write_compressed(std::move(front)); !r) return r;
  }
  pool_->submit(std::move(job));
  while (auto done = pool_->take_ready()) {
    if (auto r = write_compressed(std::move(done)); !r) return r;
  }
  // Without workers this thread compresses the block at once, while its
  // bytes are still in the cache.
  while (!pool_->has_workers() && !pool_->empty()) {
    if (auto r = write_compressed(pool_->take_front()); !r) return r;
  }
  return {};
}

std::expected<void, IoError> LoggerWriter::write_compressed(std::unique_ptr<deflate::DeflateJob> job) {
  // A block the pool could not compress fails here, on the writer's thread.
  if (job->failure) std::rethrow_exception(job->failure);
  // Its record bytes went back to the pool's spares when it was compressed.
  auto bytes = write_data_block(job->dl, job->slot, make_dz_block(std::move(job->output), job->original));
  if (!bytes) return std::unexpected(bytes.error());
  spare_outputs_.push_back(std::move(*bytes));
  return {};
}

std::expected<void, IoError> LoggerWriter::drain() {
  while (pool_ && !pool_->empty()) {
    if (auto r = write_compressed(pool_->take_front()); !r) return r;
  }
  return {};
}

std::expected<Bytes, IoError> LoggerWriter::write_data_block(std::size_t dl, std::size_t slot, Mdf4Block block) {
  builder_.cursor = place(block, builder_.cursor);
  builder_.blocks.push_back(std::move(block));
  const std::size_t index = builder_.blocks.size() - 1;
  builder_.set_link(dl, slot, index);
  auto r = mdf::write_block(out_, builder_.blocks, index);
  // The tree keeps only the block's header fields; the bytes go back for reuse.
  Bytes bytes = std::exchange(builder_.blocks[index].trailing, {});
  if (!r) return std::unexpected(r.error());
  return bytes;
}

std::expected<CancellableWriter, IoError> LoggerWriter::finish() && try {
  // The groups in the order they were made: the deferred ones got their
  // states in the order their first records came.
  std::vector<std::size_t> order(groups_.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto rank = [](const GroupState& g) { return g.deferred == GroupState::kLaidOut ? 0 : g.deferred + 1; };
    return rank(groups_[a]) < rank(groups_[b]);
  });
  for (const std::size_t k : order) {
    auto& g = groups_[k];
    if (g.deferred == GroupState::kLaidOut) {
      mdf::fixed<CgData>(builder_.blocks, g.cg, "every group has a CG").cycle_count += g.cycles;
    }
    // What was held for late records goes out in blocks of the usual size.
    if (g.fixed_size && g.record_size != 0) {
      if (!g.sorted) sort_held(g);
      std::size_t blocks = 0;
      while (g.buffer.size() - blocks * g.block_bytes > builder_.data_block_limit) ++blocks;
      if (blocks != 0) {
        if (auto r = cut_blocks(k, blocks); !r) return std::unexpected(r.error());
      }
    }
    if (auto r = flush_group(k); !r) return std::unexpected(r.error());
  }
  if (auto r = drain(); !r) return std::unexpected(r.error());
  pool_.reset();
  // The deferred groups that received records get their blocks now, in the
  // order build would have made them and after every block it made, so
  // that they take the places they would have had. The places follow
  // below; the cursor stays at the end of the data.
  const std::uint64_t end_of_data = builder_.cursor;
  for (const std::size_t k : order) {
    auto& g = groups_[k];
    if (g.deferred == GroupState::kLaidOut || g.cycles == 0) continue;
    const std::size_t dg = lay_out_deferred(builder_, builder_.deferred[g.deferred]);
    builder_.cursor = end_of_data;
    const auto& links = builder_.blocks[dg].links;
    if (links.size() < 2 || !links[1].is_set()) detail::fatal("every group has a CG");
    const std::size_t cg = *links[1].target;
    const std::size_t dl = data_list_of(builder_.blocks, dg);
    if (g.dl != kNoBlock) {
      // The data list the records went into becomes the group's own.
      auto& filled = builder_.blocks[g.dl];
      builder_.blocks[dl].data = std::move(filled.data);
      builder_.blocks[dl].links = std::exchange(filled.links, {});
    }
    g.dg = dg;
    g.cg = cg;
    g.dl = dl;
    g.deferred = GroupState::kLaidOut;
    mdf::fixed<CgData>(builder_.blocks, cg, "every group has a CG").cycle_count += g.cycles;
  }
  auto& blocks = builder_.blocks;
  for (auto& g : groups_) {
    if (g.deferred != GroupState::kLaidOut) continue;  // received nothing: not in the file
    builder_.set_data_link(g.dl, g.dg);
    if (mdf::fixed<DlData>(blocks, g.dl, "data list").count == 0) {
      builder_.set_link(g.dg, 2, std::nullopt);  // no data at all
    }
  }

  // Groups without records drop out of the header's chain.
  if (builder_.compatible_layout && builder_.hd) {
    std::vector<std::size_t> kept;
    for (auto dg : builder_.data_groups()) {
      const auto& links = blocks[dg].links;
      if (links.size() < 2 || !links[1].is_set()) continue;
      const auto* cg = std::get_if<CgData>(&blocks[*links[1].target].data);
      if (cg && cg->cycle_count > 0) kept.push_back(dg);
    }
    builder_.set_link(*builder_.hd, 0, kept.empty() ? std::nullopt : std::optional(kept.front()));
    for (std::size_t k = 0; k < kept.size(); ++k) {
      builder_.set_link(kept[k], 0, k + 1 < kept.size() ? std::optional(kept[k + 1]) : std::nullopt);
    }
  }

  // Exactly the blocks the header reaches go into the file: the groups'
  // blocks in the order they were made, then their data lists, after the
  // data. Blocks of pruned groups, header lists and data lists of groups
  // without data are never written.
  std::vector<bool> on_disk(blocks.size(), false);
  for (auto i : header_blocks(builder_)) on_disk[i] = true;
  std::vector<std::size_t> roots;
  if (builder_.hd) {
    roots.push_back(*builder_.hd);
  } else {
    for (const auto& g : groups_) {
      if (g.deferred == GroupState::kLaidOut) roots.push_back(g.dg);
    }
  }
  const auto tree = mdf::reached(blocks, roots);
  std::vector<std::size_t> lists;
  std::vector<std::size_t> to_write;
  for (auto i : tree) {
    const auto kind = mdf::kind_of(blocks, i);
    if (kind == BlockKind::DT || kind == BlockKind::DZ) continue;  // written as they were filled
    to_write.push_back(i);
    if (on_disk[i]) continue;
    if (kind == BlockKind::DL) {
      lists.push_back(i);
    } else {
      builder_.cursor = place(blocks[i], builder_.cursor);
    }
  }
  for (auto i : lists) builder_.cursor = place(blocks[i], builder_.cursor);
  for (auto i : to_write) mdf::refresh_links(blocks, i);
  if (auto r = mdf::write_blocks(out_, blocks, std::move(to_write)); !r) return std::unexpected(r.error());

  if (out_.cancelled()) return std::unexpected(IoError::cancelled());
  if (auto r = out_.flush(); !r) return std::unexpected(r.error());
  if (auto r = out_.seek(0, SeekFrom::End); !r) return std::unexpected(r.error());
  if (out_.cancelled()) return std::unexpected(IoError::cancelled());
  if (auto r = out_.flush(); !r) return std::unexpected(r.error());
  return std::move(out_);
} catch (const detail::InternalError& e) {
  return std::unexpected(detail::internal_error(e));
}

}  // namespace mdf4::io::logger
