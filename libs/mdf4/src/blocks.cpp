/*
 * Turns MF4 blocks held in memory into the bytes that go to the file. A block is made empty for
 * its kind, filled in and given a file position, and then serialised as a header, its links, its
 * fixed fields and a variable tail. The size calculation and the serialiser describe the same
 * layout separately, so a change to a field has to be made in both. Links are written from the
 * positions cached in them, so targets need their final place, and the links a refresh, before a
 * block is serialised. Record data may be deflated on several threads at once, as the compressor
 * and its scratch space belong to each thread.
 */
#include "mdf4/blocks.hpp"

#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "fatal.hpp"

namespace mdf4::blocks {
namespace {

// Joins several lambdas into one visitor for std::visit. Without a catch-all lambda, a new
// alternative of FixedData fails to compile until both visitors here handle it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Appends little-endian values to a buffer reserved to its final size.
class Put {
 public:
  // Keeps a reference, so the buffer must outlive this object.
  explicit Put(Bytes& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { le(v, 2); }
  // Goes out as two's complement: -60 is 0xFFC4 and is written as C4 FF.
  void i16(std::int16_t v) { le(static_cast<std::uint16_t>(v), 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void i64(std::int64_t v) { le(static_cast<std::uint64_t>(v), 8); }
  void f64(double v) { le(std::bit_cast<std::uint64_t>(v), 8); }
  template <std::size_t N>
  void raw(const std::array<std::uint8_t, N>& a) {
    out_.insert(out_.end(), a.begin(), a.end());
  }
  void raw(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

 private:
  // Writes the low `n` bytes of `v`, lowest first, whatever the byte order of the host: 0x0102
  // with n = 2 gives 02 01. Higher bytes are dropped, which is why a widened smaller value needs
  // no mask.
  void le(std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) out_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  Bytes& out_;
};

// Size of a data list's fields, which has to match the DlData case of put_fixed. The offsets list
// exists when the equal-length flag is clear; the other lists each follow their own flag. With
// three entries, the equal-length flag alone gives 8 + 8 + 0 = 16 bytes, and no flags give 8 + 0 +
// 24 = 32.
std::uint64_t dl_size(const DlData& d) {
  std::uint64_t lists = !(d.flags & DlData::kEqualLength) + !!(d.flags & DlData::kTimeValues) +
                        !!(d.flags & DlData::kAngleValues) + !!(d.flags & DlData::kDistanceValues);
  return 8 + 8 * (d.flags & DlData::kEqualLength ? 1 : 0) + 8 * std::uint64_t{d.count} * lists;
}

// Writes exactly `count` entries: missing ones as 0, extra ones left out.
void put_list(Put& p, const std::vector<std::uint64_t>& list, std::uint32_t count) {
  // dl_size reckons with `count` entries per list, so the vector's own length must not decide how
  // many go out.
  for (std::uint32_t k = 0; k < count; ++k) p.u64(k < list.size() ? list[k] : 0);
}

// The order of the calls in each case is the layout in the file. Each case has to write as many
// bytes as data_size counts for its kind before the tail: HD writes 8 + 2 + 2 + 4 + 8 + 8 = 32.
// RawData writes nothing, as its content lies wholly in `trailing`.
void put_fixed(Put& p, const FixedData& data) {
  std::visit(Overloaded{
                 [](const RawData&) {},
                 [&](const HdData& d) {
                   p.u64(d.start_time_ns);
                   p.i16(d.tz_offset_min);
                   p.i16(d.dst_offset_min);
                   p.u8(d.time_flags);
                   p.u8(d.time_class);
                   p.u8(d.flags);
                   p.u8(d.reserved);
                   p.f64(d.start_angle_rad);
                   p.f64(d.start_distance_m);
                 },
                 [&](const FhData& d) {
                   p.u64(d.time_ns);
                   p.i16(d.tz_offset_min);
                   p.i16(d.dst_offset_min);
                   p.u8(d.time_flags);
                   p.raw(d.reserved);
                 },
                 [&](const ChData& d) {
                   p.u32(d.element_count);
                   p.u8(d.hierarchy_type);
                   p.raw(d.reserved);
                 },
                 [&](const AtData& d) {
                   p.u16(d.flags);
                   p.u16(d.creator_index);
                   p.u32(d.reserved);
                   p.raw(d.md5);
                   p.u64(d.original_size);
                   p.u64(d.embedded_size);
                 },
                 [&](const EvData& d) {
                   p.u8(d.event_type);
                   p.u8(d.sync_type);
                   p.u8(d.range_type);
                   p.u8(d.cause);
                   p.u8(d.flags);
                   p.raw(d.reserved);
                   p.u32(d.scope_count);
                   p.u16(d.attachment_count);
                   p.u16(d.creator_index);
                   p.i64(d.sync_base_value);
                   p.f64(d.sync_factor);
                 },
                 [&](const DgData& d) {
                   p.u8(d.record_id_size);
                   p.raw(d.reserved);
                 },
                 [&](const CgData& d) {
                   p.u64(d.record_id);
                   p.u64(d.cycle_count);
                   p.u16(d.flags);
                   p.u16(d.path_separator);
                   p.u32(d.reserved);
                   p.u32(d.data_bytes);
                   p.u32(d.invalidation_bytes);
                 },
                 [&](const SiData& d) {
                   p.u8(d.source_type);
                   p.u8(d.bus_type);
                   p.u8(d.flags);
                   p.raw(d.reserved);
                 },
                 [&](const CnData& d) {
                   p.u8(d.channel_type);
                   p.u8(d.sync_type);
                   p.u8(d.data_type);
                   p.u8(d.bit_offset);
                   p.u32(d.byte_offset);
                   p.u32(d.bit_count);
                   p.u32(d.flags);
                   p.u32(d.invalidation_bit_pos);
                   p.u8(d.precision);
                   p.u8(d.reserved);
                   p.u16(d.attachment_count);
                   p.f64(d.value_range_min);
                   p.f64(d.value_range_max);
                   p.f64(d.limit_min);
                   p.f64(d.limit_max);
                   p.f64(d.limit_ext_min);
                   p.f64(d.limit_ext_max);
                 },
                 [&](const CcData& d) {
                   p.u8(d.conversion_type);
                   p.u8(d.precision);
                   p.u16(d.flags);
                   p.u16(d.ref_count);
                   p.u16(static_cast<std::uint16_t>(d.values.size()));
                   p.f64(d.phys_range_min);
                   p.f64(d.phys_range_max);
                   // The values belong to the fixed part, not the tail: two of them make a CC body
                   // of 24 + 16 = 40 bytes.
                   for (double v : d.values) p.f64(v);
                 },
                 [&](const DzData& d) {
                   p.raw(d.original_block_type);
                   p.u8(d.zip_type);
                   p.u8(d.reserved);
                   p.u32(d.zip_parameter);
                   p.u64(d.original_data_length);
                   p.u64(d.data_length);
                 },
                 [&](const DlData& d) {
                   p.u8(d.flags);
                   p.raw(d.reserved);
                   p.u32(d.count);
                   // One common length takes the place of the whole offsets list, so exactly one
                   // of the two is written.
                   if (d.flags & DlData::kEqualLength) {
                     p.u64(d.equal_length);
                   } else {
                     put_list(p, d.offsets, d.count);
                   }
                   if (d.flags & DlData::kTimeValues) put_list(p, d.time_values, d.count);
                   if (d.flags & DlData::kAngleValues) put_list(p, d.angle_values, d.count);
                   if (d.flags & DlData::kDistanceValues) put_list(p, d.distance_values, d.count);
                 },
                 [&](const HlData& d) {
                   p.u16(d.flags);
                   p.u8(d.zip_type);
                   p.raw(d.reserved);
                 },
                 [&](const SrData& d) {
                   p.u64(d.cycle_count);
                   p.f64(d.interval);
                   p.u8(d.sync_type);
                   p.u8(d.flags);
                   p.raw(d.reserved);
                 },
             },
             data);
}

}  // namespace

// Kinds without fixed fields, such as DT, fall to RawData and carry everything in `trailing`.
FixedData empty_fixed_data(BlockKind kind) {
  switch (kind) {
    case BlockKind::HD: return HdData{};
    case BlockKind::FH: return FhData{};
    case BlockKind::CH: return ChData{};
    case BlockKind::AT: return AtData{};
    case BlockKind::EV: return EvData{};
    case BlockKind::DG: return DgData{};
    case BlockKind::CG: return CgData{};
    case BlockKind::SI: return SiData{};
    case BlockKind::CN: return CnData{};
    case BlockKind::CC: return CcData{};
    case BlockKind::DZ: return DzData{};
    case BlockKind::DL: return DlData{};
    case BlockKind::HL: return HlData{};
    case BlockKind::SR: return SrData{};
    default: return RawData{};
  }
}

// Mdf4Block::make does not consult this; it takes the number of links from its caller.
std::size_t default_link_count(BlockKind kind) {
  switch (kind) {
    case BlockKind::HD: return 6;
    case BlockKind::FH: return 2;
    case BlockKind::CH: return 4;
    case BlockKind::AT: return 4;
    case BlockKind::EV: return 5;
    case BlockKind::DG: return 4;
    case BlockKind::CG: return 6;
    case BlockKind::SI: return 3;
    case BlockKind::CN: return 8;
    case BlockKind::CC: return 4;
    case BlockKind::SR: return 2;
    case BlockKind::DL: return 1;
    case BlockKind::HL: return 1;
    default: return 0;
  }
}

// Leaves position and length to later steps: place sets the first, head_bytes the second. The
// links start out as default ones, and a kind without letters keeps the default id.
Mdf4Block Mdf4Block::make(BlockKind kind, std::size_t links) {
  Mdf4Block b;
  auto l = id::letters(kind);
  if (!l.empty()) b.id = {'#', '#', static_cast<std::uint8_t>(l[0]), static_cast<std::uint8_t>(l[1])};
  b.links.resize(links);
  b.data = empty_fixed_data(kind);
  return b;
}

// Bytes that follow the links. CC and DL leave `trailing` out of the sum, in step with has_tail,
// which keeps it from being written for them.
std::uint64_t Mdf4Block::data_size() const {
  return std::visit(Overloaded{
                        [&](const CcData& d) -> std::uint64_t { return 24 + 8 * std::uint64_t{d.values.size()}; },
                        [&](const DlData& d) -> std::uint64_t { return dl_size(d); },
                        [&](const RawData&) -> std::uint64_t { return trailing.size(); },
                        [&](const HdData&) -> std::uint64_t { return 32 + trailing.size(); },
                        [&](const FhData&) -> std::uint64_t { return 16 + trailing.size(); },
                        [&](const ChData&) -> std::uint64_t { return 8 + trailing.size(); },
                        [&](const AtData&) -> std::uint64_t { return 40 + trailing.size(); },
                        [&](const EvData&) -> std::uint64_t { return 32 + trailing.size(); },
                        [&](const DgData&) -> std::uint64_t { return 8 + trailing.size(); },
                        [&](const CgData&) -> std::uint64_t { return 32 + trailing.size(); },
                        [&](const SiData&) -> std::uint64_t { return 8 + trailing.size(); },
                        [&](const CnData&) -> std::uint64_t { return 72 + trailing.size(); },
                        [&](const DzData&) -> std::uint64_t { return 24 + trailing.size(); },
                        [&](const HlData&) -> std::uint64_t { return 8 + trailing.size(); },
                        [&](const SrData&) -> std::uint64_t { return 24 + trailing.size(); },
                    },
                    data);
}

// Pads to a multiple of 8 with at least one zero byte, so the text is terminated even when it
// fills its last stretch: 3 characters take 8 bytes, 8 take 16, and an empty text takes 8.
Bytes padded_text(std::string_view text) {
  Bytes b((text.size() / 8) * 8 + 8, 0);
  std::memcpy(b.data(), text.data(), text.size());
  return b;
}

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// libdeflate writes the same zlib format as zlib (2-byte header, deflate with
// a 32 KiB window, Adler-32 trailer) two to four times faster at the same
// level. A compressor holds its match-finder tables and serves one thread at
// a time, so every thread that compresses keeps its own.
libdeflate_compressor* thread_compressor() {
  // Made at the thread's first call and freed when the thread ends. It is null if the allocation
  // failed, which deflate_into checks.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(6));
  return c.get();
}

}  // namespace

// Replaces the content of `out` with the zlib stream of `data`. Failure ends in detail::fatal, so
// callers get no error to handle.
void deflate_into(std::span<const std::uint8_t> data, Bytes& out) {
  libdeflate_compressor* c = thread_compressor();
  if (c == nullptr) detail::fatal("in-memory write");
  const std::size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  // The stream is made in this thread's own space, sized once, and only its
  // bytes go to `out`: sizing `out` to the bound zeroed most of a block per
  // block, and every stream waiting to be written kept the bound's size.
  // Space for blocks well beyond the usual size is not kept afterwards.
  constexpr std::size_t kKeptScratch = 8u << 20;
  thread_local Bytes scratch;
  // Grows but does not shrink for a smaller block, since growing again would zero the added bytes
  // anew.
  if (scratch.size() < bound) scratch.resize(bound);
  // Within the bound the whole input always fits: 0 means a broken compressor.
  const std::size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), scratch.data(), bound);
  if (n == 0) detail::fatal("in-memory write");
  out.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  if (scratch.size() > kKeptScratch) Bytes().swap(scratch);
}

// Wraps a finished zlib stream; `original_size` is the length before compression. The block is
// marked as holding a DT block, so the stream must be that of record data.
Mdf4Block make_dz_block(Bytes stream, std::uint64_t original_size) {
  Mdf4Block b = Mdf4Block::make(BlockKind::DZ, 0);
  auto& dz = std::get<DzData>(b.data);
  dz.original_block_type = {'D', 'T'};
  // deflate_into compresses the bytes in their given order, untransposed, which type 0 states.
  dz.zip_type = 0;
  dz.zip_parameter = 0;
  dz.original_data_length = original_size;
  // Has to be read before the stream is moved out below.
  dz.data_length = stream.size();
  b.trailing = std::move(stream);
  return b;
}

// Takes the records over by value: uncompressed they are moved into the block without a copy,
// compressed they are dropped once the stream exists.
Mdf4Block make_data_block(Bytes data, bool compress) {
  if (!compress) {
    Mdf4Block b = Mdf4Block::make(BlockKind::DT, 0);
    b.trailing = std::move(data);
    return b;
  }
  Bytes out;
  deflate_into(data, out);
  out.shrink_to_fit();
  auto b = make_dz_block(std::move(out), data.size());
  // Comes after data.size() was taken for the DZ block, which needs the uncompressed length.
  Bytes().swap(data);
  return b;
}

// Returns the cursor for the next block, rounded up to a multiple of 8: a block of 90 bytes at 64
// ends at 154, and the next goes to 160. The given cursor is stored as it is, so the first one
// must already be aligned. The gap is not part of the block's length.
std::uint64_t place(Mdf4Block& block, std::uint64_t cursor) {
  block.position = cursor;
  std::uint64_t end = cursor + block.computed_length();
  return (end + 7) & ~std::uint64_t{7};
}

namespace {

// CC and DL are complete after put_fixed. A tail written for them would run past the length stated
// in their header.
bool has_tail(const Mdf4Block& block) {
  return !std::holds_alternative<CcData>(block.data) && !std::holds_alternative<DlData>(block.data);
}

}  // namespace

// Everything up to the tail, so that a large data block can be written without copying its
// records. Also stores the computed length in the block, which is why it takes it non-const.
Bytes head_bytes(Mdf4Block& block) {
  block.length = block.computed_length();
  const std::uint64_t tail = has_tail(block) ? block.trailing.size() : 0;
  Bytes out;
  out.reserve(block.length - tail);
  Put p(out);
  p.raw(block.id);
  p.u32(block.reserved);
  p.u64(block.length);
  p.u64(block.links.size());
  // A nil link is written as 0. A set link gives the position cached in it, which is stale if the
  // target was placed afterwards and the link not refreshed.
  for (const auto& l : block.links) p.u64(l.is_set() ? l.position : 0);
  put_fixed(p, block.data);
  return out;
}

// A view into the block, valid until its `trailing` is changed, moved or destroyed.
std::span<const std::uint8_t> tail_bytes(const Mdf4Block& block) {
  if (!has_tail(block)) return {};
  return block.trailing;
}

Bytes to_bytes(Mdf4Block& block) {
  Bytes out = head_bytes(block);
  // head_bytes reserved room for the head alone and has just set `length`; this makes room for the
  // tail in one step.
  out.reserve(block.length);
  Put p(out);
  if (has_tail(block)) p.raw(block.trailing);
  return out;
}

}  // namespace mdf4::blocks
