/*
 * Turns parsed log records into TraceRow values, and those rows into lines of three text forms.
 * record_trace_rows and jtd_frame_rows build the rows; trc_row_text, asc_row_text and cst_row_text
 * each take one row, pick the layout by the type it holds, and follow partly different rules when
 * raw is set. An empty string means that the row has no line in that form, so the caller must not
 * write it as a line. The functions share no changing state, so rows can be formatted in any
 * order.
 */
#include "zvd/trace.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/ticks.hpp"
#include "zvd/channels.hpp"

namespace zvd::trace {
namespace {

using collectors::ParsedRecord;

constexpr char kHex[] = "0123456789ABCDEF";

// Joins pieces by appending (a literal followed by a temporary string makes
// g++ 12 warn about an overlap that cannot happen).
template <class... T>
std::string cat(const T&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// Pads on the left to w characters; a longer text comes back whole, so a wide value shifts the
// columns after it instead of losing digits.
std::string right(std::string_view t, std::size_t w) {
  if (t.size() >= w) return std::string(t);
  std::string out(w - t.size(), ' ');
  out += t;
  return out;
}

// Digits are written from the end of the buffer backwards, so the text is its last n characters:
// 0x1A with min_digits 4 gives "001A". The do loop gives zero its one digit. The buffer holds 17
// characters, so min_digits must not exceed 17.
std::string hex(std::uint64_t v, int min_digits = 1) {
  char buf[17];
  int n = 0;
  do {
    buf[16 - n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < min_digits) buf[16 - n++] = '0';
  return std::string(buf + 17 - n, static_cast<std::size_t>(n));
}

std::string fixed(double x, int decimals) { return fenwyr_core::netfmt::format_fixed(x, decimals); }

// An empty piece still gets its separators, so the number of columns in a line stays the same when
// one has nothing to say.
std::string join(std::initializer_list<std::string> cols, char sep) {
  std::string out;
  bool first = true;
  for (const std::string& c : cols) {
    if (!first) out += sep;
    out += c;
    first = false;
  }
  return out;
}

std::string join(const std::vector<std::string>& cols, char sep) {
  std::string out;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i) out += sep;
    out += cols[i];
  }
  return out;
}

std::string direction(bool tx) { return tx ? " Tx" : " Rx"; }

// The error kind of a code as the error-frame texts number it.
std::uint8_t error_kind(std::uint8_t code) {
  // Indexed by the code of a CanErrorRow. Code 0 and codes from 6 up all give 3.
  static constexpr std::uint8_t kKinds[] = {3, 0, 1, 2, 4, 7};
  return kKinds[code < 6 ? code : 0];
}

// The result has exactly `length` bytes: 3 bytes padded to 8 gain five zeros, and 10 bytes padded
// to 8 lose the last two.
std::vector<std::uint8_t> padded(std::span<const std::uint8_t> data, std::size_t length) {
  std::vector<std::uint8_t> out(length, 0);
  std::copy_n(data.begin(), std::min(length, data.size()), out.begin());
  return out;
}

// Rows count buses from 0, while this text and the other trc and asc lines count from 1.
std::string error_frame_text(const std::string& time, std::uint8_t bus, std::uint8_t c,
                             std::uint16_t ext) {
  return join({time, right(std::to_string(bus + 1), 10), "ErrorFrame", "Flags = 0x2",
               cat("CodeExt = 0x", hex(ext, 4)), cat("Code = 0x", hex(c, 2)), "ID = 0", "DLC = 0",
               "Position = 0", "Length = 0"},
              ' ');
}

}  // namespace

std::string hex_bytes_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

// CAN FD frames above 8 bytes come only in fixed sizes, each with its own code. A length between
// them, such as 10, has no code, and each caller chooses its own fallback.
std::optional<std::uint8_t> fd_dlc_code(std::size_t length) {
  if (length <= 8) return static_cast<std::uint8_t>(length);
  switch (length) {
    case 12: return 9;
    case 16: return 10;
    case 20: return 11;
    case 24: return 12;
    case 32: return 13;
    case 48: return 14;
    case 64: return 15;
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------------------

std::vector<TraceRow> record_trace_rows(const reader::ZvdReader& reader, const ParsedRecord& record,
                                        std::uint32_t precision, bool raw) {
  std::vector<TraceRow> rows;
  const std::uint32_t stamp = record.time();
  // Rows of assembled records are built like the others but marked hidden; the three row text
  // functions return an empty string for them.
  auto base = [&] {
    TraceRow r;
    r.time = fenwyr_core::ticks::seconds_of(stamp, precision);
    r.stamp = stamp;
    r.hidden = record.assembled;
    return r;
  };
  const auto data = record.data.span();

  switch (record.kind()) {
    case collectors::RecordKind::CanFrame: {
      if (record.diagnostic) break;
      const auto& h = std::get<collectors::CanFrameHead>(record.head);
      CanFrameRow c;
      c.id = h.id;
      c.extended = h.flags & collectors::kCanExtended;
      c.remote = h.flags & collectors::kCanRemote;
      c.fd = h.flags & collectors::kCanFd;
      c.brs = h.flags & collectors::kCanBitRateSwitch;
      c.tx = h.flags & collectors::kCanTransmitted;
      c.bus = record.bus;
      // A plain record, or any record in raw mode, takes the length the record states, and padded
      // fills up with zeros if fewer bytes are held. Otherwise an assembled message takes the size
      // of the data put together.
      const std::size_t length = (raw || record.assembled_kind == collectors::kAssembledNone)
                                     ? record.data_length()
                                     : data.size();
      c.length = static_cast<std::uint16_t>(length);
      c.data = padded(data, length);
      TraceRow r = base();
      r.row = std::move(c);
      rows.push_back(std::move(r));
      break;
    }
    case collectors::RecordKind::CanError: {
      const auto f = zvd::can_error_fields(std::get<collectors::CanErrorHead>(record.head));
      for (std::uint8_t slot = 0; slot < 2; ++slot) {
        // One record reports up to two errors, each with its own code and counter. Code 0 marks an
        // unused slot, so a record gives zero, one or two rows.
        if (f.codes[slot] == 0) continue;
        TraceRow r = base();
        r.row = CanErrorRow{slot, (f.flags & 0x02) != 0, record.bus, f.codes[slot], f.counters[slot]};
        rows.push_back(std::move(r));
      }
      break;
    }
    case collectors::RecordKind::LinFrame: {
      const auto f = zvd::lin_frame_fields(std::get<collectors::LinFrameHead>(record.head));
      LinFrameRow l;
      l.id = f.id;
      l.tx = f.flags & zvd::kLinTransmitted;
      l.no_response = f.flags & zvd::kLinNoResponse;
      l.checksum_error = f.flags & zvd::kLinChecksumError;
      l.transmit_error = f.flags & zvd::kLinTransmitError;
      l.bus = record.bus;
      l.length = record.data_length();
      l.data = padded(data, l.length);
      TraceRow r = base();
      r.row = std::move(l);
      rows.push_back(std::move(r));
      break;
    }
    case collectors::RecordKind::ChannelValue: {
      const blocks::ConfigBlock* block = reader.config.find_block(record.uid());
      // Without a configuration block there is neither name nor scaling, so no row is made. A
      // block whose signal cannot be read or decoded still gives a row, with the value 0.0.
      if (block == nullptr) break;
      double value = 0.0;
      if (auto spec = zvd::read_signal(*block, reader.temperature_unit)) {
        if (auto layout = zvd::spec_layout(*spec)) {
          value = fenwyr_core::binary_data::decode_physical(*layout, data).value_or(0.0);
        }
      }
      TraceRow r = base();
      r.row = SignalValueRow{zvd::channel_name(*block), value};
      rows.push_back(std::move(r));
      break;
    }
    case collectors::RecordKind::Trigger: {
      // Only a trigger record with 4 bytes in its first part and 1 in its data is an event, the
      // same test the timeline passes use.
      if (record.first_length() != 4 || record.data_length() != 1) break;
      const blocks::ConfigBlock* block = reader.config.find_block(record.uid());
      TraceRow r = base();
      // Unlike a channel value, a trigger without a configuration block is kept, with an empty
      // name.
      r.row = TriggerEventRow{block ? zvd::channel_name(*block) : std::string(),
                              data.empty() ? std::uint8_t{0} : data[0]};
      rows.push_back(std::move(r));
      break;
    }
  }
  return rows;
}

std::vector<TraceRow> jtd_frame_rows(std::span<const JtdCanFrame> frames) {
  std::vector<TraceRow> rows;
  rows.reserve(frames.size());
  for (const JtdCanFrame& f : frames) {
    TraceRow r;
    r.time = static_cast<double>(f.time_ms) / 1000.0;
    r.stamp = f.time_ms;
    CanFrameRow c;
    c.data = f.data;
    c.id = f.id_word & 0x1FFFFFFF;
    // Judged by the whole word, not the masked identifier: 0x7FF, the largest 11-bit identifier,
    // is standard, 0x800 is extended, and so is any word with one of its top three bits set.
    c.extended = f.id_word > 0x7FF;
    // Classic CAN carries at most 8 bytes, though its length code can run up to 15.
    c.length = std::min<std::uint16_t>(f.dlc, 8);
    c.bus = f.channel;
    r.row = std::move(c);
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---------------------------------------------------------------------------

std::string trc_row_text(const TraceRow& row, bool raw) {
  if (row.hidden) return {};
  double ms = row.time * 1000.0;
  // Written as a negated test so that NaN becomes 0 as well as negative times; raw keeps the time
  // as computed.
  if (!raw && !(ms >= 0.0)) ms = 0.0;
  const std::string time = right(fixed(ms, 3), 20);

  if (const auto* c = std::get_if<CanFrameRow>(&row.row)) {
    std::string type = " DT ";
    std::size_t l = c->length;
    if (raw) {
      if (c->fd) type = " FD ";
    } else if (c->fd) {
      // Here the length column holds the length code, not the byte count: 64 bytes are written as
      // 15. A length without a code keeps the type " DT " and its byte count. Raw lines show the
      // byte count for every frame.
      if (auto code = fd_dlc_code(c->length)) {
        type = c->brs ? " FB " : " FD ";
        l = *code;
      }
    }
    // A remote frame asks for data and carries none: its own type, the
    // length it asks for, no bytes.
    const bool remote = c->remote && !c->fd;
    if (remote) type = " RR ";
    return join({time, type, right(std::to_string(c->bus + 1), 5),
                 right(hex(c->id, c->extended ? 8 : 4), 10), right(direction(c->tx), 5),
                 right(std::to_string(l), 10) + "   ", remote ? std::string() : hex_bytes_text(c->data)},
                ' ');
  }
  if (const auto* e = std::get_if<CanErrorRow>(&row.row)) {
    if (raw) {
      // For code 5 the kind is 7, so c is 0x87 and the extended code is 0x87 * 64 + 0x20 = 0x21E0.
      const std::uint8_t c = static_cast<std::uint8_t>(0x80 + error_kind(e->code));
      return error_frame_text(time, e->bus, c, static_cast<std::uint16_t>(c * 64 + 0x20));
    }
    static constexpr std::uint8_t kType[] = {8, 1, 2, 4, 8, 8};
    static constexpr std::uint8_t kPosition[] = {0, 0, 0, 0, 8, 25};
    // The counter goes into the fourth byte for a received frame and the fifth for a sent one, the
    // other staying 0. Code 4 on reception with a counter of 3 gives "08 01 08 03 00".
    const std::uint8_t bytes[5] = {
        e->code < 6 ? kType[e->code] : std::uint8_t{8},
        static_cast<std::uint8_t>(e->tx ? 0 : 1),
        e->code < 6 ? kPosition[e->code] : std::uint8_t{0},
        static_cast<std::uint8_t>(e->tx ? 0 : e->counter),
        static_cast<std::uint8_t>(e->tx ? e->counter : 0),
    };
    return join({time, " ER ", right(std::to_string(e->bus + 1), 5), right("-", 10),
                 right(direction(e->tx), 5), right("5", 10) + "   ", hex_bytes_text(bytes)},
                ' ');
  }
  if (const auto* t = std::get_if<TriggerEventRow>(&row.row)) {
    if (raw) return {};
    return join({time, " EV ", right("-", 5), cat("Trigger ", t->name, " = ", std::to_string(t->value))},
                ' ');
  }
  // LIN frames and signal values have no line in this form.
  return {};
}

// asc_row_text edits these columns by index: the first three are time, bus and identifier, and the
// direction stands at index 3. Inserting or reordering columns here means changing the error cases
// there.
std::vector<std::string> lin_row_columns(const TraceRow& row, const LinFrameRow& lin) {
  return {right(fixed(row.time, 6), 20),
          right(cat("L", std::to_string(lin.bus + 1)), 10),
          right(hex(lin.id, 2), 10),
          right(direction(lin.tx), 5),
          right(cat(" ", right(hex(lin.length), 6)), 14),
          hex_bytes_text(lin.data),
          " checksum = 0"};
}

std::string asc_row_text(const TraceRow& row, bool raw) {
  if (row.hidden) return {};
  const std::string time = right(fixed(row.time, 6), 20);

  if (const auto* c = std::get_if<CanFrameRow>(&row.row)) {
    std::string bus, length;
    std::string tail;
    if (!c->fd) {
      bus = right(std::to_string(c->bus + 1), 10);
      // "r" marks a remote frame: the length it asks for and no data bytes.
      length = right(cat(c->remote ? "r " : "d ", right(hex(c->length), 6)), 14);
    } else {
      bus = right(cat("CANFD ", std::to_string(c->bus + 1)), 10);
      const auto code = fd_dlc_code(c->length);
      if (!raw) {
        // Length 12 has code 9 and is written as "9", length 64 as "F"; a length without a code is
        // written as "F" too. The byte count follows in decimal.
        const char d = code ? kHex[*code & 0xF] : 'F';
        length = right(cat(c->brs ? "1" : "0", " 0 ", std::string(1, d), " ", std::to_string(c->length)), 14);
        // Without data bytes the line would end at its length; readers
        // expect the fields that follow the data (duration, bit count,
        // flags, CRC, bit timings), so a frame without data says them.
        if (c->length == 0) tail = cat(" 0 0 ", c->brs ? "3000" : "1000", " 0 0 0 0 0");
      } else {
        // The raw form writes the code in decimal and the byte count in hex, with 65535 standing
        // for a length that has no code.
        const std::string cc = code ? std::to_string(*code) : "65535";
        length = right(cat("1 0 d ", right(cat(cc, " ", right(hex(c->length), 3)), 6)), 14);
      }
    }
    // The space after a standard identifier takes the place of the "x", so the digits of both
    // kinds line up.
    const std::string id = right(cat(hex(c->id, 8), c->extended ? "x" : " "), 10);
    // CAN FD lines name the direction before the identifier (CANFD <bus>
    // <dir> <id> ...); readers of the format rely on that order.
    if (c->fd) {
      return join({time, bus, right(direction(c->tx), 5), id, length, hex_bytes_text(c->data)}, ' ') + tail;
    }
    return join({time, bus, id, right(direction(c->tx), 5), length,
                 c->remote ? std::string() : hex_bytes_text(c->data)},
                ' ');
  }
  if (const auto* e = std::get_if<CanErrorRow>(&row.row)) {
    // Received errors, and every error in raw mode, start from 0x80 and add 0x20 to the extended
    // code; sent ones start from 0xC0 without it. A sent error with code 2 has kind 1, which gives
    // 0xC1 and 0x3040.
    const bool r = raw || !e->tx;
    const std::uint8_t c = static_cast<std::uint8_t>((r ? 0x80 : 0xC0) + error_kind(e->code));
    const auto ext = static_cast<std::uint16_t>(r ? c * 64 + 0x20 : c * 64);
    return error_frame_text(time, e->bus, c, ext);
  }
  if (const auto* l = std::get_if<LinFrameRow>(&row.row)) {
    // Tested before the error flags, so a frame without a response gives no line even when one of
    // them is set.
    if (l->no_response) return {};
    std::vector<std::string> cols = lin_row_columns(row, *l);
    // A checksum error comes before a transmit error when both are set. It keeps all columns and
    // puts its mark ahead of the direction, while a transmit error ends the line after its mark.
    if (l->checksum_error) {
      cols.insert(cols.begin() + 3, right("CSErr", 15));
      return join(cols, ' ');
    }
    if (l->transmit_error) {
      return join({cols[0], cols[1], cols[2], right("TransmErr", 15)}, ' ');
    }
    return join(cols, ' ');
  }
  // Signal values and triggers have no line in this form.
  return {};
}

// Only a CAN error row in raw mode gives the error result; a hidden row is answered first, with an
// empty string. LIN frames, signal values and triggers also give an empty string.
std::expected<std::string, CanErrorInCst> cst_row_text(const TraceRow& row, bool raw) {
  if (row.hidden) return std::string();
  if (const auto* c = std::get_if<CanFrameRow>(&row.row)) {
    // The bus is written as stored, counted from 0, and the length is the byte count for CAN FD
    // frames as well. A standard identifier has at least three digits here: 0x12 becomes "0x012".
    return join({fixed(row.time, 6), cat("CAN ", std::to_string(c->bus)),
                 cat("0x", hex(c->id, c->extended ? 8 : 3)), c->tx ? "Tx" : "Rx",
                 std::to_string(c->length), hex_bytes_text(c->data)},
                ',');
  }
  if (const auto* e = std::get_if<CanErrorRow>(&row.row)) {
    if (raw) return std::unexpected(CanErrorInCst{});
    static constexpr std::string_view kNames[] = {"Other",     "Bit Error", "Form Error",
                                                  "Bit Stuffing Error", "CRC Error",
                                                  "Acknowledgment Error"};
    std::string text = cat(e->code < 6 ? kNames[e->code] : "Unknown", ", Code: ",
                           std::to_string(e->code), ", Count: ", std::to_string(e->counter));
    // Commas separate the fields of this form, so those inside the text become semicolons and it
    // stays one field: "Bit Error, Code: 1, Count: 5" turns into "Bit Error; Code: 1; Count: 5".
    for (std::size_t pos = 0; (pos = text.find(", ", pos)) != std::string::npos; pos += 2) {
      text[pos] = ';';
    }
    // An error has no identifier and no data length, so an empty field and "0" hold their places,
    // and the text stands where a frame has its data bytes.
    return join({fixed(row.time, 6), cat("CAN ", std::to_string(e->bus)), "", e->tx ? "Tx" : "Rx",
                 "0", text},
                ',');
  }
  return std::string();
}

}  // namespace zvd::trace
