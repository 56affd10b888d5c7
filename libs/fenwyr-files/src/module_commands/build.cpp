// The frames of a module's sessions: UDS configuration requests, polls and
// the periodic set-up (ISO 14229-1 over ISO 15765-2), XCP and CCP short
// uploads, and the XCP (CAN transport) and CCP 2.1 connection and DAQ
// set-up. The builder trusts validate_module and reports nothing.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fenwyr_files/module_commands.hpp"

namespace fenwyr_files::module_commands {

using xml_net::ModuleConfigItem;
using xml_net::ModuleDaqList;
using xml_net::ModuleDaqType;
using xml_net::ModuleService;
using xml_net::ModuleXcpSettings;

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- Rows ------------------------------------------------------------------

OutputMessage base_row() {
  OutputMessage r;
  r.period = 100;
  r.timeout = 1000;
  r.byte_count = 8;
  return r;
}

std::array<bool, 4> bus_flags(std::uint8_t can_bus) {
  std::array<bool, 4> can{};
  can[can_bus <= 3 ? can_bus : 0] = true;
  return can;
}

std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

std::uint8_t standard_or_extended(std::uint32_t identifier) { return identifier > 0x7FF ? 1 : 0; }

// --- Byte layouts ------------------------------------------------------------

void put_word(Bytes& b, std::uint32_t v, ModuleByteOrder order) {
  const std::uint8_t lo = v & 0xFF;
  const std::uint8_t hi = (v >> 8) & 0xFF;
  if (order == ModuleByteOrder::Motorola) {
    b.insert(b.end(), {hi, lo});
  } else {
    b.insert(b.end(), {lo, hi});
  }
}

void put_dword(Bytes& b, std::uint32_t v, ModuleByteOrder order) {
  for (int i = 0; i < 4; ++i) {
    const int shift = order == ModuleByteOrder::Motorola ? (3 - i) * 8 : i * 8;
    b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// The low `n` bytes of the value, most significant first; places beyond its
// 64 bits are 00.
void put_big_endian(Bytes& b, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t shift = (n - 1 - i) * 8;
    b.push_back(shift < 64 ? static_cast<std::uint8_t>(v >> shift) : 0);
  }
}

Bytes padded(Bytes b) {
  if (b.size() < 8) b.resize(8, 0);
  return b;
}

}  // namespace

std::vector<Bytes> iso_tp_frames(std::span<const std::uint8_t> request) {
  std::vector<Bytes> frames;
  if (request.size() <= 7) {
    Bytes f{static_cast<std::uint8_t>(request.size())};
    f.insert(f.end(), request.begin(), request.end());
    frames.push_back(padded(std::move(f)));
    return frames;
  }
  const std::size_t length = request.size();
  Bytes first{static_cast<std::uint8_t>(0x10 | ((length >> 8) & 0x0F)), static_cast<std::uint8_t>(length & 0xFF)};
  first.insert(first.end(), request.begin(), request.begin() + 6);
  frames.push_back(std::move(first));
  std::uint8_t sequence = 1;
  for (std::size_t at = 6; at < length; at += 7) {
    Bytes f{static_cast<std::uint8_t>(0x20 | sequence)};
    const std::size_t take = std::min<std::size_t>(7, length - at);
    f.insert(f.end(), request.begin() + at, request.begin() + at + take);
    frames.push_back(padded(std::move(f)));
    sequence = (sequence + 1) & 0x0F;
  }
  return frames;
}

namespace {

// --- UDS ---------------------------------------------------------------------

// The kept items, the first of each key, sorted by ORDER (stable).
template <class T, class Key>
std::vector<const T*> first_of_each_by_order(const std::vector<T>& all, auto keep, Key key) {
  std::vector<const T*> out;
  std::set<decltype(key(std::declval<const T&>()))> seen;
  for (const T& item : all) {
    if (keep(item) && seen.insert(key(item)).second) out.push_back(&item);
  }
  std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->order < b->order; });
  return out;
}

std::uint8_t format_byte(const ModuleXml& m) {
  return static_cast<std::uint8_t>((m.address_size & 0x0F) | ((m.data_size & 0x0F) << 4));
}

void uds_configuration(const ModuleXml& m, ModuleCommands& out) {
  std::vector<const ModuleConfigItem*> items;
  for (const ModuleConfigItem& c : m.config_item_list) items.push_back(&c);
  std::stable_sort(items.begin(), items.end(), [](const auto* a, const auto* b) { return a->order < b->order; });
  for (const ModuleConfigItem* c : items) {
    OutputMessage r = base_row();
    r.data = c->data;
    r.identifier = c->tx_ident;
    r.rx_identifier = c->rx_ident;
    r.delay = low32(c->delay);
    r.attempts = 5;
    r.type_code = standard_or_extended(c->tx_ident);
    out.single.push_back(std::move(r));
  }
}

void uds_polls(const ModuleXml& m, ModuleCommands& out) {
  const auto items = first_of_each_by_order(
      m.polling_item_list,
      [](const ModulePollingItem& p) {
        return p.service == ModuleService::UDS && (p.signal.uds_service_id == 0x22 || p.signal.uds_service_id == 0x23);
      },
      [](const ModulePollingItem& p) {
        return std::tuple(p.signal.uds_service_id, p.tx_ident, p.signal.service_ident);
      });
  const ModulePollingItem* previous = nullptr;
  for (const ModulePollingItem* p : items) {
    OutputMessage r = base_row();
    r.identifier = p->tx_ident;
    r.rx_identifier = p->rx_ident;
    r.delay = low32(p->delay);
    r.chain = true;
    r.protocol = 1;
    r.type_code = standard_or_extended(p->tx_ident);
    r.can = bus_flags(m.can_bus);
    r.linked = previous != nullptr && previous->tx_ident == p->tx_ident;
    previous = p;
    const std::uint32_t id = p->signal.service_ident;
    if (p->signal.uds_service_id == 0x22) {
      r.data = {0x03, 0x22, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 0};
      out.repeat.push_back(std::move(r));
      continue;
    }
    Bytes request{0x23, format_byte(m)};
    put_big_endian(request, id, m.address_size);
    put_big_endian(request, p->signal.bit_count / 8u, m.data_size);
    const auto frames = iso_tp_frames(request);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      OutputMessage f = r;
      f.data = frames[i];
      if (i > 0) {
        f.linked = true;
        f.delay = std::max<std::uint32_t>(f.delay, 25);
      }
      out.repeat.push_back(std::move(f));
    }
  }
}

void uds_periodic(const ModuleXml& m, ModuleCommands& out) {
  const auto items = first_of_each_by_order(
      m.polling_item_list,
      [](const ModulePollingItem& p) { return p.service == ModuleService::UDS && p.signal.uds_service_id == 0x2A; },
      [](const ModulePollingItem& p) { return p.signal.service_ident; });
  if (items.empty()) return;
  auto row = [&](Bytes data, std::uint32_t delay) {
    OutputMessage r = base_row();
    r.data = std::move(data);
    r.identifier = m.tester_ident;
    r.rx_identifier = m.module_ident;
    r.delay = delay;
    r.linked = true;
    r.type_code = standard_or_extended(m.tester_ident);
    return r;
  };
  std::uint32_t ident = m.dynamic_signal;
  std::uint32_t count = 0;
  bool first = true;
  for (const ModulePollingItem* p : items) {
    const std::uint32_t b = p->signal.bit_count / 8u;
    count += b;
    bool grew = false;
    if (count > 7) {
      ++ident;
      count = b;
      grew = true;
    }
    if (first) out.single.push_back(row({0x02, 0x2A, 0x04, 0, 0, 0, 0, 0}, 10));
    const auto hi = static_cast<std::uint8_t>(ident >> 8);
    const auto lo = static_cast<std::uint8_t>(ident);
    if (first || grew) out.single.push_back(row({0x04, 0x2C, 0x03, hi, lo, 0, 0, 0}, 10));
    first = false;
    Bytes define{0x2C, 0x02, hi, lo, format_byte(m)};
    put_big_endian(define, p->signal.service_ident, m.address_size);
    put_big_endian(define, b, m.data_size);
    const auto frames = iso_tp_frames(define);
    for (std::size_t i = 0; i < frames.size(); ++i) out.single.push_back(row(frames[i], i == 0 ? 10 : 25));
  }
  for (std::uint32_t id = m.dynamic_signal;; ++id) {
    out.single.push_back(row({0x03, 0x2A, 0x02, static_cast<std::uint8_t>(id), 0, 0, 0, 0}, 10));
    if (id == ident) break;
  }
  out.repeat.push_back(row({0x02, 0x3E, 0x00, 0, 0, 0, 0, 0}, 500));
}

// --- XCP and CCP ---------------------------------------------------------------

bool is_daq_item(const ModulePollingItem& p, ModuleService service) {
  return p.service == service && !p.short_upload;
}

void short_uploads(const ModuleXml& m, ModuleService service, ModuleCommands& out) {
  const ModuleXcpSettings& x = m.config_ccpxcp;
  const auto items = first_of_each_by_order(
      m.polling_item_list, [&](const ModulePollingItem& p) { return p.service == service && p.short_upload; },
      [](const ModulePollingItem& p) { return p.signal.service_ident; });
  for (const ModulePollingItem* p : items) {
    OutputMessage r = base_row();
    const std::string name = p->signal.name.value_or("");
    if (service == ModuleService::XCP) {
      r.name = "SHORT_UPLOAD " + name;
      const auto bytes = short_upload_request(*p, x.byte_order);
      r.data.assign(bytes.begin(), bytes.end());
    } else {
      r.name = "SHORT_UP " + name;
      r.data = {0x0F, 0x00, static_cast<std::uint8_t>((p->signal.bit_count + 7u) / 8u), 0x00};
      put_dword(r.data, p->signal.service_ident, x.byte_order);
    }
    r.identifier = x.cro;
    r.rx_identifier = x.dto;
    r.delay = p->delay < 1 ? 1u : static_cast<std::uint32_t>(std::min<std::int64_t>(p->delay, UINT32_MAX));
    r.protocol = 2;
    r.type_code = static_cast<std::uint8_t>((x.is_canfd ? 2 : 0) + (x.is_extended ? 1 : 0));
    r.brs = x.is_canfd;
    r.can = bus_flags(m.can_bus);
    out.repeat.push_back(std::move(r));
  }
}

// A set-up row of the single list.
struct SetupRows {
  const ModuleXml& m;
  bool xcp;
  std::vector<OutputMessage>& out;

  void add(Bytes data, std::uint32_t delay, std::string name = {}) {
    const ModuleXcpSettings& x = m.config_ccpxcp;
    OutputMessage r = base_row();
    r.name = std::move(name);
    r.data = padded(std::move(data));
    r.identifier = x.cro;
    r.rx_identifier = x.dto;
    r.delay = delay;
    r.linked = true;
    r.protocol = 2;
    r.type_code = static_cast<std::uint8_t>((xcp && x.is_canfd ? 2 : 0) + (x.is_extended ? 1 : 0));
    r.brs = xcp && x.is_canfd;
    out.push_back(std::move(r));
  }
};

// The DAQ items of one list sorted by (MODE, START_BIT), list order among
// equals.
std::vector<const ModulePollingItem*> list_items(std::span<const ModulePollingItem> items, ModuleService service,
                                                 std::uint8_t list) {
  std::vector<const ModulePollingItem*> out;
  for (const ModulePollingItem& p : items) {
    if (is_daq_item(p, service) && p.signal.uds_service_id == list) out.push_back(&p);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) {
    if (a->signal.mode != b->signal.mode) return a->signal.mode < b->signal.mode;
    return a->signal.start_bit < b->signal.start_bit;
  });
  return out;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

void xcp_setup(const ModuleXml& m, ModuleCommands& out) {
  const ModuleXcpSettings& x = m.config_ccpxcp;
  const ModuleByteOrder bo = x.byte_order;
  SetupRows rows{m, true, out.single};
  rows.add({0xFF}, 1);
  rows.add({0xFD}, 1);
  if (x.use_seed_key) {
    const std::pair<std::uint8_t, const std::string*> resources[] = {
        {0x01, &x.seedfile_cal}, {0x04, &x.seedfile_daq}, {0x08, &x.seedfile_stim}, {0x10, &x.seedfile_pgm}};
    for (const auto& [resource, file] : resources) {
      if (blank(*file)) continue;
      rows.add({0xF8, 0x00, resource}, 1, "GET_SEED " + *file);
      rows.add({0xF7}, 100, "SEND KEY");
    }
  }
  // The used lists in declaration order, the first entry of each number,
  // with the number they are set up as.
  struct Used {
    const ModuleDaqList* list;
    std::uint32_t number;
  };
  std::vector<Used> used;
  for (const ModuleDaqList& d : x.daq_list) {
    const bool named = std::any_of(m.polling_item_list.begin(), m.polling_item_list.end(), [&](const auto& p) {
      return is_daq_item(p, ModuleService::XCP) && p.signal.uds_service_id == d.daq_index;
    });
    const bool seen = std::any_of(used.begin(), used.end(), [&](const Used& u) { return u.list->daq_index == d.daq_index; });
    if (!named || seen) continue;
    const std::uint32_t number =
        x.daq_type == ModuleDaqType::Dynamic ? x.min_daq + static_cast<std::uint32_t>(used.size()) : d.daq_index;
    used.push_back({&d, number});
  }
  const bool dynamic = x.daq_type == ModuleDaqType::Dynamic;
  if (used.empty()) {
    if (dynamic) {
      rows.add({0xD6}, 1);
      Bytes alloc{0xD5, 0x00};
      put_word(alloc, 0, bo);
      rows.add(alloc, 1);
    }
  } else {
    if (dynamic) {
      rows.add({0xD6}, 1);
      Bytes alloc{0xD5, 0x00};
      put_word(alloc, static_cast<std::uint32_t>(used.size()), bo);
      rows.add(alloc, 1);
      for (const Used& u : used) {
        Bytes b{0xD4, 0x00};
        put_word(b, u.number, bo);
        b.push_back(static_cast<std::uint8_t>(
            odt_entries_by_pid(m.polling_item_list, u.list->daq_index, x.odt_entry_size).size()));
        rows.add(b, 1);
      }
      for (const Used& u : used) {
        const auto odts = odt_entries_by_pid(m.polling_item_list, u.list->daq_index, x.odt_entry_size);
        for (std::size_t i = 0; i < odts.size(); ++i) {
          Bytes b{0xD3, 0x00};
          put_word(b, u.number, bo);
          b.push_back(static_cast<std::uint8_t>(i));
          b.push_back(static_cast<std::uint8_t>(odts[i].entries));
          rows.add(b, 1);
        }
      }
    } else {
      for (const Used& u : used) {
        if (u.list->daq_index < x.min_daq) continue;
        Bytes b{0xE3, 0x00};
        put_word(b, u.number, bo);
        rows.add(b, 1);
      }
    }
    for (const Used& u : used) {
      const auto items = list_items(m.polling_item_list, ModuleService::XCP, u.list->daq_index);
      std::uint32_t odt = 0;
      for (std::size_t k = 0; k < items.size(); ++k) {
        const ModulePollingItem& p = *items[k];
        if (k == 0 || p.signal.mode != items[k - 1]->signal.mode) {
          if (k > 0) ++odt;
          Bytes b{0xE2, 0x00};
          put_word(b, u.number, bo);
          b.push_back(static_cast<std::uint8_t>(odt));
          rows.add(b, 1);
        }
        // Entries of at most ODT_ENTRY_SIZE bytes over consecutive addresses.
        const std::uint32_t span = daq_item_span(p);
        const std::uint32_t piece =
            x.odt_entry_size != 0 && x.odt_entry_size < span ? x.odt_entry_size : span;
        for (std::uint32_t at = 0; at < span; at += piece) {
          Bytes b{0xE1, 0xFF, static_cast<std::uint8_t>(std::min(piece, span - at)), 0x00};
          put_dword(b, p.signal.service_ident + at, bo);
          rows.add(b, 1);
        }
      }
    }
    for (const Used& u : used) {
      Bytes b{0xE0, static_cast<std::uint8_t>(x.timestamp != 0 ? 0x10 : 0x00)};
      put_word(b, u.number, bo);
      put_word(b, u.list->event_channel, bo);
      b.insert(b.end(), {0x01, 0x00});
      rows.add(b, 1);
    }
    for (const Used& u : used) {
      Bytes b{0xDE, 0x02};
      put_word(b, u.number, bo);
      rows.add(b, 1);
    }
  }
  rows.add({0xDD, 0x01}, 1);
}

void ccp_setup(const ModuleXml& m, ModuleCommands& out) {
  const ModuleXcpSettings& x = m.config_ccpxcp;
  const ModuleByteOrder bo = x.byte_order;
  SetupRows rows{m, false, out.single};
  std::uint8_t ctr = 0;
  // Every CCP command carries the next counter value in byte 1.
  auto command = [&](std::uint8_t code, Bytes rest, std::uint32_t delay, std::string name = {}) {
    Bytes b{code, ctr++};
    b.insert(b.end(), rest.begin(), rest.end());
    rows.add(std::move(b), delay, std::move(name));
  };
  // The station address is always least significant byte first.
  command(0x01, {static_cast<std::uint8_t>(x.station_address & 0xFF), static_cast<std::uint8_t>(x.station_address >> 8)},
          10, "Connect");
  command(0x17, {}, 10, "Exchange ID");
  if (x.use_seed_key) {
    const std::pair<std::uint8_t, const std::string*> resources[] = {
        {0x01, &x.seedfile_cal}, {0x02, &x.seedfile_daq}, {0x40, &x.seedfile_pgm}};
    for (const auto& [resource, file] : resources) {
      if (file->empty()) continue;
      command(0x12, {resource}, 10, "GET_SEED " + *file);
      command(0x13, {}, 100, "SEND KEY");
    }
  }
  const bool any_daq = std::any_of(m.polling_item_list.begin(), m.polling_item_list.end(),
                                   [](const auto& p) { return is_daq_item(p, ModuleService::CCP); });
  if (!any_daq) return;
  command(0x09, {0x00, 0x00}, 10);
  command(0x1B, {0x02, 0x01}, 10);
  command(0x0C, {0x00, 0x00}, 10);
  command(0x0D, {0x00, 0x00}, 10);
  command(0x0C, {0x00, 0x00}, 10);
  command(0x17, {0x00, 0x00}, 10);
  command(0x04, {0x04, 0x00}, 10);
  command(0x0C, {0x00, 0x00}, 10);
  for (const ModuleDaqList& d : x.daq_list) {
    Bytes b{d.daq_index, 0x00};
    put_dword(b, d.ident, bo);
    command(0x14, b, 10, "GET_DAQ_SIZE");
  }
  struct Handled {
    std::uint8_t number;
    std::uint8_t last_odt;
    std::uint8_t event;
  };
  std::vector<Handled> handled;
  const std::uint32_t payload = x.odt_size == 0 ? 7u : x.odt_size;
  for (const ModuleDaqList& d : x.daq_list) {
    const bool done = std::any_of(handled.begin(), handled.end(), [&](const Handled& h) { return h.number == d.daq_index; });
    const auto items = list_items(m.polling_item_list, ModuleService::CCP, d.daq_index);
    if (done || items.empty()) continue;
    // Each MODE is one ODT (its PID, as the checks and the decoder take it);
    // an item that would overflow the payload still opens a fresh ODT.
    std::uint32_t odt = 0;
    std::uint32_t element = 0;
    std::uint32_t filled = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const ModulePollingItem& p = *items[k];
      const std::uint32_t span = daq_item_span(p);
      const bool new_mode = k > 0 && p.signal.mode != items[k - 1]->signal.mode;
      if (k > 0 && (new_mode || filled + span > payload)) {
        ++odt;
        element = 0;
        filled = 0;
      }
      command(0x15, {d.daq_index, static_cast<std::uint8_t>(odt), static_cast<std::uint8_t>(element)}, 10,
              "SET_DAQ_PTR");
      Bytes w{static_cast<std::uint8_t>(span), 0x00};
      put_dword(w, p.signal.service_ident, bo);
      command(0x16, w, 10, "WRITE_DAQ");
      ++element;
      filled += span;
    }
    handled.push_back({d.daq_index, static_cast<std::uint8_t>(odt), d.event_channel});
  }
  command(0x0C, {0x82}, 10);
  for (const Handled& h : handled) {
    Bytes b{static_cast<std::uint8_t>(x.synch_start_daqs ? 2 : 1), h.number, h.last_odt, h.event};
    put_word(b, 1, bo);
    command(0x06, b, 10, "START_STOP_DAQ");
  }
  if (x.synch_start_daqs) command(0x08, {0x01}, 10, "START_STOP_ALL");
}

}  // namespace

std::array<std::uint8_t, 8> short_upload_request(const ModulePollingItem& item, ModuleByteOrder order) {
  Bytes b{0xF4, static_cast<std::uint8_t>((item.signal.bit_count + 7u) / 8u), 0x00, 0x00};
  put_dword(b, item.signal.service_ident, order);
  std::array<std::uint8_t, 8> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

std::vector<OdtEntries> odt_entries_by_pid(std::span<const ModulePollingItem> items, std::uint8_t list,
                                           std::uint16_t odt_entry_size) {
  std::vector<OdtEntries> out;
  for (const ModulePollingItem* p : list_items(items, ModuleService::XCP, list)) {
    const std::uint32_t entries = xcp_item_entries(daq_item_span(*p), odt_entry_size);
    if (!out.empty() && out.back().pid == p->signal.mode) {
      out.back().entries += entries;
    } else {
      out.push_back({p->signal.mode, entries});
    }
  }
  return out;
}

ModuleCommands build_module_commands(const ModuleXml& module) {
  ModuleCommands out;
  uds_configuration(module, out);
  uds_polls(module, out);
  short_uploads(module, ModuleService::XCP, out);
  short_uploads(module, ModuleService::CCP, out);
  uds_periodic(module, out);
  const auto has = [&](ModuleService s) {
    return std::any_of(module.polling_item_list.begin(), module.polling_item_list.end(),
                       [&](const ModulePollingItem& p) { return p.service == s; });
  };
  if (module.config_ccpxcp.is_xcp) {
    if (has(ModuleService::XCP)) xcp_setup(module, out);
  } else if (has(ModuleService::CCP)) {
    ccp_setup(module, out);
  }
  return out;
}

}  // namespace fenwyr_files::module_commands
