// The collectors: a sector's records as parsed records, with J1939
// transport-protocol messages and diagnostic multi-frame answers
// reassembled across records and sectors.

#include <bit>
#include <cstring>

#include "zvd/collectors.hpp"

namespace zvd::collectors {

namespace {

const CanFrameHead* can_head(const ParsedRecord& r) { return std::get_if<CanFrameHead>(&r.head); }

std::uint32_t with_data_length(std::uint32_t header, std::size_t n2) {
  return (header & 0x00FFFFFFu) | (static_cast<std::uint32_t>(n2 & 0xFF) << 24);
}

// ---------------------------------------------------------------------------
// J1939 transport protocol

enum class Step : std::uint8_t {
  Continue,  // not taken: goes on to the next step
  Taken,     // consumed by this step
  Reject,    // the whole sector is to be given up
};

Step j1939_step(std::vector<ParsedRecord>& list, std::size_t i, J1939Map& map, bool raw) {
  const ParsedRecord& rec = list[i];
  const CanFrameHead* can = can_head(rec);
  if (can == nullptr || (can->flags & 0x1B) != kCanExtended || rec.data_length() != 8 ||
      rec.data.size() < 8) {
    return Step::Continue;
  }
  const std::uint32_t id = can->id;
  const auto key = std::make_pair(static_cast<std::uint8_t>(id & 0xFF),
                                  static_cast<std::uint8_t>(raw ? 0 : rec.bus));
  const auto& d = rec.data;
  const std::uint32_t pf = id & 0x1FF0000u;
  const bool to_all = ((id >> 8) & 0xFF) == 0xFF;
  J1939Transfer* transfer = nullptr;

  if (pf == 0xEC0000u && d[0] == 0x20) {
    const auto size = static_cast<std::uint16_t>(d[1] | (d[2] << 8));
    const std::uint8_t packets = d[3];
    const std::uint32_t pgn = d[5] | (std::uint32_t{d[6]} << 8) | (std::uint32_t{d[7]} << 16);
    auto it = map.find(key);
    if (!raw) {
      if (!to_all || size > 7u * packets) {
        if (it != map.end()) map.erase(it);
        return Step::Continue;
      }
      J1939Transfer& t = map[key];
      t = J1939Transfer{size, packets, pgn, {rec}};
      transfer = &t;
    } else if (it != map.end()) {
      // A transfer, once made, keeps the size, count and group of the
      // announcement that made it; a later announcement restarts its frames.
      it->second.frames.assign(1, rec);
      transfer = &it->second;
    } else {
      if (size > 7u * packets + 1) return Step::Continue;
      J1939Transfer& t = map[key];
      t = J1939Transfer{size, packets, pgn, {rec}};
      transfer = &t;
    }
  } else if (pf == 0xEB0000u && d[0] != 0) {
    auto it = map.find(key);
    if (it == map.end()) return Step::Continue;
    J1939Transfer& t = it->second;
    if (raw) {
      t.frames.push_back(rec);
    } else {
      if (t.frames.empty() || !to_all) return Step::Continue;
      if (d[0] != t.frames.size()) {
        t.frames.clear();
        return Step::Continue;
      }
      t.frames.push_back(rec);
    }
    transfer = &t;
  } else {
    return Step::Continue;
  }

  if (transfer->frames.size() == std::size_t{transfer->packets} + 1) {
    auto message = assemble_j1939(*transfer, raw);
    transfer->frames.clear();
    if (message) {
      insert_record(list, i + 1, std::move(*message));
    } else if (raw) {
      return Step::Reject;
    }
  }
  return Step::Taken;
}

// ---------------------------------------------------------------------------
// Diagnostic requests and answers (ISO 15765-2 framing)

enum class Frame : std::uint8_t { Single = 0, First = 1, Consecutive = 2, FlowControl = 3 };

Frame frame_type(const ParsedRecord& r) { return static_cast<Frame>(r.data[0] >> 4); }
std::uint32_t first_frame_length(const ParsedRecord& r) {
  return (std::uint32_t{r.data[0] & 0x0Fu} << 8) | (r.data.size() > 1 ? r.data[1] : 0);
}

bool is_idle(const DiagEntry& e) { return e.request_frames.empty(); }
bool is_collecting_request(const DiagEntry& e) {
  return !e.request_frames.empty() && !e.pending_request;
}
bool is_pending(const DiagEntry& e) { return e.pending_request && e.answer_frames.empty(); }
bool is_collecting_answer(const DiagEntry& e) {
  return e.pending_request && !e.answer_frames.empty();
}

// Whether `next` is the consecutive frame that follows `frames`.
bool follows(const std::vector<ParsedRecord>& frames, const ParsedRecord& next, bool raw) {
  const ParsedRecord& prev = frames.back();
  const unsigned want = (prev.data[0] + 1u) & 0x0Fu;
  if (!raw && frames.size() == 1 && frame_type(prev) == Frame::First) {
    return (next.data[0] & 0x0Fu) == 1;
  }
  return (next.data[0] & 0x0Fu) == want;
}

// Lays the data bytes of a request or answer out into a payload of `size`
// bytes; `place(k)` is where data byte k goes. False when a frame does not
// hold its share or a share does not fit.
template <class Place>
bool gather(const std::vector<ParsedRecord>& frames, std::uint32_t length, RecordBytes& out,
            std::size_t size, Place place) {
  out.assign_zeros(size);
  const std::size_t p = frame_type(frames.front()) == Frame::Single ? 1 : 2;
  std::size_t taken = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto& d = frames[f].data;
    const std::size_t skip = f == 0 ? p : 1;
    const std::size_t share = std::min<std::size_t>(length - taken, f == 0 ? 8 - p : 7);
    if (d.size() < skip + share) return false;
    for (std::size_t k = 0; k < share; ++k) {
      const std::size_t at = place(taken + k);
      if (at >= size) return false;
      out.data()[at] = d[skip + k];
    }
    taken += share;
  }
  return true;
}

// The assembled answer (or request, with service 0 meaning "plain").
std::optional<ParsedRecord> assemble_diag(const std::vector<ParsedRecord>& frames,
                                          std::uint32_t length, std::uint8_t service,
                                          bool plain, const DiagEntry* entry, bool raw) {
  ParsedRecord out;
  std::size_t size = length;
  std::uint8_t kind = kAssembledDiagnostic;
  bool ok = false;
  if (!plain && service == 0x22) {
    if (length < 3) return std::nullopt;
    size = std::size_t{length} + 2;
    if (raw) size %= 256;
    ok = gather(frames, length, out.data, size, [](std::size_t k) { return k < 3 ? k : k + 2; });
    kind = kAssembledReadData;
  } else if (!plain && service == 0x23) {
    if (length == 0 || entry == nullptr || entry->request_frames.empty()) return std::nullopt;
    const std::size_t q = entry->request_type_bytes;
    const auto& req = entry->request_frames.front().data;
    if (req.size() < q + 2) return std::nullopt;
    const std::size_t m = req[q + 1] & 0x0Fu;
    if (req.size() < q + 2 + m) return std::nullopt;
    size = m + length;
    if (raw) size %= 256;
    ok = gather(frames, length, out.data, size, [m](std::size_t k) { return k == 0 ? 0 : k + m; });
    if (ok) {
      if (size < 1 + m) return std::nullopt;
      for (std::size_t i = 0; i < m; ++i) out.data.data()[1 + i] = req[q + 2 + i];
    }
    kind = kAssembledReadMemory;
  } else {
    if (raw) size %= 256;
    ok = gather(frames, length, out.data, size, [](std::size_t k) { return k; });
  }
  if (!ok) return std::nullopt;
  const ParsedRecord& first = frames.front();
  const CanFrameHead* head = can_head(first);
  out.head = CanFrameHead{frames.back().time(), head->id, head->flags};
  out.header = with_data_length(first.header, size);
  out.assembled = true;
  out.diagnostic = true;
  out.assembled_kind = kind;
  out.bus = first.bus;
  return out;
}

// What became of a frame offered to the diagnostic entry.
enum class Outcome : std::uint8_t {
  Pass,       // passed over (or taken without a result)
  Fail,       // strict: clear the entry; raw: give up the sector
  Unusable,   // strict: passed over; raw: give up the sector
};

struct DiagContext {
  bool raw = false;
  std::vector<ParsedRecord>* list = nullptr;
  std::size_t index = 0;  // of the frame being looked at
};

// The completeness check of a request (after a frame joined it).
Outcome check_request(DiagEntry& e, const DiagContext& ctx) {
  if (e.request_frames.size() < e.request_frame_count) return Outcome::Pass;
  auto assembled = assemble_diag(e.request_frames, e.request_length, e.service, true, nullptr,
                                 ctx.raw);
  if (!assembled) return Outcome::Fail;
  e.pending_request = std::move(*assembled);
  e.request_type_bytes = frame_type(e.request_frames.front()) == Frame::Single ? 1 : 2;
  return Outcome::Pass;
}

Outcome start_request(DiagEntry& e, const ParsedRecord& f, const DiagContext& ctx) {
  const auto& d = f.data;
  const std::size_t n = d.size();
  const Frame type = frame_type(f);
  if (type == Frame::Single) {
    if (n == 1) return Outcome::Fail;
    e.service = d[1];
    e.request_length = d[0] & 0x0Fu;
    e.request_frame_count = 1;
  } else if (type == Frame::First) {
    if (n < 3) return Outcome::Fail;
    e.service = d[2];
    e.request_length = first_frame_length(f);
    e.request_frame_count = ctx.raw ? (e.request_length + 6) / 7 : (e.request_length + 7) / 7;
  } else {
    return Outcome::Pass;
  }
  e.request_id = can_head(f)->id;
  e.request_frames.assign(1, f);
  return check_request(e, ctx);
}

Outcome clear_and_start(DiagEntry& e, const ParsedRecord& f, const DiagContext& ctx) {
  reset_collector(e);
  return start_request(e, f, ctx);
}

Outcome offer_to_request(DiagEntry& e, const ParsedRecord& f, const DiagContext& ctx) {
  if (frame_type(f) != Frame::Consecutive || !follows(e.request_frames, f, ctx.raw)) {
    return Outcome::Pass;
  }
  e.request_frames.push_back(f);
  return check_request(e, ctx);
}

// The completeness check of an answer; a complete answer is assembled and
// inserted after the frame being looked at.
Outcome check_answer(DiagEntry& e, const DiagContext& ctx) {
  if (e.answer_frames.empty() || e.answer_frames.size() < e.answer_frame_count) {
    return Outcome::Pass;
  }
  auto assembled =
      assemble_diag(e.answer_frames, e.answer_length, e.service, false, &e, ctx.raw);
  if (!assembled) return Outcome::Fail;
  insert_record(*ctx.list, ctx.index + 1, std::move(*assembled));
  reset_collector(e);
  return Outcome::Pass;
}

bool answer_pairs(std::uint32_t request, std::uint32_t answer) {
  if (request >= 0x7E0 && request <= 0x7E7) return answer == (request | 0x8u);
  if (request == 0x7DF) return answer >= 0x7E8 && answer <= 0x7EF;
  if ((request & 0x1FFF0000u) == 0x18DA0000u) {
    const std::uint32_t target = (request >> 8) & 0xFF;
    const std::uint32_t source = request & 0xFF;
    return answer == (0x18DA0000u | (source << 8) | target);
  }
  if ((request & 0x1FFFFF00u) == 0x18DB3300u) {
    const std::uint32_t source = request & 0xFF;
    return (answer & 0x1FFFFF00u) == (0x18DA0000u | (source << 8));
  }
  return true;
}

Outcome transmitted_frame(DiagEntry& e, const ParsedRecord& f, const DiagContext& ctx) {
  const auto& d = f.data;
  const std::size_t n = d.size();
  if (n == 0) return Outcome::Unusable;
  const Frame type = frame_type(f);
  if (type == Frame::FlowControl) return Outcome::Pass;
  const std::uint32_t id = can_head(f)->id;

  if (ctx.raw) {
    if (is_pending(e) || is_collecting_answer(e)) reset_collector(e);
    if (is_collecting_request(e)) {
      if (id == e.request_id) return offer_to_request(e, f, ctx);
      return clear_and_start(e, f, ctx);
    }
    return start_request(e, f, ctx);
  }

  const unsigned nibble = d[0] & 0x0Fu;
  const bool valid_start = (type == Frame::Single && nibble >= 1 && nibble < n) ||
                           (type == Frame::First && n >= 2 && first_frame_length(f) >= 8);
  if (valid_start) {
    if (type == Frame::Single) {
      const bool tester_present = d[1] == 0x3E;
      if (is_pending(e) || is_collecting_answer(e)) {
        if (tester_present) return Outcome::Pass;
        return clear_and_start(e, f, ctx);
      }
      if (is_collecting_request(e)) {
        if (tester_present && id != e.request_id) return Outcome::Pass;
        return clear_and_start(e, f, ctx);
      }
      return start_request(e, f, ctx);
    }
    if (!is_idle(e)) reset_collector(e);
    return start_request(e, f, ctx);
  }
  if (is_pending(e) || is_collecting_answer(e)) return Outcome::Pass;
  if (is_collecting_request(e)) {
    if (id != e.request_id) return Outcome::Pass;
    if (type == Frame::Single || type == Frame::First) return clear_and_start(e, f, ctx);
    if (type == Frame::Consecutive) return offer_to_request(e, f, ctx);
    return Outcome::Pass;
  }
  if (type == Frame::Single || type == Frame::First) return start_request(e, f, ctx);
  return Outcome::Pass;
}

Outcome received_frame(DiagEntry& e, const ParsedRecord& f, const DiagContext& ctx) {
  if (!is_pending(e) && !is_collecting_answer(e)) return Outcome::Pass;
  const auto& d = f.data;
  const std::size_t n = d.size();
  if (n == 0) return Outcome::Unusable;
  const Frame type = frame_type(f);
  if (type == Frame::FlowControl) return check_answer(e, ctx);
  const CanFrameHead* head = can_head(f);

  if (is_collecting_answer(e)) {
    const ParsedRecord& first = e.answer_frames.front();
    if (type == Frame::Consecutive && head->id == e.answer_id &&
        head->flags == can_head(first)->flags && follows(e.answer_frames, f, ctx.raw)) {
      e.answer_frames.push_back(f);
      return check_answer(e, ctx);
    }
    return Outcome::Pass;
  }

  // Pending: the frame may start the answer.
  if (!ctx.raw && !answer_pairs(e.request_id, head->id)) return Outcome::Pass;
  const unsigned positive = e.service + 0x40u;  // never wraps: 0xC0 and above get no answer
  if (type == Frame::Single) {
    if (n == 1) return Outcome::Unusable;
    if (d[1] != positive) return Outcome::Pass;
    e.answer_length = d[0] & 0x0Fu;
    e.answer_frame_count = 1;
  } else if (type == Frame::First) {
    if (n < 3) return Outcome::Unusable;
    if (d[2] != positive) return Outcome::Pass;
    e.answer_length = first_frame_length(f);
    e.answer_frame_count = ctx.raw ? (e.answer_length + 6) / 7 : (e.answer_length + 7) / 7;
  } else {
    return Outcome::Pass;
  }
  e.answer_id = head->id;
  e.answer_frames.assign(1, f);
  return check_answer(e, ctx);
}

// Step 4 for one record; false when the sector is to be given up.
bool diag_step(std::vector<ParsedRecord>& list, std::size_t i, DiagMap& map, bool raw) {
  const ParsedRecord& rec = list[i];
  const CanFrameHead* can = can_head(rec);
  if (can == nullptr || (can->flags & (kCanRemote | kCanFd | kCanBitRateSwitch)) != 0) {
    return true;
  }
  const bool transmitted = (can->flags & kCanTransmitted) != 0;
  const std::uint8_t key = raw ? std::uint8_t{0} : rec.bus;
  if (!transmitted) {
    // Received frames matter only to an entry waiting for an answer.
    auto it = map.find(key);
    if (it == map.end() || !it->second.pending_request) return true;
  }
  DiagEntry& e = map[key];
  // The frame is copied: inserting an assembled record may move the list.
  const ParsedRecord frame = rec;
  const DiagContext ctx{raw, &list, i};
  const Outcome out =
      transmitted ? transmitted_frame(e, frame, ctx) : received_frame(e, frame, ctx);
  switch (out) {
    case Outcome::Pass:
      return true;
    case Outcome::Fail:
      if (raw) return false;
      reset_collector(e);
      return true;
    case Outcome::Unusable:
      return !raw;
  }
  return true;
}

}  // namespace

void reset_collector(DiagEntry& e) {
  e.request_frames.clear();
  e.pending_request.reset();
  e.request_id = 0;
  e.request_length = 0;
  e.request_frame_count = 0;
  e.request_type_bytes = 0;
  e.answer_frames.clear();
  e.answer_id = 0;
  e.answer_length = 0;
  e.answer_frame_count = 0;
  e.service = 0;
}

std::optional<ParsedRecord> assemble_j1939(const J1939Transfer& t, bool raw) {
  if (t.frames.empty()) return std::nullopt;
  const std::size_t size = raw ? t.size % 256u : t.size;
  ParsedRecord out;
  out.data.assign_zeros(size);
  std::size_t taken = 0;
  for (std::size_t f = 1; f < t.frames.size() && taken < size; ++f) {
    const auto& d = t.frames[f].data;
    const std::size_t share = std::min<std::size_t>(7, size - taken);
    if (d.size() < 1 + share) {
      if (raw) return std::nullopt;
      break;
    }
    for (std::size_t k = 0; k < share; ++k) out.data.data()[taken + k] = d[1 + k];
    taken += share;
  }
  const ParsedRecord& announce = t.frames.front();
  const CanFrameHead* head = can_head(announce);
  if (head == nullptr) return std::nullopt;
  std::uint32_t id = head->id;
  const std::uint32_t pgn = t.pgn;
  if (((pgn >> 8) & 0xFF) < 0xF0) {
    id = (id & ~0x01FF0000u) | (((pgn >> 8) & 0x1FFu) << 16);
  } else {
    id = (id & ~0x01FFFF00u) | ((pgn & 0x1FFFFu) << 8);
  }
  out.head = CanFrameHead{t.frames.back().time(), id, head->flags};
  out.header = with_data_length(announce.header, t.size);
  out.assembled = true;
  out.assembled_kind = kAssembledJ1939;
  out.bus = announce.bus;
  return out;
}

namespace {

// Four bytes known to be there, little-endian.
std::uint32_t u32_le(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// The window and IMU checks of check_record, from the block's profile; the
// CAN frame record given is known to be valid unless `can_valid` says not.
RecordCheck check_profiled(const BlockProfile& block, const TimeWindow& window,
                           const RecordView& r, bool can_valid) {
  const bool counts = block.kind != kinds::kTrigger || (r.n1 == 4 && r.n2 == 1);
  if (counts && r.first.size() >= 4 && !window.is_none() &&
      (block.code != kPayloadCanFrame || can_valid)) {
    const auto t = static_cast<std::int32_t>(u32_le(r.first.data()) -
                                             static_cast<std::uint32_t>(window.base));
    if (t < window.min || t > window.max) return RecordCheck::OutsideWindow;
  }
  if (block.imu_bounds && r.data.size() >= 4) {
    float v;
    std::memcpy(&v, r.data.data(), 4);
    if (v < block.imu_low || v > block.imu_high) return RecordCheck::ImuOutOfRange;
  }
  return RecordCheck::Good;
}

// Whether the J1939 and diagnostic walk may take or insert anything in a
// sector: some CAN message record could be a J1939 transfer frame or a
// transmitted diagnostic frame, or an entry waits for an answer (which
// received frames can bring).
bool steps_needed(bool any_candidate, const DiagMap& diag) {
  if (any_candidate) return true;
  for (const auto& [bus, entry] : diag) {
    if (entry.pending_request) return true;
  }
  return false;
}

// `mend`: the sector, writable, when it is to be repaired first (strict
// reading of a whole sector); what repair did goes to `repaired`.
// Steps 1 and 2, which need nothing of the sectors before (the profiles
// are prepared). Inlined where it is called: the reading on one thread
// keeps the single walk it had before the steps were split.
[[gnu::always_inline]] inline SectorCollect sector_records(const ZvdReader& reader, std::span<const std::uint8_t> sector,
                             const BlockProfiles& profiles, bool raw, ReadStats& stats,
                             const TimeWindow* window, std::vector<ParsedRecord>& out,
                             std::span<std::uint8_t> mend = {}, RepairResult* repaired = nullptr) {
  const blocks::ZvdConfig& config = reader.config;

  // Step 2: the records, checked one by one. The list's records are filled
  // in place (their storage is reused from the sector before); `n` counts
  // those kept.
  std::size_t n = 0;
  auto next_slot = [&]() -> ParsedRecord& {
    if (n == out.size()) out.emplace_back();
    return out[n];
  };
  bool reject = false;
  bool empty_list = false;
  bool candidate = false;  // a record the J1939 or diagnostic walk may take
  std::uint16_t last_uid = 0;
  const BlockProfile* last_block = nullptr;
  auto visit = [&](const RecordView& r) {
    if (r.n1 < 4) {
      if (raw) {
        empty_list = true;
      } else {
        reject = true;
      }
      return false;
    }
    // Records of one UID mostly come in runs: the last one's block is kept.
    if (r.uid != last_uid || last_block == nullptr) {
      last_block = profiles.find(config, r.uid);
      last_uid = r.uid;
    }
    const BlockProfile* block = last_block;
    const std::uint8_t code = block != nullptr ? block->code : kPayloadNone;
    if (code == kPayloadNone) {
      // The configuration has no block that carries this record (a damaged
      // or missing block): it cannot be decoded, but the loss is counted.
      ++stats.unlinked;
      return true;
    }
    if (!raw) {
      std::size_t need = 4;
      if (code == kPayloadCanFrame || code == kPayloadCanError || code == kPayloadLinFrame) {
        need = 9;
      } else if (code == kPayloadTrigger) {
        need = (r.n1 == 4 && r.n2 == 1) ? 4 : 32;
      }
      if (r.n1 < need) {
        reject = true;
        return false;
      }
    }
    if (block->bus_unknown) {
      // A bus the configuration cannot name is a fault of the configuration,
      // not of this sector: its other records are still good.
      ++stats.unlinked;
      return true;
    }
    ParsedRecord& p = next_slot();
    bool can_valid = true;
    if (code == kPayloadCanFrame) {
      // Nearly every record of a log: its head read in place, its
      // plausibility checked once.
      CanFrameHead head;
      if (r.n1 >= 9) {
        head = CanFrameHead{u32_le(r.first.data()), u32_le(r.first.data() + 4), r.first[8]};
        can_valid = can_frame_fits(head.id, head.flags, r.n2, block->fd_allowed);
      } else {
        (void)decode_record_head_into(code, r.first, p.head);
        head = std::get<CanFrameHead>(p.head);
        can_valid = false;
      }
      if (!raw && !can_valid) {
        ++stats.invalid_can;
        return true;
      }
      p.head.emplace<CanFrameHead>(head);
      if (block->kind == kinds::kCanMessage &&
          (((head.flags & 0x1B) == kCanExtended && r.n2 == 8) ||
           (head.flags & (kCanRemote | kCanFd | kCanBitRateSwitch | kCanTransmitted)) ==
               kCanTransmitted)) {
        candidate = true;
      }
    } else if (!decode_record_head_into(code, r.first, p.head)) {
      reject = true;
      return false;
    }
    if (window != nullptr) {
      const RecordCheck check = check_profiled(*block, *window, r, can_valid);
      if (check == RecordCheck::OutsideWindow) {
        ++stats.impossible_timestamp;
        return true;
      }
      if (check == RecordCheck::ImuOutOfRange) {
        ++stats.imu_out_of_range;
        return true;
      }
    }
    p.data.assign(r.data);
    p.header = r.header();
    p.assembled = false;
    p.diagnostic = false;
    p.assembled_kind = kAssembledNone;
    p.bus = block->bus;
    ++n;
    return true;
  };
  // The records from `pos` that lie within [0, end), up to the first that
  // does not fit or is not taken; gives the offset reached.
  bool stopped = false;
  auto walk = [&](std::size_t pos, std::size_t end) {
    while (auto rec = record_at(sector, pos, end)) {
      if (!visit(*rec)) {
        stopped = true;
        break;
      }
      pos += rec->size();
    }
    return pos;
  };
  const std::size_t used = sector.size() >= 2 ? reader::used_length(sector.data()) : 0;
  if (repaired == nullptr) {
    if (sector.size() >= 2 && used <= reader::kMaxUsedLength) walk(2, std::min(used + 2, sector.size()));
  } else if (used > reader::kMaxUsedLength) {
    *repaired = repair_sector(config, mend);  // emptied: no records
  } else {
    // An intact sector is walked once. Repair changes only the used
    // length: the records up to where the walk ended are the same after it,
    // so a walk that stopped early stands, and one that ended short of the
    // used length goes on over the records repair found beyond it.
    const std::size_t pos = walk(2, used + 2);
    if (stopped) {
      *repaired = repair_sector(config, mend);
    } else if (pos != used + 2) {
      *repaired = repair_sector(config, mend);
      walk(pos, std::size_t{reader::used_length(mend.data())} + 2);
    } else {
      *repaired = RepairResult{};
    }
  }
  if (reject || empty_list) {
    out.clear();
    return SectorCollect{!reject, false, false};
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
  return SectorCollect{true, true, candidate};
}

// Steps 3 and 4, in log order.
[[gnu::always_inline]] inline bool walk_transfers(const ZvdReader& reader, CollectorState& state, bool raw, SectorCollect collected,
                    std::vector<ParsedRecord>& out) {
  if (!collected.walk) return collected.ok;
  if (!steps_needed(collected.candidate, state.diag)) return true;
  const blocks::ZvdConfig& config = reader.config;
  state.profiles.prepare(reader);
  const BlockProfiles& profiles = state.profiles;

  // Steps 3 and 4 in one walk; records they insert are reached in turn.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!std::holds_alternative<CanFrameHead>(out[i].head)) continue;
    const BlockProfile* block = profiles.find(config, out[i].uid());
    if (block == nullptr || block->kind != kinds::kCanMessage) continue;
    const Step s = j1939_step(out, i, state.j1939, raw);
    if (s == Step::Reject) {
      out.clear();
      return false;
    }
    if (s == Step::Taken) continue;
    if (!diag_step(out, i, state.diag, raw)) {
      out.clear();
      return false;
    }
  }
  return true;
}

bool collect_records(const ZvdReader& reader, std::span<const std::uint8_t> sector,
                     CollectorState& state, bool raw, ReadStats& stats,
                     const TimeWindow* window, std::vector<ParsedRecord>& out,
                     std::span<std::uint8_t> mend = {}, RepairResult* repaired = nullptr) {
  state.profiles.prepare(reader);
  const SectorCollect collected =
      sector_records(reader, sector, state.profiles, raw, stats, window, out, mend, repaired);
  return walk_transfers(reader, state, raw, collected, out);
}

}  // namespace

SectorCollect collect_sector_records(const ZvdReader& reader, std::span<std::uint8_t> sector,
                                     BlockProfiles& profiles, bool raw, ReadStats& stats,
                                     const TimeWindow* window, std::vector<ParsedRecord>& out,
                                     RepairResult& repaired) {
  profiles.prepare(reader);
  if (raw) return sector_records(reader, sector, profiles, true, stats, window, out);
  if (sector.size() < reader::kSectorSize) {
    repaired = repair_sector(reader.config, sector);
    if (!validate_sector(sector)) {
      out.clear();
      return SectorCollect{false, false, false};
    }
    return sector_records(reader, sector, profiles, false, stats, window, out);
  }
  return sector_records(reader, sector, profiles, false, stats, window, out, sector, &repaired);
}

bool finish_sector_records(const ZvdReader& reader, CollectorState& state, bool raw,
                           SectorCollect collected, std::vector<ParsedRecord>& out) {
  return walk_transfers(reader, state, raw, collected, out);
}

bool collect_sector_into(const ZvdReader& reader, std::span<const std::uint8_t> sector,
                         CollectorState& state, bool raw, ReadStats& stats,
                         const TimeWindow* window, std::vector<ParsedRecord>& out) {
  if (!raw && !validate_sector(sector)) {
    out.clear();
    return false;
  }
  return collect_records(reader, sector, state, raw, stats, window, out);
}

bool collect_repaired_sector_into(const ZvdReader& reader, std::span<std::uint8_t> sector,
                                  CollectorState& state, ReadStats& stats, const TimeWindow* window,
                                  std::vector<ParsedRecord>& out, RepairResult& repaired) {
  if (sector.size() < reader::kSectorSize) {
    repaired = repair_sector(reader.config, sector);
    return collect_sector_into(reader, sector, state, false, stats, window, out);
  }
  return collect_records(reader, sector, state, false, stats, window, out, sector, &repaired);
}

std::optional<std::vector<ParsedRecord>> collect_sector(const ZvdReader& reader,
                                                        std::span<const std::uint8_t> sector,
                                                        CollectorState& state, bool raw,
                                                        ReadStats& stats,
                                                        const TimeWindow* window) {
  std::vector<ParsedRecord> out;
  if (!collect_sector_into(reader, sector, state, raw, stats, window, out)) return std::nullopt;
  return out;
}

}  // namespace zvd::collectors
