/*
 * Packs decoded trace rows into fixed-size entries and unpacks them again on demand. push turns a
 * row into one entry, storing short frame data inside it and sending longer data and event names
 * to the shared byte arena, where the entry remembers an offset. data and event_name follow that
 * offset back to the bytes, and row uses both to rebuild a decoder row. Entries and arena belong
 * together: an entry can only be read through the trace that made it.
 */
#include "zvd_view/trace.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace haldora::zvd_view {

namespace zt = zvd::trace;

namespace {

std::uint8_t bit(bool on, std::uint8_t flag) { return on ? flag : std::uint8_t{0}; }

// Data of a frame: at most 255 bytes are kept (a CAN FD frame has 64).
std::span<const std::uint8_t> kept_bytes(const std::vector<std::uint8_t>& data) {
  // The cap keeps the later cast of the size to one byte exact; 300 bytes uncapped would be
  // recorded as 44.
  return std::span<const std::uint8_t>(data).first(std::min<std::size_t>(data.size(), 255));
}

}  // namespace

bool Trace::put_in_arena(TraceEntry& entry, std::span<const std::uint8_t> bytes) {
  // Offsets are 32 bits wide, so the total is checked before anything is written, and a refusal
  // leaves the entry and the arena as they were.
  if (arena_.size() + bytes.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  // The offset is taken before the insert, while the arena's size is still the start of the new
  // bytes. It is an index rather than a pointer, so it stays right when the arena grows and moves.
  entry.arena_offset = static_cast<std::uint32_t>(arena_.size());
  arena_.insert(arena_.end(), bytes.begin(), bytes.end());
  return true;
}

bool Trace::push(const zt::TraceRow& row) {
  TraceEntry e;
  e.time = row.time;
  auto set_data = [&](std::span<const std::uint8_t> data) {
    e.size = static_cast<std::uint8_t>(data.size());
    // An 8-byte CAN frame stays inside the entry and leaves the arena alone; a 12-byte one goes to
    // the arena. data_inline makes the same choice from the size when reading.
    if (data.size() <= kInlineDataBytes) {
      std::copy(data.begin(), data.end(), e.bytes.begin());
      return true;
    }
    return put_in_arena(e, data);
  };
  const bool ok = std::visit(
      [&](const auto& r) -> bool {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, zt::CanFrameRow>) {
          e.kind = TraceKind::CanFrame;
          e.identifier = r.id;
          e.bus = r.bus;
          // The stated length is kept apart from the number of bytes held, as the two may differ.
          e.length = static_cast<std::uint8_t>(std::min<std::uint16_t>(r.length, 255));
          e.flags = bit(r.tx, kTraceTx) | bit(r.extended, kCanExtended) | bit(r.remote, kCanRemote) |
                    bit(r.fd, kCanFd) | bit(r.brs, kCanBitRateSwitch);
          return set_data(kept_bytes(r.data));
        } else if constexpr (std::is_same_v<R, zt::CanErrorRow>) {
          e.kind = TraceKind::CanError;
          e.bus = r.bus;
          // The slot shrinks to one bit, so row gives back 1 for every non-zero slot.
          e.flags = bit(r.tx, kTraceTx) | bit(r.slot != 0, kCanErrorSecondSlot);
          // Code 0x12 with counter 0x03 becomes 0x0312; row splits it again.
          e.extra = static_cast<std::uint16_t>(r.code | (r.counter << 8));
          return true;
        } else if constexpr (std::is_same_v<R, zt::LinFrameRow>) {
          e.kind = TraceKind::LinFrame;
          e.identifier = r.id;
          e.bus = r.bus;
          e.length = r.length;
          e.flags = bit(r.tx, kTraceTx) | bit(r.no_response, kLinNoResponse) |
                    bit(r.checksum_error, kLinChecksumError) | bit(r.transmit_error, kLinTransmitError);
          return set_data(kept_bytes(r.data));
        } else if constexpr (std::is_same_v<R, zt::TriggerEventRow>) {
          e.kind = TraceKind::Event;
          e.bytes[0] = r.value;
          const auto name = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(r.name.data()),
                                                          std::min<std::size_t>(r.name.size(), 0xFFFF));
          // The name's length has only these 16 bits, hence the cap at 0xFFFF above. Even a short
          // name goes to the arena, because the inline bytes hold the event's value.
          e.extra = static_cast<std::uint16_t>(name.size());
          return put_in_arena(e, name);
        } else {
          return false;
        }
      },
      row.row);
  if (!ok) return false;
  entries_.push_back(e);
  return true;
}

// The result is a view, not a copy: inline data points into the entry passed in, longer data into
// the arena. It must not outlive that entry, nor be kept across a push or clear.
std::span<const std::uint8_t> Trace::data(const TraceEntry& entry) const {
  if (entry.kind != TraceKind::CanFrame && entry.kind != TraceKind::LinFrame) return {};
  if (entry.data_inline()) return std::span<const std::uint8_t>(entry.bytes).first(entry.size);
  return std::span<const std::uint8_t>(arena_).subspan(entry.arena_offset, entry.size);
}

std::string_view Trace::event_name(const TraceEntry& entry) const {
  if (entry.kind != TraceKind::Event) return {};
  return std::string_view(reinterpret_cast<const char*>(arena_.data()) + entry.arena_offset, entry.extra);
}

// The index is not checked and must be below size(). Data and names are copied out, so the row
// stays valid after the trace changes.
zt::TraceRow Trace::row(std::size_t i) const {
  const TraceEntry& e = entries_[i];
  zt::TraceRow out;
  out.time = e.time;
  const auto bytes = data(e);
  const bool tx = (e.flags & kTraceTx) != 0;
  switch (e.kind) {
    case TraceKind::CanFrame:
      out.row = zt::CanFrameRow{{bytes.begin(), bytes.end()},
                                e.identifier,
                                e.length,
                                (e.flags & kCanExtended) != 0,
                                (e.flags & kCanRemote) != 0,
                                (e.flags & kCanFd) != 0,
                                (e.flags & kCanBitRateSwitch) != 0,
                                tx,
                                e.bus};
      break;
    case TraceKind::CanError:
      out.row = zt::CanErrorRow{static_cast<std::uint8_t>((e.flags & kCanErrorSecondSlot) != 0 ? 1 : 0), tx, e.bus,
                                static_cast<std::uint8_t>(e.extra & 0xFF), static_cast<std::uint8_t>(e.extra >> 8)};
      break;
    case TraceKind::LinFrame:
      out.row = zt::LinFrameRow{{bytes.begin(), bytes.end()},
                                tx,
                                (e.flags & kLinNoResponse) != 0,
                                (e.flags & kLinChecksumError) != 0,
                                (e.flags & kLinTransmitError) != 0,
                                e.bus,
                                static_cast<std::uint8_t>(e.identifier),
                                e.length};
      break;
    case TraceKind::Event:
      out.row = zt::TriggerEventRow{std::string(event_name(e)), e.bytes[0]};
      break;
  }
  return out;
}

}  // namespace haldora::zvd_view
