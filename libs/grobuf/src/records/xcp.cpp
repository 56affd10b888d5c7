// XCP DAQ list, ODT, event and slave settings records.
#include "grobuf/records/xcp.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "fenwyr_core/common.hpp"
#include "numbers.hpp"

namespace grobuf::records {

namespace model = dbc::model;

namespace {

// Written by position: the numeric value of s.DaqType goes out together with this table, so the
// order must follow that enum.
constexpr MemberName kDaqTypes[] = {"Static", "Dynamic"};
// Intel has to stay at 0 and Motorola at 1. The ordinal of a matched name is cast straight to
// DbcByteOrder, and the writer casts the other way.
constexpr MemberName kByteOrders[] = {"Intel", "Motorola"};
// Named timestamp sizes by their byte count; 3 has no name.
constexpr MemberName kTimestampNames[] = {"NO_TIMESTAMP", "SIZE_BYTE", "SIZE_WORD", "", "SIZE_DWORD"};
// Position n stands for 10^n nanoseconds: UNIT_1US is at 3 and UNIT_1S at 9. The position is the
// code kept in TimestampResolution, so no entry may be inserted or moved.
constexpr MemberName kResolutionNames[] = {"UNIT_1NS",   "UNIT_10NS", "UNIT_100NS", "UNIT_1US",   "UNIT_10US",
                                           "UNIT_100US", "UNIT_1MS",  "UNIT_10MS",  "UNIT_100MS", "UNIT_1S"};

// Gives null when there is no readable earlier record. The pointer refers into the optional, so
// the optional must outlive its use; the writers keep it as a local for that reason.
template <class Record>
const Record* previous_of(const std::optional<Record>& p) {
  return p ? &*p : nullptr;
}

// DAQ lists and events pair with their stored records by name (repeats in
// their order); ODTs are numbered by their place.
const std::string& daq_list_key(const XcpDaqList& d) { return d.Name; }
const std::string& event_key(const XcpEvent& e) { return e.Name; }

// A signed member: the field changes only for an accepted kind.
template <class I>
void read_signed(const codec::Object& o, MemberName name, I& field) {
  // An absent member also leaves the field alone, so the record's default stands.
  if (const GroValue* v = find_member(o, name)) {
    if (auto i = num::to_signed<I>(*v)) field = *i;
  }
}

// One ODT entry: integers keep their low 32 bits (narrower signed kinds
// sign-extended), Booleans 0 or 1, floats clamped to 0..4294967295.
template <class E>
std::uint32_t odt_item(E e) {
  if constexpr (std::is_floating_point_v<E>) {
    // Casting a floating-point number outside the target's range to an integer is undefined
    // behaviour, so the value is limited before it is converted.
    return num::clamp_truncate<std::uint32_t>(static_cast<double>(e), 0, 0xFFFFFFFFu);
  } else if constexpr (std::is_same_v<E, bool>) {
    return e ? 1 : 0;
  } else {
    // The detour through a signed 64-bit integer does the sign extension: an Int16 of -1 becomes
    // 0xFFFFFFFF, and a 64-bit 0x100000005 becomes 5.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(e));
  }
}

// Accepts both a general Array of separate values and the typed arrays of numbers or Booleans. A
// value of another kind gives an empty list rather than an error.
std::vector<std::uint32_t> odt_items_of(const GroValue& v) {
  std::vector<std::uint32_t> out;
  if (const auto* a = v.get<codec::Array>()) {
    out.reserve(a->items.size());
    for (const GroValue& item : a->items) {
      // An element that does not convert is dropped, not replaced by 0, so the entries after it
      // move up by one place.
      if (auto u = to_u32(item)) out.push_back(*u);
    }
    return out;
  }
  std::visit(
      [&](const auto& x) {
        // Selects, at compile time, the alternatives that have an items member, so a new typed
        // array kind is covered without a change here.
        if constexpr (requires { x.items; }) {
          using T = typename std::remove_cvref_t<decltype(x.items)>::value_type;
          // A Tuple also has items, but they are whole values and not numbers; this test leaves it
          // out, and it reads as an empty list.
          if constexpr (std::is_arithmetic_v<T>) {
            out.reserve(x.items.size());
            for (T e : x.items) out.push_back(odt_item(e));
          }
        }
      },
      v.data());
  return out;
}

// Timestamp size or unit: an Enum of a name, or any integer 0..255 as it is
// (named or not); a Boolean as 0 or 1.
template <std::size_t N>
void read_timestamp_code(const codec::Object& o, MemberName name, const MemberName (&names)[N], std::uint8_t& field) {
  const GroValue* v = find_member(o, name);
  // Without the member the field keeps its present value.
  if (v == nullptr) return;
  if (const auto* e = v->get<codec::Enum>()) {
    for (std::size_t i = 0; i < N; ++i) {
      // An Enum carries only the hash of its name, so each candidate name is hashed for the
      // comparison. The unnamed slot is skipped so that the hash of an empty name cannot select
      // code 3.
      if (!names[i].text().empty() && hash::member_hash(names[i]) == e->hash) {
        field = static_cast<std::uint8_t>(i);
        return;
      }
    }
    // An Enum whose hash matches none of the names leaves the field as it was.
    return;
  }
  if (const auto* b = v->get<codec::Boolean>()) {
    field = b->value ? 1 : 0;
  } else if (auto i = num::integer_of(*v)) {
    // Compared unsigned, so a negative number never matches.
    if (i->bits() <= 255) field = static_cast<std::uint8_t>(i->bits());
  }
}

// Counterpart of read_timestamp_code. With kTimestampNames, code 4 goes out as SIZE_DWORD, while 3
// (the empty slot) and 5 or more go out as an Int32. The reader takes integers up to 255, so a
// code without a name survives writing and reading.
template <std::size_t N>
void put_timestamp_code(ObjectWriter& w, MemberName name, const MemberName (&names)[N], std::uint8_t code,
                        bool keep) {
  if (code < N && !names[code].text().empty()) {
    put_enum(w, name, names[code], keep);
  } else {
    put_member(w, name, codec::Int32{code}, keep);
  }
}

// A hexadecimal twin of a number member: the parsed text replaces the field,
// 0 when it does not parse; only a String counts.
template <class U>
void read_hex_twin(const codec::Object& o, MemberName name, U& field) {
  const GroValue* v = find_member(o, name);
  if (v == nullptr) return;
  // The outer test only asks whether there is text at all; text that fails to parse still
  // overwrites the field with 0. The cast keeps the low bits for a narrower field: 0x12345 read
  // into 16 bits gives 0x2345.
  if (auto text = to_text(*v)) field = static_cast<U>(fenwyr_core::common::parse_hex_u32(*text).value_or(0));
}

// The text is made from the same number that the plain member carries. The two must agree, because
// on reading the twin overrides the number.
void put_hex_twin(ObjectWriter& w, MemberName name, std::uint32_t value, bool keep) {
  put_member(w, name, string_node(hex_ident_text(value), w.earlier_member(name)), keep);
}

// With no previous value the answer is false, so a field is never taken as unchanged when there is
// nothing to compare it with.
template <class T>
bool same(const T* previous, const T& current) {
  return previous != nullptr && *previous == current;
}

}  // namespace

// Writes upper-case digits without leading zeros, except that a single digit is padded to two: 0
// gives 0x00, 5 gives 0x05, 0x1A gives 0x1A and 0x7E0 gives 0x7E0.
std::string hex_ident_text(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // The body has to run once even for 0, which would otherwise produce no digit. Digits come out
  // lowest first, hence the insertion at the front.
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return "0x" + digits;
}

// Sorts a rate into one of five buckets whose upper limits lie a little above 125, 250, 500 and
// 750 kbit/s. The limits must be tested in rising order: 500000 passes the first two tests and
// gives 2, 800000 passes them all and gives 0.
std::uint8_t rate_index_of(std::uint32_t baudrate) {
  if (baudrate < 126000) return 4;
  if (baudrate < 255000) return 3;
  if (baudrate < 501000) return 2;
  if (baudrate < 751000) return 1;
  return 0;
}

// Gives the nominal rate of a bucket: 0 is 1000000, 1 is 750000, 2 is 500000 and 3 is 250000.
// Feeding the result to rate_index_of returns the same index for 0 to 4.
std::uint32_t rate_of_index(std::uint8_t index) {
  // The formula below would give 0 for index 4 and wrap around for 5 and above, so these all take
  // the lowest rate.
  if (index >= 4) return 125000;
  return 1000000 - 250000 * static_cast<std::uint32_t>(index);
}

// Named forms of the comparison, so that write_xcp_settings can pass it to put_record_list as a
// function.
bool daq_list_eq(const XcpDaqList& a, const XcpDaqList& b) { return a == b; }
bool xcp_event_eq(const XcpEvent& a, const XcpEvent& b) { return a == b; }
bool xcp_settings_eq(const XcpSettings& a, const XcpSettings& b) { return a == b; }

// ---------------------------------------------------------------------------
// ODTs

std::expected<XcpOdt, GroBufError> read_odt(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  XcpOdt odt;
  read_u16(**obj, "FilledSize", odt.FilledSize);
  // A present Items member replaces the list even when its kind holds no numbers; the list is then
  // empty.
  if (const GroValue* items = find_member(**obj, "Items")) odt.Items = odt_items_of(*items);
  return odt;
}

GroValue write_odt(const XcpOdt& odt, const GroValue* earlier) {
  std::optional<XcpOdt> prev;
  if (earlier) {
    if (auto r = read_odt(*earlier)) prev = std::move(*r);
  }
  const XcpOdt* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_u16(w, "FilledSize", odt.FilledSize, p ? &p->FilledSize : nullptr);
  // The entries are offered as a UInt32Array whichever array kind they were read from. The last
  // argument reports whether the earlier record decoded to the same entries.
  put_member(w, "Items", codec::UInt32Array{odt.Items}, p && p->Items == odt.Items);
  return finish_object(std::move(w));
}

void read_odts(const codec::Object& daq_list, std::vector<XcpOdt>& odts) {
  read_record_list(daq_list, "Odts", odts, read_odt);
}

// ---------------------------------------------------------------------------
// DAQ lists

std::expected<XcpDaqList, GroBufError> read_daq_list(const GroValue& value) {
  auto obj = expect_object(value);
  // A value that is not an object is the one failure returned here.
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  XcpDaqList d;
  read_text(o, "Name", d.Name);
  read_u8(o, "DaqIndex", d.DaqIndex);
  read_u32(o, "Ident", d.Ident);
  read_u64(o, "Sampling", d.Sampling);
  read_text(o, "SamplingStr", d.SamplingStr);
  read_u8(o, "MaxOdt", d.MaxOdt);
  read_signed(o, "FirstPid", d.FirstPid);
  read_u8(o, "MaxOdtEntries", d.MaxOdtEntries);
  read_u8(o, "EventChannel", d.EventChannel);
  // Has to come after the read of Ident, since it overwrites that field. With Ident 5 and IdentHex
  // "0x1F" the list ends up with 31.
  read_hex_twin(o, "IdentHex", d.Ident);
  read_bool(o, "EventFixed", d.EventFixed);
  read_odts(o, d.Odts);
  return d;
}

// The earlier value goes through read_daq_list before comparing, so a stored list whose IdentHex
// overrode Ident is compared by the resulting number.
GroValue write_daq_list(const XcpDaqList& d, const GroValue* earlier) {
  std::optional<XcpDaqList> prev;
  if (earlier) {
    if (auto r = read_daq_list(*earlier)) prev = std::move(*r);
  }
  const XcpDaqList* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", d.Name, p ? &p->Name : nullptr);
  put_u8(w, "DaqIndex", d.DaqIndex, p ? &p->DaqIndex : nullptr);
  put_u32(w, "Ident", d.Ident, p ? &p->Ident : nullptr);
  put_u64(w, "Sampling", d.Sampling, p ? &p->Sampling : nullptr);
  put_text(w, "SamplingStr", d.SamplingStr, p ? &p->SamplingStr : nullptr);
  put_u8(w, "MaxOdt", d.MaxOdt, p ? &p->MaxOdt : nullptr);
  // FirstPid is signed, which the unsigned put helpers do not cover, so its node and its
  // comparison are spelled out.
  put_member(w, "FirstPid", codec::Int16{d.FirstPid}, p && p->FirstPid == d.FirstPid);
  put_u8(w, "MaxOdtEntries", d.MaxOdtEntries, p ? &p->MaxOdtEntries : nullptr);
  put_u8(w, "EventChannel", d.EventChannel, p ? &p->EventChannel : nullptr);
  put_hex_twin(w, "IdentHex", d.Ident, p && p->Ident == d.Ident);
  put_bool(w, "EventFixed", d.EventFixed, p ? &p->EventFixed : nullptr);
  // ODTs have no name to pair by, so each is matched with the stored record at the same index.
  // Inserting one at the front therefore compares every following ODT with what used to be its
  // neighbour.
  put_record_list(
      w, "Odts", d.Odts, p ? &p->Odts : nullptr, [](const XcpOdt& a, const XcpOdt& b) { return a == b; }, read_odt,
      write_odt, ByPosition{});
  return finish_object(std::move(w));
}

// ---------------------------------------------------------------------------
// Events

std::expected<XcpEvent, GroBufError> read_xcp_event(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  XcpEvent e;
  read_text(o, "Name", e.Name);
  read_text(o, "ShortName", e.ShortName);
  read_u8(o, "Channel", e.Channel);
  // MaxDaqList is signed, unlike the other numbers of an event, and write_xcp_event
  // correspondingly stores it as an Int32.
  read_signed(o, "MaxDaqList", e.MaxDaqList);
  read_u32(o, "TimeCycle", e.TimeCycle);
  read_u8(o, "TimeUnit", e.TimeUnit);
  read_u32(o, "Ident", e.Ident);
  return e;
}

// As with the other writers, an earlier value that does not read as an event leaves p null, and
// then all the fields are treated as changed.
GroValue write_xcp_event(const XcpEvent& e, const GroValue* earlier) {
  std::optional<XcpEvent> prev;
  if (earlier) {
    if (auto r = read_xcp_event(*earlier)) prev = std::move(*r);
  }
  const XcpEvent* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", e.Name, p ? &p->Name : nullptr);
  put_text(w, "ShortName", e.ShortName, p ? &p->ShortName : nullptr);
  put_u8(w, "Channel", e.Channel, p ? &p->Channel : nullptr);
  put_member(w, "MaxDaqList", codec::Int32{e.MaxDaqList}, p && p->MaxDaqList == e.MaxDaqList);
  put_u32(w, "TimeCycle", e.TimeCycle, p ? &p->TimeCycle : nullptr);
  put_u8(w, "TimeUnit", e.TimeUnit, p ? &p->TimeUnit : nullptr);
  put_u32(w, "Ident", e.Ident, p ? &p->Ident : nullptr);
  return finish_object(std::move(w));
}

// ---------------------------------------------------------------------------
// Slave settings

std::expected<XcpSettings, GroBufError> read_xcp_settings(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  XcpSettings s;
  read_text(o, "Name", s.Name);
  read_u32(o, "Cro", s.Cro);
  read_u32(o, "Dto", s.Dto);
  read_u16(o, "StationAddress", s.StationAddress);
  // The hexadecimal twins are read after the numbers and win.
  read_hex_twin(o, "CroHex", s.Cro);
  read_hex_twin(o, "DtoHex", s.Dto);
  // StationAddress has 16 bits, so a longer hexadecimal text is cut to its low 16 bits here, while
  // the two identifiers above keep 32.
  read_hex_twin(o, "StationAddressHex", s.StationAddress);
  read_u32(o, "MaxDaq", s.MaxDaq);
  read_u32(o, "MaxEventChannels", s.MaxEventChannels);
  read_u8(o, "MinDaq", s.MinDaq);
  read_enum(o, "DaqType", kDaqTypes, "DaqType", s.DaqType);
  if (const GroValue* v = find_member(o, "ByteOrder")) {
    // Any number: 1 is Motorola, everything else Intel. Only a value that is
    // no number goes by the names.
    if (num::integer_of(*v) || num::float_of(*v) || v->is<codec::Boolean>()) {
      // If the number has no signed 64-bit form, the comparison with 1 is false and the order is
      // Intel.
      s.ByteOrder = num::to_signed<std::int64_t>(*v) == 1 ? model::DbcByteOrder::Motorola : model::DbcByteOrder::Intel;
    } else if (auto ordinal = enum_ordinal(*v, kByteOrders, "ByteOrder")) {
      s.ByteOrder = static_cast<model::DbcByteOrder>(*ordinal);
    }
  }
  // Records whether a usable rate was read. A stored 0 counts as none, which lets RateIndex supply
  // the rate.
  bool baudrate_stored = false;
  if (const GroValue* v = find_member(o, "Baudrate")) {
    if (auto u = to_u32(*v)) {
      s.Baudrate = *u;
      baudrate_stored = *u != 0;
    }
  }
  read_u32(o, "BaudrateFD", s.BaudrateFD);
  // Must follow the read of Baudrate, because the index is judged against the rate already in s.
  if (const GroValue* v = find_member(o, "RateIndex")) {
    // Indexes above 4 are treated as 4, both in the comparison and in rate_of_index.
    if (auto r = to_u8(*v)) {
      // The index names only a coarse bucket of rates: a stored rate in the
      // bucket the index names is the precise one (100 k or 83.333 k are
      // stored with index 4) and stays. A rate outside it means the index
      // was set on its own, and the index wins.
      if (!baudrate_stored || rate_index_of(s.Baudrate) != std::min<std::uint8_t>(*r, 4)) {
        // With Baudrate 500000 and RateIndex 1, the rate lies in bucket 2, so it becomes 750000.
        // With Baudrate 100000 and RateIndex 4 the buckets agree and this line is not reached.
        s.Baudrate = rate_of_index(*r);
      }
    }
  }
  read_u16(o, "OdtSize", s.OdtSize);
  read_u16(o, "OdtEntrySize", s.OdtEntrySize);
  read_bool(o, "IsExtended", s.IsExtended);
  read_bool(o, "IsCanFd", s.IsCanFd);
  read_record_list(o, "Daqs", s.Daqs, read_daq_list);
  read_record_list(o, "Events", s.Events, read_xcp_event);
  // Cmmds distinguishes no list from an empty list. An explicit Empty clears it, a readable list
  // replaces it, and an absent member or one that cannot be read as texts leaves the default.
  if (const GroValue* v = find_member(o, "Cmmds")) {
    if (v->is<codec::Empty>()) {
      s.Cmmds.reset();
    } else if (auto texts = read_text_list(o, "Cmmds")) {
      s.Cmmds = std::move(*texts);
    }
  }
  read_timestamp_code(o, "Timestamp", kTimestampNames, s.Timestamp);
  read_timestamp_code(o, "TimestampResolution", kResolutionNames, s.TimestampResolution);
  read_bool(o, "IsXcp", s.IsXcp);
  read_bool(o, "SynchStartDaqChannels", s.SynchStartDaqChannels);
  read_bool(o, "UseSeedKey", s.UseSeedKey);
  read_text(o, "SeedFileCal", s.SeedFileCal);
  read_text(o, "SeedFileDaq", s.SeedFileDaq);
  read_text(o, "SeedFilePgm", s.SeedFilePgm);
  read_text(o, "SeedFileStim", s.SeedFileStim);
  return s;
}

// Mirrors read_xcp_settings. Members that restate another field (the hexadecimal twins and
// RateIndex) are computed from that field and never stored separately, so a change to Cro or
// Baudrate reaches all of its forms.
GroValue write_xcp_settings(const XcpSettings& s, const GroValue* earlier) {
  std::optional<XcpSettings> prev;
  if (earlier) {
    if (auto r = read_xcp_settings(*earlier)) prev = std::move(*r);
  }
  const XcpSettings* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", s.Name, p ? &p->Name : nullptr);
  put_u32(w, "Cro", s.Cro, p ? &p->Cro : nullptr);
  put_u32(w, "Dto", s.Dto, p ? &p->Dto : nullptr);
  put_u16(w, "StationAddress", s.StationAddress, p ? &p->StationAddress : nullptr);
  put_hex_twin(w, "CroHex", s.Cro, p && p->Cro == s.Cro);
  put_hex_twin(w, "DtoHex", s.Dto, p && p->Dto == s.Dto);
  put_hex_twin(w, "StationAddressHex", s.StationAddress, p && p->StationAddress == s.StationAddress);
  put_u32(w, "MaxDaq", s.MaxDaq, p ? &p->MaxDaq : nullptr);
  put_u32(w, "MaxEventChannels", s.MaxEventChannels, p ? &p->MaxEventChannels : nullptr);
  put_u8(w, "MinDaq", s.MinDaq, p ? &p->MinDaq : nullptr);
  put_enum_code(w, "DaqType", kDaqTypes, static_cast<std::uint8_t>(s.DaqType), p && p->DaqType == s.DaqType);
  put_enum_code(w, "ByteOrder", kByteOrders, static_cast<std::uint8_t>(s.ByteOrder), p && p->ByteOrder == s.ByteOrder);
  put_u32(w, "Baudrate", s.Baudrate, p ? &p->Baudrate : nullptr);
  put_u32(w, "BaudrateFD", s.BaudrateFD, p ? &p->BaudrateFD : nullptr);
  // The index comes from the rate, so on reading both fall into the same bucket and a precise
  // non-zero rate survives: 100000 is written with index 4 and read back as 100000.
  put_member(w, "RateIndex", codec::UInt8{rate_index_of(s.Baudrate)}, p && p->Baudrate == s.Baudrate);
  put_u16(w, "OdtSize", s.OdtSize, p ? &p->OdtSize : nullptr);
  put_u16(w, "OdtEntrySize", s.OdtEntrySize, p ? &p->OdtEntrySize : nullptr);
  put_bool(w, "IsExtended", s.IsExtended, p ? &p->IsExtended : nullptr);
  put_bool(w, "IsCanFd", s.IsCanFd, p ? &p->IsCanFd : nullptr);
  // Pairing by name lets a list that has moved still be compared with its own stored record.
  put_record_list(w, "Daqs", s.Daqs, p ? &p->Daqs : nullptr, daq_list_eq, read_daq_list, write_daq_list,
                  daq_list_key);
  put_record_list(w, "Events", s.Events, p ? &p->Events : nullptr, xcp_event_eq, read_xcp_event, write_xcp_event,
                  event_key);
  // An absent list writes nothing; a stored one is not carried over.
  put_member(w, "Cmmds", s.Cmmds ? text_list_node(*s.Cmmds, w.earlier_member("Cmmds")) : GroValue(codec::Empty{}),
             same(p ? &p->Cmmds : nullptr, s.Cmmds));
  put_timestamp_code(w, "Timestamp", kTimestampNames, s.Timestamp, p && p->Timestamp == s.Timestamp);
  // A code of 10 or more lies past the end of the names and is written as a number.
  put_timestamp_code(w, "TimestampResolution", kResolutionNames, s.TimestampResolution,
                     p && p->TimestampResolution == s.TimestampResolution);
  put_bool(w, "IsXcp", s.IsXcp, p ? &p->IsXcp : nullptr);
  put_bool(w, "SynchStartDaqChannels", s.SynchStartDaqChannels, p ? &p->SynchStartDaqChannels : nullptr);
  put_bool(w, "UseSeedKey", s.UseSeedKey, p ? &p->UseSeedKey : nullptr);
  put_text(w, "SeedFileCal", s.SeedFileCal, p ? &p->SeedFileCal : nullptr);
  put_text(w, "SeedFileDaq", s.SeedFileDaq, p ? &p->SeedFileDaq : nullptr);
  put_text(w, "SeedFilePgm", s.SeedFilePgm, p ? &p->SeedFilePgm : nullptr);
  put_text(w, "SeedFileStim", s.SeedFileStim, p ? &p->SeedFileStim : nullptr);
  return finish_object(std::move(w));
}

}  // namespace grobuf::records
