#pragma once
// Builder of JTD recordings as raw bytes, laid out as the earlier logger
// writes them: a header with the title at offset 63 and the channel
// descriptors (a 0x0A 0x05 descriptor record followed by a 0x0A 0x07 name
// record), the DAQ list, broadcast and event tables, an optional pre-trigger
// block, the 512-byte data-block configuration and the data sectors of 36
// records of 14 bytes. All integers big-endian.
//
// Tests override single fields (lengths, version, date bytes) or append raw
// bytes to build damaged files.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

struct JtdDescriptor {
  std::uint16_t channel_id = 0;
  std::uint8_t sub_index = 0;
  std::string name;
  std::string unit;
  float factor = 1.0F;
  float offset = 0.0F;
  // Bytes between the end of the descriptor record (11 bytes) and the name
  // record; more than 53 puts the name record over 64 bytes away.
  std::size_t gap = 1;
};

struct JtdDaq {
  std::uint16_t channel_id = 0;
  std::uint16_t message_key = 0;  // message id | part index
  std::uint8_t byte_offset = 0;
  std::uint8_t value_type = 0;
  bool big_endian = false;
  std::uint8_t byte_count = 0;
};

struct JtdRec {
  std::uint16_t key = 0;
  std::uint32_t time = 0;
  std::array<std::uint8_t, 8> data{};
};

class JtdBuilder {
 public:
  using Bytes = std::vector<std::uint8_t>;

  JtdBuilder& title(std::string_view t) {
    title_ = std::string(t);
    return *this;
  }
  // The length marker 0x0B (a 32-bit header length) instead of 0x0A.
  JtdBuilder& long_header_length() {
    long_length_ = true;
    return *this;
  }
  JtdBuilder& descriptor(JtdDescriptor d) {
    header_items_.push_back(encode_descriptor(d));
    return *this;
  }
  // The GPS protocol text followed by the descriptors of its channels.
  JtdBuilder& gps_protocol(const std::vector<JtdDescriptor>& channels) {
    const std::string_view text = "GPS and Accelerometer Protocol";
    Bytes item(text.begin(), text.end());
    item.push_back(0);
    for (const auto& d : channels) {
      const Bytes one = encode_descriptor(d);
      item.insert(item.end(), one.begin(), one.end());
    }
    header_items_.push_back(std::move(item));
    return *this;
  }
  JtdBuilder& header_bytes(Bytes raw) {
    header_items_.push_back(std::move(raw));
    return *this;
  }
  // Zero bytes at the end of the header (room after the last descriptor).
  JtdBuilder& header_padding(std::size_t n) {
    header_padding_ = n;
    return *this;
  }

  JtdBuilder& daq(JtdDaq e) {
    daq_.push_back(e);
    return *this;
  }
  // The 4,096-byte form of the DAQ list, starting with `marker` (0x10, 0x11).
  JtdBuilder& fixed_daq_list(std::uint8_t marker = 0x10) {
    fixed_marker_ = marker;
    return *this;
  }
  // No DAQ list, tables, configuration or sectors: the file is the header.
  JtdBuilder& header_only() {
    header_only_ = true;
    return *this;
  }

  JtdBuilder& broadcast_table(std::uint16_t entries) {
    broadcast_.push_back(entries);
    return *this;
  }
  // An event table: `kind` 0 or 1 is a 512-byte table; otherwise `length`
  // gives its size.
  JtdBuilder& event_table(std::uint8_t kind = 0, std::uint16_t length = 0) {
    events_.push_back({kind, length});
    return *this;
  }
  JtdBuilder& pre_trigger(std::uint16_t length) {
    pre_trigger_ = length;
    return *this;
  }

  JtdBuilder& version(std::uint32_t v) {
    version_ = v;
    return *this;
  }
  JtdBuilder& start(int year, int month, int day, int hour, int minute, int second) {
    date_ = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(year - 2000),
             static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(hour)};
    return *this;
  }

  // Records of the data sectors, 36 to a sector; the free slots of the last
  // sector are filled with `filler` bytes (0xFF by default, whose records
  // carry the largest time stamp).
  JtdBuilder& record(std::uint16_t key, std::uint32_t time, std::array<std::uint8_t, 8> data) {
    records_.push_back({key, time, data});
    return *this;
  }
  JtdBuilder& filler(std::uint8_t b) {
    filler_ = b;
    return *this;
  }
  // A whole raw sector after the record sectors.
  JtdBuilder& raw_sector(std::uint8_t fill) {
    raw_sectors_.push_back(Bytes(512, fill));
    return *this;
  }
  JtdBuilder& raw_sector(Bytes sector) {
    sector.resize(512);
    raw_sectors_.push_back(std::move(sector));
    return *this;
  }
  // Bytes after the last sector (a partial sector).
  JtdBuilder& trailing(Bytes b) {
    trailing_ = std::move(b);
    return *this;
  }

  // One sector of up to 36 records; record 35 keeps its last data byte in
  // sector byte 511.
  static Bytes sector(const std::vector<JtdRec>& recs, std::uint8_t filler = 0xFF) {
    Bytes s(512, filler);
    for (std::size_t i = 0; i < recs.size() && i < 36; ++i) {
      std::uint8_t* at = s.data() + i * 14;
      at[0] = static_cast<std::uint8_t>(recs[i].key >> 8);
      at[1] = static_cast<std::uint8_t>(recs[i].key);
      for (int k = 0; k < 4; ++k) at[2 + k] = static_cast<std::uint8_t>(recs[i].time >> (24 - 8 * k));
      std::copy(recs[i].data.begin(), recs[i].data.end(), at + 6);
      if (i == 35) s[511] = recs[i].data[7];
    }
    return s;
  }

  // The header length the built file will have.
  std::size_t header_length() const { return header().size(); }

  Bytes build() const {
    Bytes out = header();
    if (header_only_) return out;
    const std::size_t h = out.size();
    if (fixed_marker_) {
      Bytes list(4096, 0);
      list[0] = *fixed_marker_;
      for (std::size_t i = 0; i < daq_.size() && i < 240; ++i) put_daq(list, 1 + i * 17, daq_[i]);
      out.insert(out.end(), list.begin(), list.end());
    } else {
      const std::size_t l = daq_.size() * 17;
      // 3 + L bytes from H; the entries start at H + 4, so the unread last
      // byte of the last entry is the first byte after the list.
      Bytes list(4 + l, 0);
      list[0] = 0x01;
      list[1] = static_cast<std::uint8_t>(l >> 8);
      list[2] = static_cast<std::uint8_t>(l);
      for (std::size_t i = 0; i < daq_.size(); ++i) put_daq(list, 4 + i * 17, daq_[i]);
      list.resize(3 + l);
      out.insert(out.end(), list.begin(), list.end());
    }
    (void)h;
    for (const std::uint16_t n : broadcast_) {
      Bytes t(7 + 10 * std::size_t{n}, 0);
      t[0] = 0x08;
      t[4] = static_cast<std::uint8_t>(n >> 8);
      t[5] = static_cast<std::uint8_t>(n);
      out.insert(out.end(), t.begin(), t.end());
    }
    pad_to_sector(out);
    for (const auto& [kind, length] : events_) {
      Bytes t(kind <= 1 ? 512 : std::max<std::size_t>(length, 4), 0);
      t[0] = 0x33;
      t[1] = kind;
      t[2] = static_cast<std::uint8_t>(length >> 8);
      t[3] = static_cast<std::uint8_t>(length);
      out.insert(out.end(), t.begin(), t.end());
    }
    if (pre_trigger_) {
      Bytes t(std::max<std::size_t>(*pre_trigger_, 6), 0);
      t[0] = 0x55;
      t[2] = static_cast<std::uint8_t>(*pre_trigger_ >> 8);
      t[3] = static_cast<std::uint8_t>(*pre_trigger_);
      t[5] = 0x66;
      out.insert(out.end(), t.begin(), t.end());
      out.resize(out.size() - t.size() + *pre_trigger_);
    }
    const std::size_t p = out.size();
    Bytes config(512, 0);
    config[496] = static_cast<std::uint8_t>(version_ >> 16);
    config[497] = static_cast<std::uint8_t>(version_ >> 8);
    config[498] = static_cast<std::uint8_t>(version_);
    std::copy(date_.begin(), date_.end(), config.begin() + 505);
    out.insert(out.end(), config.begin(), config.end());
    // Data sectors start at the sector after the one the configuration
    // starts in (a configuration off the sector grid overlaps them: keep
    // such files without records).
    out.resize(std::max(out.size(), (p / 512 + 1) * 512), 0);
    for (std::size_t i = 0; i < records_.size(); i += 36) {
      const std::vector<JtdRec> chunk(records_.begin() + static_cast<std::ptrdiff_t>(i),
                                      records_.begin() + static_cast<std::ptrdiff_t>(std::min(i + 36, records_.size())));
      const Bytes s = sector(chunk, filler_);
      out.insert(out.end(), s.begin(), s.end());
    }
    for (const Bytes& s : raw_sectors_) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
  }

 private:
  static void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  }
  static void put_f32(Bytes& b, float f) {
    const auto v = std::bit_cast<std::uint32_t>(f);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
  }
  static void short_text(Bytes& b, std::string_view s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  static void put_daq(Bytes& b, std::size_t at, const JtdDaq& e) {
    put16(b, at, e.channel_id);
    put16(b, at + 2, e.message_key);
    b[at + 4] = e.byte_offset;
    b[at + 5] = e.value_type;
    b[at + 9] = e.big_endian ? 1 : 0;
    b[at + 10] = e.byte_count;
  }
  static void pad_to_sector(Bytes& b) { b.resize((b.size() + 511) / 512 * 512, 0); }

  static Bytes encode_descriptor(const JtdDescriptor& d) {
    Bytes b(11, 0);
    b[0] = 0x0A;
    b[1] = 0x05;
    put16(b, 2, d.channel_id);
    b[10] = d.sub_index;
    b.insert(b.end(), d.gap, 0);
    b.push_back(0x0A);
    b.push_back(0x07);
    short_text(b, d.name);
    short_text(b, d.unit);
    short_text(b, "");
    put_f32(b, d.factor);
    put_f32(b, d.offset);
    // The logger leaves at least 24 bytes from the factor to the header end.
    b.insert(b.end(), 16, 0);
    return b;
  }

  Bytes header() const {
    Bytes b(95, 0);
    b[0] = long_length_ ? 0x0B : 0x0A;
    for (std::size_t i = 0; i < title_.size() && i < 32; ++i) b[63 + i] = static_cast<std::uint8_t>(title_[i]);
    for (const Bytes& item : header_items_) b.insert(b.end(), item.begin(), item.end());
    b.insert(b.end(), header_padding_, 0);
    const std::size_t h = b.size();
    if (long_length_) {
      for (int k = 0; k < 4; ++k) b[1 + k] = static_cast<std::uint8_t>(h >> (24 - 8 * k));
    } else {
      b[1] = static_cast<std::uint8_t>(h >> 8);
      b[2] = static_cast<std::uint8_t>(h);
    }
    return b;
  }

  std::string title_;
  bool long_length_ = false;
  std::vector<Bytes> header_items_;
  std::size_t header_padding_ = 0;
  std::vector<JtdDaq> daq_;
  std::optional<std::uint8_t> fixed_marker_;
  bool header_only_ = false;
  std::vector<std::uint16_t> broadcast_;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> events_;
  std::optional<std::uint16_t> pre_trigger_;
  std::uint32_t version_ = 0x300;
  std::array<std::uint8_t, 6> date_{5, 3, 21, 9, 7, 14};  // 2021-03-05 14:07:09
  std::vector<JtdRec> records_;
  std::uint8_t filler_ = 0xFF;
  std::vector<Bytes> raw_sectors_;
  Bytes trailing_;
};

}  // namespace testkit
