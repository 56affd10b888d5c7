/*
 * Builds the block tree of an MF4 file as one flat vector whose blocks refer to each other by
 * index. build_hd must run first; add_data_group, add_channel_group and the channel methods then
 * hang their blocks below the header. Siblings form a chain through link 0, and append_child hangs
 * a chain on its parent's link 1. Pushing a block can move the vector, so the methods fill a block
 * before pushing it and afterwards hold its index, not a reference.
 */
#include <chrono>
#include <unordered_set>

#include "platform/time_zone.hpp"

#include "fatal.hpp"
#include "mdf4/io/builder.hpp"

namespace mdf4::io::builder {

using namespace mdf4::blocks;

namespace {

constexpr std::string_view kFileComment =
    "<FHcomment>   <TX>created</TX>   <tool_id>Logger</tool_id>   <tool_vendor>Fenwyr Technology LTD</tool_vendor>"
    "   <tool_version>1</tool_version>   <user_name></user_name>   </FHcomment>";

}  // namespace

StartZone start_zone_at(std::uint64_t start_time_ms) {
  using namespace std::chrono;
  // floor gives whole seconds, which is the precision the zone lookup is asked with.
  const sys_seconds utc{floor<seconds>(milliseconds{static_cast<std::int64_t>(start_time_ms)})};
  const auto z = platform::time_zone::zone_offsets_at(utc);
  // Offsets are kept in whole minutes, so a zone 5 h 30 min ahead of UTC gives 330.
  return {static_cast<std::int16_t>(duration_cast<minutes>(z.standard).count()),
          static_cast<std::int16_t>(duration_cast<minutes>(z.daylight).count())};
}

Mdf4Builder::Mdf4Builder() : id_block(id::IdBlock::make_default()) {}

// Blocks are placed in the order they are pushed, since the cursor returned for one is the
// starting point of the next. registered lists the blocks that went through here, which is what
// next_free_record_id searches.
std::size_t Mdf4Builder::push_placed(Mdf4Block block) {
  cursor = place(block, cursor);
  blocks.push_back(std::move(block));
  registered.push_back(blocks.size() - 1);
  return blocks.size() - 1;
}

void Mdf4Builder::build_hd(std::uint64_t start_time_ms) {
  id_block.set_version();
  id_block.set_program(compatible_layout ? "HALDORA " : "        ");
  // The first block goes right behind the 64 bytes of the identification block.
  cursor = 64;

  auto hd_block = Mdf4Block::make(BlockKind::HD, 6);
  auto& h = std::get<HdData>(hd_block.data);
  h.start_time_ns = start_time_ms * 1'000'000;
  if (start_zone) {
    h.tz_offset_min = start_zone->offset_min;
    h.dst_offset_min = start_zone->dst_min;
    h.time_flags = 2;  // offsets valid
  }
  // Copied now because h refers into hd_block, which the next line moves away; the file history
  // entry gets the same time.
  std::uint64_t start_ns = h.start_time_ns;
  hd = push_placed(std::move(hd_block));

  auto fh_block = Mdf4Block::make(BlockKind::FH, 2);
  std::get<FhData>(fh_block.data).time_ns = start_ns;
  auto fh = push_placed(std::move(fh_block));
  set_link(*hd, 1, fh);

  auto md = add_block(BlockKind::MD, kFileComment);
  set_link(fh, 1, md);
}

std::size_t Mdf4Builder::add_block(BlockKind kind, std::string_view text) {
  auto b = Mdf4Block::make(kind, default_link_count(kind));
  if (auto* hl = std::get_if<HlData>(&b.data)) hl->zip_type = 1;
  b.trailing = padded_text(text);
  return push_placed(std::move(b));
}

std::size_t Mdf4Builder::add_data_group(std::uint8_t record_id_size) {
  if (!hd) detail::fatal("build_hd first");
  auto dg_block = Mdf4Block::make(BlockKind::DG, 4);
  std::get<DgData>(dg_block.data).record_id_size = record_id_size;
  auto dg = push_placed(std::move(dg_block));

  // Newest group first in the header's chain.
  auto& hd_links = blocks[*hd].links;
  // The old first group becomes the new group's successor before the header is pointed at the new
  // one; the other order would lose the rest of the chain.
  std::optional<std::size_t> first = hd_links.empty() ? std::nullopt : hd_links[0].target;
  set_link(dg, 0, first);
  set_link(*hd, 0, dg);

  if (compress) {
    auto hl = push_placed(Mdf4Block::make(BlockKind::HL, 1));  // zip type 0: deflate
    set_link(dg, 2, hl);
  }

  // The data list is put into blocks directly, not through push_placed: it takes no place at the
  // cursor and is not in registered. pending_lists keeps its index instead.
  auto dl_block = Mdf4Block::make(BlockKind::DL, 1);
  std::get<DlData>(dl_block.data).equal_length = data_block_limit;
  blocks.push_back(std::move(dl_block));
  std::size_t dl = blocks.size() - 1;
  pending_lists.push_back(dl);

  // With compression the list hangs below the HL block just linked; without it the data group
  // points at the list itself.
  const auto& link2 = blocks[dg].links[2];
  if (link2.is_set() && blocks[*link2.target].kind() == BlockKind::HL) {
    set_link(*link2.target, 0, dl);
  } else if (!link2.is_set()) {
    set_link(dg, 2, dl);
  }
  return dg;
}

std::size_t Mdf4Builder::add_channel_group(std::size_t dg, std::string_view name, std::uint64_t record_id,
                                           std::optional<std::size_t> source) {
  auto cg_block = Mdf4Block::make(BlockKind::CG, 6);
  auto& c = std::get<CgData>(cg_block.data);
  c.record_id = record_id;
  c.path_separator = 0x002E;
  auto cg = push_placed(std::move(cg_block));
  append_child(dg, cg);
  auto tx = add_text(name);
  set_link(cg, 2, tx);
  if (source) set_link(cg, 3, *source);
  return cg;
}

// Adds the time channel with its linear conversion, whose values are offset 0 and the seconds per
// count. A precision of 1000 microseconds, passed as 0.001, turns the raw count 2500 into 2.5 s.
std::size_t Mdf4Builder::add_master_channel(std::size_t cg, std::uint8_t width, double resolution_s) {
  // Checked before anything is pushed, so a wrong index stops the call without leaving a stray
  // channel behind.
  fixed<CgData>(cg, "master channel outside a channel group");
  auto cn_block = Mdf4Block::make(BlockKind::CN, 8);
  auto& c = std::get<CnData>(cn_block.data);
  c.channel_type = 2;  // master
  c.sync_type = 1;     // time
  c.data_type = 0;
  c.bit_count = 8u * width;
  auto cn = push_placed(std::move(cn_block));
  append_child(cg, cn);
  set_link(cn, 2, add_text("Timestamp"));
  if (compatible_layout) set_link(cn, 6, add_text("s"));

  auto cc_block = Mdf4Block::make(BlockKind::CC, 4);
  auto& cc = std::get<CcData>(cc_block.data);
  cc.conversion_type = 1;
  cc.values = {0.0, resolution_s};
  auto cc_index = push_placed(std::move(cc_block));
  set_link(cn, 4, cc_index);

  // Looked up again because the pushes above may have moved the blocks. The time stamp's bytes are
  // counted here; the callers add those of their values.
  fixed<CgData>(cg, "master channel outside a channel group").data_bytes += width;
  return cn;
}

std::size_t Mdf4Builder::add_channel(std::string_view name, std::uint8_t data_type, std::uint32_t byte_offset,
                                     std::uint8_t bit_offset, std::uint32_t bit_count, std::uint32_t flags) {
  auto cn_block = Mdf4Block::make(BlockKind::CN, 8);
  auto& c = std::get<CnData>(cn_block.data);
  c.data_type = data_type;
  c.byte_offset = byte_offset;
  c.bit_offset = bit_offset;
  c.bit_count = bit_count;
  c.flags = flags;
  auto cn = push_placed(std::move(cn_block));
  set_link(cn, 2, add_text(name));
  return cn;
}

std::size_t Mdf4Builder::add_conversion(std::size_t cn, std::uint8_t type, std::span<const double> values) {
  auto cc_block = Mdf4Block::make(BlockKind::CC, 4);
  auto& cc = std::get<CcData>(cc_block.data);
  cc.conversion_type = type;
  cc.values.assign(values.begin(), values.end());
  auto cc_index = push_placed(std::move(cc_block));
  set_link(cn, 4, cc_index);
  return cc_index;
}

void Mdf4Builder::set_unit(std::size_t cn, std::string_view unit) {
  // The index is checked even for an empty unit, which adds no text block and leaves the link
  // unset.
  fixed<CnData>(cn, "unit of a CN block");
  if (unit.empty()) return;
  set_link(cn, 6, add_text(unit));
}

void Mdf4Builder::append_child(std::size_t parent, std::size_t child) {
  const auto& links = mdf::block_at(blocks, parent).links;
  // last_child is a cache indexed by parent, so that adding many children does not walk the whole
  // chain each time. It grows on demand and new entries count as not set until the first child is
  // added.
  if (last_child.size() <= parent) last_child.resize(std::max(parent + 1, blocks.size()));
  if (links.size() < 2 || !links[1].is_set()) {
    set_link(parent, 1, child);
    last_child[parent] = {child, child, true};
    return;
  }
  const std::size_t first = *links[1].target;
  // Walk on from the child remembered last; a chain that was relinked
  // under another first child is walked from its start.
  std::size_t last = first;
  if (const auto& known = last_child[parent]; known.set && known.first == first) last = known.last;
  // Never more steps than blocks: a chain that loops ends the walk.
  for (std::size_t steps = 0; steps < blocks.size(); ++steps) {
    const auto& next = mdf::block_at(blocks, last).links;
    if (next.empty() || !next[0].is_set() || *next[0].target == first) break;
    last = *next[0].target;
  }
  set_link(last, 0, child);
  last_child[parent] = {first, child, true};
}

void Mdf4Builder::add_to_composition(std::size_t parent, std::size_t child, std::optional<std::size_t> second) {
  if (!std::holds_alternative<CnData>(mdf::block_at(blocks, parent).data))
    detail::fatal("composition parent is a CN block");
  append_child(parent, child);
  if (second) append_child(parent, *second);

  // When two names describe the same bytes, the second stands for both, so the shared bits are
  // counted once.
  std::size_t last = second ? *second : child;
  auto& p = std::get<CnData>(blocks[parent].data);
  std::uint32_t start = 8 * p.byte_offset + p.bit_offset;
  std::uint32_t end = start + p.bit_count;
  std::uint32_t member_end = 0;
  std::uint32_t member_bits = 0;
  if (const auto* m = std::get_if<CnData>(&mdf::block_at(blocks, last).data)) {
    member_end = 8 * m->byte_offset + m->bit_offset + m->bit_count;
    member_bits = m->bit_count;
  }
  // The larger of two ends wins: the old end plus the member's bits, or the member's own end,
  // which is larger after a gap. A structure of 61 bits at byte 0 that gets 512 bits at byte 8
  // ends at 576, not 573. A child that is no CN block leaves the length as it was.
  p.bit_count = std::max(end + member_bits, member_end) - start;
}

void Mdf4Builder::set_link(std::size_t block, std::size_t slot, std::optional<std::size_t> target) {
  mdf::set_link(blocks, block, slot, target);
}

// Replaces the data below a group while keeping an HL block in between: a DL block is swapped out
// in the group's link, under an HL block the HL's link is changed. A link to another kind of block
// is left alone.
void Mdf4Builder::set_data_link(std::size_t block, std::size_t dg) {
  const auto& links = mdf::block_at(blocks, dg).links;
  if (links.size() < 3 || !links[2].is_set()) {
    set_link(dg, 2, block);
    return;
  }
  std::size_t target = *links[2].target;
  auto kind = mdf::kind_of(blocks, target);
  if (kind == BlockKind::DL) {
    set_link(dg, 2, block);
  } else if (kind == BlockKind::HL) {
    set_link(target, 0, block);
  }
}

std::vector<std::size_t> Mdf4Builder::chain(const BlockLink& start) const { return mdf::chain(blocks, start); }

std::vector<std::size_t> Mdf4Builder::data_groups() const {
  // Without a header there is no chain to follow. The groups come newest first, as add_data_group
  // links them.
  if (!hd || blocks[*hd].links.empty()) return {};
  return chain(blocks[*hd].links[0]);
}

// Gives the first id from start upwards that no placed channel group uses: with 0, 1 and 3 taken,
// a start of 0 gives 2.
std::uint64_t Mdf4Builder::next_free_record_id(std::uint64_t start) const {
  std::unordered_set<std::uint64_t> used;
  for (auto i : registered) {
    if (const auto* cg = std::get_if<CgData>(&blocks[i].data)) used.insert(cg->record_id);
  }
  while (used.contains(start)) ++start;
  return start;
}

}  // namespace mdf4::io::builder
