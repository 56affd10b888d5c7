// ARXML frame triggerings and the PDU walk: plain, secured, multiplexed and
// container PDUs down to their signal mappings.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "arxml/frames.hpp"

namespace fenwyr_files::arxml {

using namespace dbc::model;

namespace {

// Truncates modulo 65536 instead of saturating, so 65536 becomes 0 and -1 becomes 65535.
std::uint16_t low16(Int128 v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF); }
std::uint64_t low64(Int128 v) { return static_cast<std::uint64_t>(v); }
std::int64_t to_i64(Int128 v) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(v)); }

// Rounds a byte count up to the next payload size CAN FD can carry: 9 gives 12, 33 gives 48, and
// everything above 48 gives 64.
std::uint8_t fd_length(std::uint64_t len) {
  if (len <= 8) return static_cast<std::uint8_t>(len);
  if (len <= 12) return 12;
  if (len <= 16) return 16;
  if (len <= 20) return 20;
  if (len <= 24) return 24;
  if (len <= 32) return 32;
  if (len <= 48) return 48;
  return 64;
}

// Only the bytes A to Z change, whatever the locale, so multi-byte UTF-8 text passes through
// intact.
std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

struct ElementHash {
  std::size_t operator()(Element e) const { return e.hash_value(); }
};

// The selector and container header signals: switches with an (empty, then
// filled) table of the PDUs they select.
DbcSignal switch_signal(std::string name, std::uint16_t start, std::uint16_t bits, bool big) {
  DbcSignal s = plain_signal(std::move(name));
  s.StartBit = start;
  s.BitCount = bits;
  s.ByteOrder = big ? DbcByteOrder::Motorola : DbcByteOrder::Intel;
  // The largest raw value of the field: 8 bits give 255. Working in double avoids an integer shift
  // that would overflow at 64 bits, and wider fields are capped there.
  s.MaxValue = std::ldexp(1.0, std::min<int>(bits, 64)) - 1.0;
  s.Type = DbcSignalType::Mode;
  s.Conversion.Type = ConversionType::FormulaAndTableVerbal;
  s.Conversion.TableVerbal = VerbalTable{};
  return s;
}

// Big-endian start bit of a field at sp inside a PDU that begins at base.
Int128 big_endian_start(Int128 base, Int128 sp) {
  // e + 7 is the field's position counted from the most significant bit of each byte, and the
  // return line turns it back into byte * 8 + bit. With base 8 and sp 7, e is 1, the byte is 1 and
  // the result is 16 - 1 = 15, the top bit of byte 1. With a byte-aligned base the result is
  // simply base + sp; with base 4 and sp 7 it is 3, because the PDU begins four bits below the top
  // of byte 0.
  Int128 q = sp / 8;
  Int128 r = sp - q * 8;
  Int128 e = base + 8 * q - r;
  return 2 * (8 * ((e + 7) / 8)) - e;
}

}  // namespace

std::string int128_text(Int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  // Negating in unsigned arithmetic keeps the most negative value defined, as its magnitude does
  // not fit the signed type.
  unsigned __int128 u = neg ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                            : static_cast<unsigned __int128>(v);
  std::string out;
  // Digits come out lowest first, so the sign goes last and the reversal puts everything in order.
  // Zero would leave this loop with no digits, hence the early return.
  while (u) {
    out.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  if (neg) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

// Dispatches on the element name and appends the signals found to the vector. Secured, multiplexed
// and container PDUs recurse back into this function with depth + 1; every other kind is read as a
// plain PDU. The visit budget in frame is shared by the whole recursion, while the placement is
// passed down by value per branch.
void import_pdu(ArxmlContext& ctx, std::vector<DbcSignal>& signals, Element pdu, const PduPlacement& l,
                FrameWalk& frame) {
  if (frame.visits_left == 0) {
    if (!frame.budget_warned) {
      frame.budget_warned = true;
      push_warning(ctx, fmt::format("frame {}: more than {} nested PDU visits, the rest skipped", frame.frame_name,
                                    kMaxPduVisitsPerFrame));
    }
    return;
  }
  // Counted before the depth check, so a visit refused for its depth also uses up budget.
  --frame.visits_left;
  if (l.depth > kMaxPduDepth) {
    push_warning(ctx, fmt::format("frame {}: PDU nesting too deep at {}", frame.frame_name, short_name(pdu)));
    return;
  }
  std::string_view kind = local_name(pdu);
  if (kind == "SECURED-I-PDU") {
    // PAYLOAD-REF may lead to an element that itself names the PDU through I-PDU-REF. If that
    // second step does not resolve, the first target is taken as the PDU.
    Element x = resolve_reference(ctx, child(pdu, "PAYLOAD-REF"));
    if (x) {
      if (Element target = resolve_reference(ctx, child(x, "I-PDU-REF"))) x = target;
    }
    // A secured PDU that resolves to itself is reported here; longer reference cycles are ended by
    // the depth limit. The payload keeps the outer start bit and multiplexer value.
    if (x && x != pdu) {
      import_pdu(ctx, signals, x, {l.multiplexer, l.start_bit, l.depth + 1}, frame);
    } else {
      push_warning(ctx, fmt::format("frame {}: secured PDU {} has no payload", frame.frame_name, short_name(pdu)));
    }
    return;
  }
  if (kind == "MULTIPLEXED-I-PDU") {
    import_multiplexed_pdu(ctx, signals, pdu, l, frame);
    return;
  }
  if (kind == "CONTAINER-I-PDU") {
    import_container_pdu(ctx, signals, pdu, l, frame);
    return;
  }
  for_each_descendant(pdu, [&](Element e) {
    // Matching by suffix accepts differently named mapping lists, wherever they sit below the PDU.
    if (!local_name(e).ends_with("PDU-MAPPINGS")) return;
    for (Element m : children_named(e, "I-SIGNAL-TO-I-PDU-MAPPING")) import_signal_mapping(ctx, signals, m, l);
  });
}

// Appends the selector signal first, then the static part, then each alternative. Static signals
// inherit the multiplexer value from outside, while an alternative's signals get its own selector
// code, which replaces any outer value.
void import_multiplexed_pdu(ArxmlContext& ctx, std::vector<DbcSignal>& signals, Element pdu, const PduPlacement& l,
                            FrameWalk& frame) {
  std::string pname = short_name(pdu);
  if (l.multiplexer) {
    push_warning(ctx, fmt::format("frame {}: nested multiplexing in {} flattened", frame.frame_name, pname));
  }
  bool big = element_text(child(pdu, "SELECTOR-FIELD-BYTE-ORDER")) == "MOST-SIGNIFICANT-BYTE-FIRST";
  Int128 sp = child_integer(pdu, "SELECTOR-FIELD-START-POSITION").value_or(0);
  // Checked before the placement arithmetic; a missing position counts as 0 and passes.
  if (!bit_position_in_range(sp)) {
    push_warning(ctx, fmt::format("frame {}: {} SELECTOR-FIELD-START-POSITION out of range, PDU skipped",
                                  frame.frame_name, pname));
    return;
  }
  auto n = low16(child_integer(pdu, "SELECTOR-FIELD-LENGTH").value_or(0));
  Int128 base = l.start_bit;
  Int128 start = big ? big_endian_start(base, sp) : base + sp;
  // Kept as an index because the nested imports append to signals, and a reallocation would
  // invalidate a reference.
  std::size_t selector = signals.size();
  signals.push_back(switch_signal(pname + "_Selector", low16(start), n, big));

  std::vector<Element> statics;
  std::vector<Element> alternatives;
  for_each_descendant(pdu, [&](Element e) {
    auto name = local_name(e);
    if (name == "STATIC-PART") statics.push_back(e);
    else if (name == "DYNAMIC-PART-ALTERNATIVE") alternatives.push_back(e);
  });
  for (Element st : statics) {
    if (Element q = resolve_reference(ctx, child(st, "I-PDU-REF"))) {
      import_pdu(ctx, signals, q, {l.multiplexer, l.start_bit, l.depth + 1}, frame);
    }
  }
  for (Element alt : alternatives) {
    auto code = child_integer(alt, "SELECTOR-FIELD-CODE");
    if (!code) {
      push_warning(ctx,
                   fmt::format("frame {}: {} alternative without SELECTOR-FIELD-CODE", frame.frame_name, pname));
      continue;
    }
    Element q = resolve_reference(ctx, child(alt, "I-PDU-REF"));
    if (!q) {
      push_warning(ctx, fmt::format("frame {}: {} alternative {}: unresolved I-PDU-REF", frame.frame_name, pname,
                                    int128_text(*code)));
      continue;
    }
    // Recorded before the alternative is walked, so the code is named even if its PDU yields no
    // signals.
    add_value_description(signals[selector], static_cast<double>(*code), short_name(q));
    import_pdu(ctx, signals, q, {low64(*code), l.start_bit, l.depth + 1}, frame);
  }
}

// With a short or long header, contained PDUs are told apart by header ID and handled like
// multiplexed alternatives, all placed right behind the header. With any other header type, each
// PDU is placed by its OFFSET and keeps the outer multiplexer value.
void import_container_pdu(ArxmlContext& ctx, std::vector<DbcSignal>& signals, Element pdu, const PduPlacement& l,
                          FrameWalk& frame) {
  std::string cname = short_name(pdu);
  std::string header = element_text(child(pdu, "HEADER-TYPE"));
  int id_bits = 0;
  int len_bits = 0;
  std::string_view id_element;
  if (header == "SHORT-HEADER") {
    id_bits = 24;
    len_bits = 8;
    id_element = "HEADER-ID-SHORT-HEADER";
  } else if (header == "LONG-HEADER") {
    id_bits = 32;
    len_bits = 32;
    id_element = "HEADER-ID-LONG-HEADER";
  }
  const bool has_header = id_bits != 0;
  const Int128 h = l.start_bit;
  std::size_t id_signal = 0;
  if (has_header) {
    bool big = !ctx.container_headers_little_endian;
    // Mirrors the bit within its byte for big-endian headers, since those fields start at their
    // most significant bit. With a container at bit 0, the ID starts at bit 7 and a short header's
    // length field, at bit 24, starts at 2 * 24 - 24 + 7 = 31.
    auto start_of = [&](Int128 bit) { return big ? 2 * (8 * (bit / 8)) - bit + 7 : bit; };
    id_signal = signals.size();
    signals.push_back(switch_signal(cname + "_HeaderId", low16(start_of(h)), static_cast<std::uint16_t>(id_bits), big));
    DbcSignal dlc = plain_signal(cname + "_HeaderDlc");
    dlc.StartBit = low16(start_of(h + id_bits));
    dlc.BitCount = static_cast<std::uint16_t>(len_bits);
    dlc.MaxValue = std::ldexp(1.0, len_bits) - 1.0;
    dlc.ByteOrder = big ? DbcByteOrder::Motorola : DbcByteOrder::Intel;
    signals.push_back(std::move(dlc));
  }
  std::vector<Element> refs;
  for_each_descendant(pdu, [&](Element e) {
    if (local_name(e) == "CONTAINED-PDU-TRIGGERING-REF") refs.push_back(e);
  });
  if (has_header && refs.size() >= 2) {
    push_warning(ctx, fmt::format("frame {}: container {} has {} contained PDUs; each is decoded as if it came first",
                                  frame.frame_name, cname, refs.size()));
  }
  std::unordered_set<Element, ElementHash> handled;
  for (Element ref : refs) {
    Element pt = resolve_reference(ctx, ref);
    if (!pt) continue;
    Element q = resolve_reference(ctx, child(pt, "I-PDU-REF"));
    // One PDU may be reached through several triggerings; only the first is used, even if it is
    // then skipped for a bad offset or missing ID.
    if (!q || !handled.insert(q).second) continue;
    if (!has_header) {
      auto offset = descendant_integer(q, "OFFSET");
      if (!offset) offset = descendant_integer(pt, "OFFSET");
      if (offset && !bit_position_in_range(*offset)) {
        push_warning(ctx, fmt::format("frame {}: contained PDU {} OFFSET out of range, skipped", frame.frame_name,
                                      short_name(q)));
        continue;
      }
      // OFFSET counts bytes and start bits count bits, so an offset of 8 adds 64. A missing offset
      // means the container's own start.
      Int128 start = h + 8 * offset.value_or(0);
      import_pdu(ctx, signals, q, {l.multiplexer, to_i64(start), l.depth + 1}, frame);
      continue;
    }
    auto id = descendant_integer(q, id_element);
    if (!id) id = descendant_integer(pt, id_element);
    if (!id) {
      push_warning(ctx, fmt::format("frame {}: contained PDU {} has no {}", frame.frame_name, short_name(q),
                                    id_element));
      continue;
    }
    add_value_description(signals[id_signal], static_cast<double>(*id), short_name(q));
    // The payload begins 32 bits after the container start for a short header and 64 for a long
    // one.
    import_pdu(ctx, signals, q, {low64(*id), to_i64(h + id_bits + len_bits), l.depth + 1}, frame);
  }
}

// Turns each triggering into at most one message: identifier, PDU placements, length and type,
// transmitter, signals, then unique signal names. The duplicate check comes last, so a dropped
// frame may already have added warnings.
DbcDatabase import_frame_triggerings(ArxmlContext& ctx, const std::vector<Element>& triggerings, bool j1939) {
  DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  db.FileType = j1939 ? DbcFileType::J1939 : DbcFileType::CAN;
  std::unordered_set<std::uint32_t> keys;
  for (Element t : triggerings) {
    std::string tname = short_name(t);
    auto ident = child_integer(t, "IDENTIFIER");
    if (!ident) {
      push_warning(ctx, fmt::format("frame triggering {}: no valid IDENTIFIER, skipped", tname));
      continue;
    }
    auto canid = static_cast<std::uint32_t>(low64(*ident) & 0x1FFFFFFF);
    bool extended = false;
    // An explicit mode decides even when the identifier exceeds 11 bits; only without one does the
    // identifier's size decide.
    if (Element mode = child(t, "CAN-ADDRESSING-MODE")) {
      extended = element_text(mode) == "EXTENDED";
    } else {
      extended = canid > 0x7FF;
    }
    Element f = resolve_reference(ctx, child(t, "FRAME-REF"));

    std::vector<std::pair<Element, std::int64_t>> mappings;
    if (f) {
      for (Element m : children_named(child(f, "PDU-TO-FRAME-MAPPINGS"), "PDU-TO-FRAME-MAPPING")) {
        Element p = resolve_reference(ctx, child(m, "PDU-REF"));
        if (!p) {
          push_warning(ctx, fmt::format("frame {}: unresolved PDU-REF", short_name(f)));
          continue;
        }
        Int128 start = child_integer(m, "START-POSITION").value_or(0);
        if (!bit_position_in_range(start)) {
          push_warning(ctx, fmt::format("frame {}: PDU {} START-POSITION out of range, skipped", short_name(f),
                                        short_name(p)));
          continue;
        }
        // Mirrors the position within its byte: 15 becomes 8 - 7 + 7 = 8 and 12 becomes 11.
        // Multiples of 8 stay as they are.
        if (element_text(child(m, "PACKING-BYTE-ORDER")) == "MOST-SIGNIFICANT-BYTE-FIRST" && start % 8 != 0) {
          Int128 q = start / 8;
          Int128 r = start - q * 8;
          start = 8 * q - r + 7;
        }
        mappings.emplace_back(p, to_i64(start));
      }
    }
    // Without a frame or a usable mapping, the PDUs named by the triggering itself are taken, each
    // at bit 0.
    if (mappings.empty()) {
      for_each_descendant(t, [&](Element e) {
        auto n = local_name(e);
        if (n != "I-PDU-TRIGGERING-REF" && n != "PDU-TRIGGERING-REF") return;
        Element pt = resolve_reference(ctx, e);
        if (!pt) return;
        if (Element p = resolve_reference(ctx, child(pt, "I-PDU-REF"))) mappings.emplace_back(p, 0);
      });
    }

    DbcMessage msg;
    std::uint64_t length = 8;
    if (f) {
      msg.Name = short_name(f);
      if (auto fl = child_integer(f, "FRAME-LENGTH")) length = low64(*fl);
    } else {
      msg.Name = tname;
      if (!mappings.empty()) {
        if (auto pl = child_integer(mappings.front().first, "LENGTH")) {
          Int128 v = *pl;
          if (ctx.lengths_in_bits) v /= 8;
          length = low64(v);
        }
      }
    }
    bool fd = ascii_lower(element_text(child(t, "CAN-FD-FRAME-SUPPORT"))) == "true" ||
              element_text(child(t, "CAN-FRAME-TX-BEHAVIOR")) == "CAN-FD" ||
              element_text(child(t, "CAN-FRAME-RX-BEHAVIOR")) == "CAN-FD" || length >= 9;
    if (j1939 && extended) {
      msg.MsgType = DbcMsgType::J1939PG;
    } else {
      // Adds 1 for extended and 2 for FD, so this cast depends on the numeric values of
      // DbcMsgType.
      msg.MsgType = static_cast<DbcMsgType>((extended ? 1 : 0) + (fd ? 2 : 0));
    }
    // Classic frames are at most 8 bytes here: anything longer is CAN FD.
    msg.DLC = fd ? fd_length(length) : static_cast<std::uint8_t>(length);
    if (f) msg.Comment = description_text(f);
    if (!msg.Comment && !mappings.empty()) msg.Comment = description_text(mappings.front().first);

    if (Element ports = child(t, "FRAME-PORT-REFS")) {
      for (Element ref : children_named(ports, "FRAME-PORT-REF")) {
        Element port = resolve_reference(ctx, ref);
        if (!port || element_text(child(port, "COMMUNICATION-DIRECTION")) != "OUT") continue;
        for (Element a = port; a && a.is_element(); a = a.parent()) {
          if (local_name(a) == "ECU-INSTANCE") {
            msg.Transmitter = short_name(a);
            break;
          }
        }
        // The search ends at the first OUT port, even if no ECU-INSTANCE was found above it.
        break;
      }
    }
    msg.CANID = canid;

    // A new walk per frame gives each one the full visit budget and its own single budget warning.
    FrameWalk walk{msg.Name};
    for (const auto& [p, start] : mappings) import_pdu(ctx, msg.Items, p, {std::nullopt, start, 0}, walk);

    // Repeated names get "_2", "_3", ...; the next suffix to try is kept
    // per name so that many repeats stay linear.
    std::unordered_set<std::string> used;
    std::unordered_map<std::string, std::size_t> next_suffix;
    for (auto& s : msg.Items) {
      if (used.insert(s.Name).second) continue;
      auto& n = next_suffix.try_emplace(s.Name, 2).first->second;
      // Candidates are checked against names already taken: after A and A_2, a second A becomes
      // A_3.
      for (;; ++n) {
        std::string candidate = s.Name + "_" + std::to_string(n);
        if (used.insert(candidate).second) {
          s.Name = std::move(candidate);
          ++n;
          break;
        }
      }
    }

    bool ext_key = msg.MsgType == DbcMsgType::Extended || msg.MsgType == DbcMsgType::CanFDExtended ||
                   msg.MsgType == DbcMsgType::J1939PG;
    // Identifiers use 29 bits at most, so bit 31 is free to keep standard 0x100 and extended 0x100
    // apart.
    std::uint32_t key = msg.CANID | (ext_key ? 0x80000000u : 0u);
    if (!keys.insert(key).second) {
      push_warning(ctx, fmt::format("frame {} (0x{:X}): duplicate identifier on one bus, skipped", msg.Name, msg.CANID));
      continue;
    }
    // Runs only for frames that are kept; a single FD frame switches the whole database to CANFD,
    // even over J1939.
    if (msg.MsgType == DbcMsgType::CanFDStandard || msg.MsgType == DbcMsgType::CanFDExtended) {
      db.FileType = DbcFileType::CANFD;
    }
    db.Messages.push_back(std::move(msg));
  }
  return db;
}

}  // namespace fenwyr_files::arxml
