/*
 * Parses a whole file held in one string. The File constructor checks the signature, fills the
 * header and follows the list of data groups; read_dg turns each into Group entries, first the
 * channels, then the records. Blocks are named by their byte offset, with 0 for no block, and the
 * small private helpers turn an offset into a link, a payload position or a text. Failed checks
 * throw, so a File that exists has been read to its end.
 */
#pragma once
// Reads back the groups of an uncompressed MF4 file for the export tests:
// the header's start time, group names, record ids and sizes, channels with
// their units and conversions, and the records of every group; a file with
// a block no link reaches is refused. Written from the MDF 4.1 block
// layout.

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/mf4_reach.hpp"

namespace mf4_read {

struct Channel {
  std::string name;
  std::uint8_t type = 0;
  std::uint8_t data_type = 0;
  std::uint32_t byte_offset = 0;
  std::uint32_t bit_count = 0;
  std::string unit;             // the channel's unit text, empty when it has none
  std::uint8_t cc_type = 0xFF;  // none
  std::vector<double> cc_values;
};

struct Group {
  std::string name;
  std::uint64_t record_id = 0;
  // As the file states it; nothing here compares it with records.size().
  std::uint64_t cycles = 0;
  // Size of one record without its id, the step read_dg takes through the data.
  std::uint32_t data_bytes = 0;
  std::uint8_t record_id_size = 0;
  std::vector<Channel> channels;
  std::vector<std::vector<std::uint8_t>> records;
};

struct Header {
  std::uint64_t start_ns = 0;
  std::int16_t tz_offset_min = 0;
  std::int16_t dst_offset_min = 0;
  std::uint8_t time_flags = 0;
};

class File {
 public:
  explicit File(std::string bytes) : d_(std::move(bytes)) {
    if (d_.compare(0, 8, "MDF     ") != 0) throw std::runtime_error("not an MDF file");
    // Every file the exports write holds only blocks its header reaches.
    if (auto stray = testkit::mf4::stray_blocks(d_); !stray.empty()) throw std::runtime_error(stray.front());
    // The identification block fills the first 64 bytes, so the header block starts right after
    // it.
    const std::uint64_t hd = 64;
    header.start_ns = at<std::uint64_t>(body(hd));
    header.tz_offset_min = at<std::int16_t>(body(hd) + 8);
    header.dst_offset_min = at<std::int16_t>(body(hd) + 10);
    header.time_flags = at<std::uint8_t>(body(hd) + 12);
    for (std::uint64_t dg = link(hd, 0); dg != 0; dg = link(dg, 0)) read_dg(dg);
  }
  Header header;
  std::map<std::string, Group> groups;

  const Group& group(const std::string& name) const {
    auto it = groups.find(name);
    if (it == groups.end()) throw std::runtime_error("no group " + name);
    return it->second;
  }

 private:
  template <class T>
  T at(std::uint64_t pos) const {
    if (pos + sizeof(T) > d_.size()) throw std::runtime_error("read past the end");
    T v;
    std::memcpy(&v, d_.data() + pos, sizeof(T));
    return v;
  }
  std::string id(std::uint64_t b) const { return d_.substr(b, 4); }
  std::uint64_t links(std::uint64_t b) const { return at<std::uint64_t>(b + 16); }
  std::uint64_t link(std::uint64_t b, std::uint64_t i) const {
    // A link past the block's own count reads as 0, so callers can ask for optional links without
    // checking first.
    if (i >= links(b)) return 0;
    return at<std::uint64_t>(b + 24 + 8 * i);
  }
  // The payload follows the 24-byte header and the links: a block at 64 with 6 links has its body
  // at 64 + 24 + 48 = 136.
  std::uint64_t body(std::uint64_t b) const { return b + 24 + 8 * links(b); }
  std::uint64_t length(std::uint64_t b) const { return at<std::uint64_t>(b + 8); }
  std::string text(std::uint64_t b) const {
    if (b == 0) return {};
    const auto start = body(b);
    return std::string(d_.c_str() + start);
  }

  void data_bytes(std::uint64_t b, std::string& out) const {
    if (b == 0) return;
    const std::string kind = id(b);
    if (kind == "##DT") {
      // The length counts the 24-byte header too: 1024 means 1000 bytes of records.
      out.append(d_, body(b), length(b) - 24);
    } else if (kind == "##DL") {
      for (std::uint64_t dl = b; dl != 0; dl = link(dl, 0)) {
        // Link 0 is the next list block, so the data links start at 1; their order is the order of
        // the records.
        for (std::uint64_t i = 1; i < links(dl); ++i) data_bytes(link(dl, i), out);
      }
    } else if (kind == "##HL") {
      data_bytes(link(b, 0), out);
    } else {
      throw std::runtime_error("unexpected data block " + kind);
    }
  }

  void read_channels(std::uint64_t cn, std::vector<Channel>& out) const {
    for (; cn != 0; cn = link(cn, 0)) {
      Channel c;
      c.name = text(link(cn, 2));
      const auto p = body(cn);
      c.type = at<std::uint8_t>(p);
      c.data_type = at<std::uint8_t>(p + 2);
      c.byte_offset = at<std::uint32_t>(p + 4);
      c.bit_count = at<std::uint32_t>(p + 8);
      c.unit = text(link(cn, 6));
      if (const auto cc = link(cn, 4)) {
        const auto q = body(cc);
        c.cc_type = at<std::uint8_t>(q);
        const auto n = at<std::uint16_t>(q + 6);
        for (std::uint16_t i = 0; i < n; ++i) c.cc_values.push_back(at<double>(q + 24 + 8 * i));
      }
      out.push_back(c);
      // Link 1 leads to nested channels, which land in the same flat list right after their
      // parent.
      read_channels(link(cn, 1), out);
    }
  }

  void read_dg(std::uint64_t dg) {
    const std::uint8_t rid_size = at<std::uint8_t>(body(dg));
    std::map<std::uint64_t, Group*> by_id;
    for (std::uint64_t cg = link(dg, 1); cg != 0; cg = link(cg, 0)) {
      Group g;
      g.name = text(link(cg, 2));
      const auto p = body(cg);
      g.record_id = at<std::uint64_t>(p);
      g.cycles = at<std::uint64_t>(p + 8);
      g.data_bytes = at<std::uint32_t>(p + 24);
      g.record_id_size = rid_size;
      read_channels(link(cg, 1), g.channels);
      // Names must be unique across all data groups, since the map is the only way to find a
      // group.
      auto [it, fresh] = groups.emplace(g.name, g);
      if (!fresh) throw std::runtime_error("group twice: " + g.name);
      // Map nodes stay put when more groups are inserted, so this pointer remains valid.
      by_id[g.record_id] = &it->second;
    }
    std::string data;
    data_bytes(link(dg, 2), data);
    std::size_t pos = 0;
    while (pos < data.size()) {
      // Without record ids every record goes to the group with the lowest id.
      std::uint64_t rid = by_id.begin()->first;
      if (rid_size) {
        // Cleared first because the copy may fill fewer than 8 bytes: a one-byte id 05 must give
        // 5.
        rid = 0;
        std::memcpy(&rid, data.data() + pos, rid_size);
        pos += rid_size;
      }
      // An id that no group in this data group declared throws here.
      Group* g = by_id.at(rid);
      if (pos + g->data_bytes > data.size()) throw std::runtime_error("record cut short in " + g->name);
      g->records.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                              data.begin() + static_cast<std::ptrdiff_t>(pos + g->data_bytes));
      pos += g->data_bytes;
    }
  }

  std::string d_;
};

// The caller keeps at + 8 within the record; the copy also works at unaligned offsets.
inline std::uint64_t u64_at(const std::vector<std::uint8_t>& r, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, r.data() + at, 8);
  return v;
}
inline double f64_at(const std::vector<std::uint8_t>& r, std::size_t at) {
  double v = 0;
  std::memcpy(&v, r.data() + at, 8);
  return v;
}

}  // namespace mf4_read
