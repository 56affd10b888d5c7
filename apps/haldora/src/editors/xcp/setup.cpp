/*
 * Turns the editor's typed texts, combo choices and ticked items into a placed XCP setup, or into
 * the error text to show. The build parses the connection fields first, then walks the items once,
 * filling ODTs separately for each DAQ list, and ends by passing the result, converted to a
 * module, through the planner's check. The preview wraps that build in a memo kept by the caller,
 * so equal inputs return the stored outcome, errors included. The inputs are not changed; the
 * build works on copies.
 */
#include "editors/xcp/setup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "fenwyr_files/module_commands.hpp"
#include "haldora/common/text.hpp"

namespace haldora::editors::xcp {

namespace {

std::string item_label(const XcpItem& item) {
  const auto& name = item.polling.signal.name;
  return name && !name->empty() ? *name : std::string("Item");
}

// The ODT being filled for one DAQ list: its PID and the payload bytes and entries already taken.
// Earlier ODTs are not remembered, so a gap left in one is not filled by a later, smaller item.
struct Packing {
  std::uint16_t pid = 0;
  std::uint16_t bytes = 0;
  std::uint32_t entries = 0;
};

// Whether the items of the connection still match how they were loaded, so
// that their stored placements hold.
bool layout_unchanged(const XcpSetupInputs& state, const XcpConnection& now) {
  if (!state.keep_layout || !state.loaded) return false;
  const XcpConnection& was = *state.loaded;
  if (now.settings.daq_list != was.settings.daq_list) return false;
  if (now.settings.timestamp != was.settings.timestamp || now.settings.odt_size != was.settings.odt_size) {
    return false;
  }
  // The index loop below needs all three vectors equally long; use_as_loaded runs parallel to the
  // items.
  if (now.items.size() != was.items.size() || state.use_as_loaded.size() != now.items.size()) return false;
  for (std::size_t i = 0; i < now.items.size(); ++i) {
    if (now.items[i].use != state.use_as_loaded[i]) return false;
    const XcpItem& a = now.items[i];
    const XcpItem& b = was.items[i];
    if (a.polling != b.polling || a.poll != b.poll || a.daq != b.daq || a.error != b.error) return false;
  }
  return true;
}

// Payload bytes of the ODT `p` stands at. Only the list's first ODT gives room to the timestamp:
// with an ODT size of 7 and a timestamp of 2 the first holds 5 bytes and later ones 7. A size of 0
// counts as 7, and a timestamp larger than the ODT leaves 0 rather than wrapping.
std::uint16_t capacity(const ModuleXcpSettings& c, const Packing& p, std::int16_t first_pid) {
  const int size = c.odt_size == 0 ? 7 : c.odt_size;
  const int stamp = p.pid == static_cast<std::uint16_t>(first_pid) ? c.timestamp : 0;
  return static_cast<std::uint16_t>(std::max(0, size - stamp));
}

}  // namespace

std::expected<XcpOnCanSetup, std::string> build_xcp_setup(const XcpSetupInputs& state) {
  if (!state.connection) return std::unexpected(std::string(kNoConnection));
  XcpOnCanSetup setup{state.connection->settings, {}};
  ModuleXcpSettings& c = setup.connection;

  const auto cro = common::parse_hex_u32(state.cro_text);
  if (!cro) return std::unexpected(std::string(kBadCro));
  const auto dto = common::parse_hex_u32(state.dto_text);
  if (!dto) return std::unexpected(std::string(kBadDto));
  const auto station = common::parse_hex_u32(state.station_text);
  if (!station || *station >= 0x10000u) return std::unexpected(std::string(kBadStation));
  if (!state.rate || *state.rate >= kXcpRates.size()) return std::unexpected(std::string(kNoRate));
  c.cro = *cro;
  c.dto = *dto;
  c.station_address = static_cast<std::uint16_t>(*station);
  c.byte_order = state.byte_order == 0 ? fenwyr_files::xml_net::ModuleByteOrder::Motorola
                                       : fenwyr_files::xml_net::ModuleByteOrder::Intel;
  c.baudrate = kXcpRates[*state.rate].bit_rate;

  const bool unchanged = layout_unchanged(state, *state.connection);
  std::map<std::uint8_t, Packing> packing;  // by DAQ number
  bool any = false;
  for (const XcpItem& source : state.connection->items) {
    if (!source.use) continue;
    any = true;
    // Checked after the `use` test, so an item with an error blocks the build only when it is
    // ticked.
    if (source.error) return std::unexpected(*source.error);
    XcpItem item = source;
    // Short uploads take no ODT room, and an unchanged layout keeps the PID and bit position the
    // items were loaded with.
    if (item.poll || unchanged) {
      setup.items.push_back(std::move(item));
      continue;
    }
    const auto list = std::find_if(c.daq_list.begin(), c.daq_list.end(),
                                   [&](const auto& d) { return d.daq_index == item.daq; });
    if (list == c.daq_list.end()) {
      return std::unexpected(fmt::format("{}: select an available DAQ list or short upload.", item_label(item)));
    }
    if (list->first_pid < 0) return std::unexpected(fmt::format("DAQ {} needs a known first PID.", item.daq));
    auto [slot, fresh] = packing.try_emplace(item.daq);
    Packing& p = slot->second;
    if (fresh) p.pid = static_cast<std::uint16_t>(list->first_pid);

    const auto& s = item.polling.signal;
    const std::uint32_t offset = s.start_bit % 8u;
    // Bytes touched, counted from the byte the signal starts in: start bit 12 with 10 bits has
    // offset 4 and takes (4 + 10 + 7) / 8 = 2 bytes.
    const std::uint32_t bytes = s.bit_count == 0 ? 0u : (offset + s.bit_count + 7u) / 8u;
    const std::uint32_t entries = fenwyr_files::module_commands::xcp_item_entries(bytes, c.odt_entry_size);
    const std::uint32_t max_entries = list->max_odt_entries == 0 ? 255u : list->max_odt_entries;
    if (entries > max_entries) {
      return std::unexpected(fmt::format("{}: needs {} ODT entries; DAQ {} allows {}.", item_label(item), entries,
                                         item.daq, max_entries));
    }
    // An item is not split over ODTs. With room for 7 bytes and 5 taken, a 4-byte item moves to
    // the next PID, where counting restarts at 0. The entry limit needs no second test there,
    // since the item alone was already checked against it; the byte limit does.
    if (p.bytes + bytes > capacity(c, p, list->first_pid) || p.entries + entries > max_entries) {
      if (p.entries == 0) return std::unexpected(std::string(kFirstOdtOverflow));
      if (p.pid == 0xFFFF) return std::unexpected(std::string(kTooManyOdts));
      p = Packing{static_cast<std::uint16_t>(p.pid + 1), 0, 0};
      if (bytes > capacity(c, p, list->first_pid)) return std::unexpected(std::string(kOdtOverflow));
    }
    item.pid = p.pid;
    // The added 8 keeps the first byte free, where an XCP DTO carries its PID: 3 bytes taken and
    // offset 4 give 24 + 4 + 8 = 36.
    item.bit_position = static_cast<std::uint16_t>(p.bytes * 8u + offset + 8u);
    p.bytes = static_cast<std::uint16_t>(p.bytes + bytes);
    p.entries += entries;
    setup.items.push_back(std::move(item));
  }
  if (!any) return std::unexpected(std::string(kNoItem));
  // The plan itself is dropped; only its error text matters here.
  if (auto planned = fenwyr_files::module_commands::check_and_plan(setup_module(setup, 0)); !planned) {
    return std::unexpected(planned.error());
  }
  return setup;
}

const std::expected<XcpOnCanSetup, std::string>& preview_xcp_setup(const XcpSetupInputs& state, XcpSetupMemo& memo) {
  if (!memo.inputs || *memo.inputs != state) {
    memo.outcome = build_xcp_setup(state);
    memo.inputs = state;
    ++memo.builds;
  }
  return memo.outcome;
}

ModuleXml setup_module(const XcpOnCanSetup& setup, std::uint8_t can_bus) {
  ModuleXml module;
  module.can_bus = can_bus;
  module.name = setup.connection.name;
  module.is_extended = setup.connection.is_extended;
  module.is_canfd = setup.connection.is_canfd;
  module.config_ccpxcp = setup.connection;
  for (const XcpItem& item : setup.items) {
    ModulePollingItem p = item.polling;
    p.service = setup.connection.is_xcp ? fenwyr_files::xml_net::ModuleService::XCP
                                        : fenwyr_files::xml_net::ModuleService::CCP;
    p.short_upload = item.poll;
    // The DAQ placement travels in signal fields: list number, PID and placed start bit. The
    // loaded start bit is overwritten, but where the build placed the item its offset within the
    // byte survives, as whole bytes were added.
    if (!item.poll) {
      p.signal.uds_service_id = item.daq;
      p.signal.mode = item.pid;
      p.signal.start_bit = item.bit_position;
    }
    module.polling_item_list.push_back(std::move(p));
  }
  return module;
}

}  // namespace haldora::editors::xcp
