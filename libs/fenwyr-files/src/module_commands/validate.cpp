// The checks of a module's XCP or CCP side and of the DAQ layout its items
// describe; only the first problem is reported.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fenwyr_files/module_commands.hpp"

namespace fenwyr_files::module_commands {

using xml_net::ModuleDaqList;
using xml_net::ModuleDaqType;
using xml_net::ModuleService;
using xml_net::ModuleXcpSettings;

std::uint32_t daq_item_span(const ModulePollingItem& item) {
  return (item.signal.start_bit % 8u + item.signal.bit_count + 7u) / 8u;
}

std::uint32_t xcp_item_entries(std::uint32_t span, std::uint16_t odt_entry_size) {
  if (odt_entry_size != 0 && odt_entry_size < span) return (span + odt_entry_size - 1u) / odt_entry_size;
  return 1;
}

std::string item_name(const ModulePollingItem& item) {
  return item.signal.name ? *item.signal.name : std::string("unnamed item");
}

namespace {

const ModuleDaqList* find_list(const ModuleXcpSettings& x, std::uint64_t number) {
  for (const ModuleDaqList& d : x.daq_list) {
    if (d.daq_index == number) return &d;
  }
  return nullptr;
}

struct OdtTally {
  std::uint64_t data = 0;
  std::uint64_t entries = 0;
};

std::optional<std::string> first_problem(const ModuleXml& m) {
  const ModuleXcpSettings& x = m.config_ccpxcp;
  std::vector<const ModulePollingItem*> items;
  for (const ModulePollingItem& p : m.polling_item_list) {
    if (p.service != ModuleService::UDS) items.push_back(&p);
  }
  if (items.empty()) return std::nullopt;

  const ModuleService expected = x.is_xcp ? ModuleService::XCP : ModuleService::CCP;
  const std::uint32_t id_limit = x.is_extended ? 0x1FFFFFFFu : 0x7FFu;
  const std::uint32_t frame = x.is_canfd ? 64u : 8u;
  const std::uint32_t payload = x.odt_size == 0 ? 7u : x.odt_size;
  const std::uint64_t highest_pid = x.is_xcp ? 251u : 253u;
  const std::uint32_t capacity = x.is_xcp ? 7u : 5u;

  if (m.can_bus > 3) return "CAN bus must be 0..3";
  if (x.cro > id_limit || x.dto > id_limit) return "CRO/DTO is outside the selected CAN identifier range";
  if (!x.is_xcp && x.is_canfd) return "CCP requires classic CAN";
  if (x.timestamp != 0 && x.timestamp != 1 && x.timestamp != 2 && x.timestamp != 4) {
    return "timestamp size must be 0, 1, 2 or 4 bytes";
  }
  if (!x.is_xcp && x.timestamp != 0) return "CCP timestamp layouts are not supported";
  if (payload >= frame) return fmt::format("ODT payload {} leaves no room for the PID in a {}-byte frame", payload, frame);
  {
    std::set<std::uint8_t> seen;
    for (const ModuleDaqList& d : x.daq_list) {
      if (!seen.insert(d.daq_index).second) return fmt::format("duplicate DAQ_INDEX {}", d.daq_index);
    }
  }

  std::set<std::uint64_t> used;
  std::map<std::pair<std::uint64_t, std::uint64_t>, OdtTally> odts;  // (list, PID)
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<const ModulePollingItem*>> members_of;
  for (const ModulePollingItem* p : items) {
    const std::string name = item_name(*p);
    const auto& s = p->signal;
    if (p->service != expected) return name + ": service does not match the connection protocol";
    const std::string whole_bytes = fmt::format("{}: {} bits cannot be requested as whole bytes", name, s.bit_count);
    if (s.bit_count == 0) return whole_bytes;
    if (s.start_bit % 8 != 0 || s.bit_count % 8 != 0) {
      const std::uint32_t bits = s.bit_count + (p->short_upload ? 0u : s.start_bit % 8u);
      if ((bits + 7u) / 8u > 8u) return whole_bytes;
    }
    if (p->short_upload) {
      const std::uint32_t bytes = (s.bit_count + 7u) / 8u;
      if (bytes > capacity) {
        return fmt::format("{}: short upload needs {} bytes; the response holds {}", name, bytes, capacity);
      }
      continue;
    }
    const std::uint64_t number = s.uds_service_id;
    const ModuleDaqList* list = find_list(x, number);
    if (list == nullptr) return fmt::format("{}: DAQ {} is not defined", name, number);
    if (list->ident > id_limit) return fmt::format("DAQ {}: CAN identifier is outside the selected frame type", number);
    if (x.is_xcp && number < x.min_daq) {
      return fmt::format("DAQ {} is predefined (MIN_DAQ {}); rewriting it is unsupported", number, x.min_daq);
    }
    if (s.mode > highest_pid) {
      return fmt::format("{}: PID {} exceeds the absolute DAQ PID range 0..{}", name, s.mode, highest_pid);
    }
    const std::uint32_t span = daq_item_span(*p);
    if (span > 255 || (!x.is_xcp && x.odt_entry_size != 0 && x.odt_entry_size < span)) {
      return fmt::format("{}: {} bytes exceeds the ODT entry-size limit", name, span);
    }
    if (!x.event_list.empty()) {
      const bool defined = std::any_of(x.event_list.begin(), x.event_list.end(),
                                       [&](const auto& e) { return e.channel_index == list->event_channel; });
      if (!defined) return fmt::format("DAQ {}: event {} is not defined", number, list->event_channel);
    }
    used.insert(number);
    members_of[{number, s.mode}].push_back(p);
    OdtTally& odt = odts[{number, s.mode}];
    odt.data += span;
    odt.entries += x.is_xcp ? xcp_item_entries(span, x.odt_entry_size) : 1u;
    if (odt.entries > 255 || (list->max_odt_entries != 0 && odt.entries > list->max_odt_entries)) {
      return fmt::format("DAQ {}: ODT {} exceeds the entry-count limit", number, s.mode);
    }
  }

  if (x.daq_type == ModuleDaqType::Dynamic && x.max_daq != 0 &&
      std::uint64_t{x.min_daq} + used.size() > x.max_daq) {
    return "dynamic allocation exceeds MAX_DAQ after reserving MIN_DAQ";
  }

  std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint64_t> owners;  // (IDENT, PID) -> list
  std::map<std::uint8_t, std::uint64_t> per_event;
  for (const std::uint64_t number : used) {
    const ModuleDaqList* list = find_list(x, number);
    if (list == nullptr) return fmt::format("DAQ {} is not defined", number);
    std::vector<std::pair<std::uint64_t, OdtTally>> list_odts;
    for (auto it = odts.lower_bound({number, 0}); it != odts.end() && it->first.first == number; ++it) {
      list_odts.emplace_back(it->first.second, it->second);
    }
    if (list_odts.size() > highest_pid + 1 ||
        (x.daq_type == ModuleDaqType::Static && list->max_odt != 0 && list_odts.size() > list->max_odt)) {
      return fmt::format("DAQ {}: selection exceeds the ODT-count limit", number);
    }
    for (std::size_t k = 0; k < list_odts.size(); ++k) {
      const std::uint64_t pid = list_odts[k].first;
      if (k > 0 && pid != list_odts[k - 1].first + 1) {
        return fmt::format("DAQ {}: ODT PIDs must be consecutive", number);
      }
      const std::uint32_t stamp = (x.is_xcp && k == 0) ? x.timestamp : 0u;
      const std::uint64_t data = list_odts[k].second.data;
      if (data + stamp > payload) {
        return fmt::format("DAQ {}, PID {}: {} data bytes plus {} timestamp bytes exceeds payload {}", number, pid,
                           data, stamp, payload);
      }
      // The ODT's items in list order, then by START_BIT.
      std::vector<const ModulePollingItem*>& members = members_of[{number, pid}];
      std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
        return a->signal.start_bit < b->signal.start_bit;
      });
      std::uint64_t expected_bit = 8;
      for (const ModulePollingItem* p : members) {
        const std::uint32_t start = p->signal.start_bit;
        const std::uint32_t span = daq_item_span(*p);
        if (start < 8) {
          return fmt::format("DAQ {}, PID {}: data must start on a byte boundary after the PID", number, pid);
        }
        if (start / 8u + span + stamp > payload + 1u) {
          return fmt::format("DAQ {}, PID {}: item extends beyond the response frame", number, pid);
        }
        if (start / 8u * 8u != expected_bit) {
          return fmt::format("DAQ {}, PID {}: entry offsets do not match the sequential WRITE_DAQ layout", number,
                             pid);
        }
        expected_bit += 8u * span;
      }
      const auto [owner, fresh] = owners.try_emplace({list->ident, pid}, number);
      if (!fresh) {
        return fmt::format("DAQs {} and {} use the same CAN identifier/PID {}", owner->second, number, pid);
      }
    }
    const std::uint64_t count = ++per_event[list->event_channel];
    for (const auto& e : x.event_list) {
      if (e.channel_index != list->event_channel) continue;
      if (e.max_daq_list >= 1 && static_cast<std::uint64_t>(e.max_daq_list) < count) {
        return fmt::format("event {} exceeds MAX_DAQ_LIST {}", e.channel_index, e.max_daq_list);
      }
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_module(const ModuleXml& module) {
  auto problem = first_problem(module);
  if (problem) return "XCP/CCP configuration: " + *problem;
  return std::nullopt;
}

std::expected<ModuleCommands, std::string> check_and_plan(const ModuleXml& module) {
  if (auto problem = validate_module(module)) return std::unexpected(std::move(*problem));
  for (const ModulePollingItem& p : module.polling_item_list) {
    if (p.service == xml_net::ModuleService::UDS && p.signal.uds_service_id == 0x22 &&
        p.signal.service_ident > 0xFFFF) {
      return std::unexpected(fmt::format("UDS configuration: {}: identifier 0x{:X} does not fit a 16-bit data identifier",
                                         item_name(p), p.signal.service_ident));
    }
  }
  return build_module_commands(module);
}

}  // namespace fenwyr_files::module_commands
