#include "haldora_services/xcp/a2l_connection.hpp"

#include <bit>
#include <cmath>
#include <utility>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "a2l/import/items.hpp"

namespace haldora_services::xcp {

namespace {

namespace xn = fenwyr_files::xml_net;
using grobuf::records::A2lItem;
using grobuf::records::CompuCoefficients;
using grobuf::records::CompuLinear;
using grobuf::records::CompuMethod;
using grobuf::records::CompuMethodKind;
using grobuf::records::CompuVerbalPairs;
using grobuf::records::DataType;
using grobuf::records::XcpDaqList;
using grobuf::records::XcpSettings;

bool is_float(DataType type) { return type == DataType::FLOAT32_IEEE || type == DataType::FLOAT64_IEEE; }

xn::ModuleValueType whole_value_type(DataType type) {
  switch (type) {
    case DataType::SBYTE:
    case DataType::SWORD:
    case DataType::SLONG:
    case DataType::A_INT64: return xn::ModuleValueType::Signed;
    case DataType::FLOAT32_IEEE: return xn::ModuleValueType::IEEEFloat;
    case DataType::FLOAT64_IEEE: return xn::ModuleValueType::IEEEDouble;
    default: return xn::ModuleValueType::Unsigned;
  }
}

xn::ModuleByteOrder module_order(dbc::model::DbcByteOrder order) {
  return order == dbc::model::DbcByteOrder::Motorola ? xn::ModuleByteOrder::Motorola : xn::ModuleByteOrder::Intel;
}

// Where the value sits inside the item's bytes.
struct Placement {
  std::uint32_t byte_offset = 0;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  xn::ModuleValueType data_type = xn::ModuleValueType::Unsigned;
};

// A mask that leaves some bits of the value out and keeps one unbroken run
// reads as a bit field; any other mask (none, all bits, no bits, gaps, or on
// a float) leaves the whole value.
Placement placement_of(const A2lItem& item) {
  const unsigned width = 8u * item.Size;  // equal to the type's width once the size is checked
  Placement whole{0, 0, static_cast<std::uint16_t>(width), whole_value_type(item.DataType)};
  if (!item.BitMask || is_float(item.DataType)) return whole;
  const std::uint64_t in_width = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
  const std::uint64_t mask = *item.BitMask & in_width;
  if (mask == 0 || mask == in_width) return whole;
  const unsigned low = static_cast<unsigned>(std::countr_zero(mask));
  const std::uint64_t run = mask >> low;
  if ((run & (run + 1)) != 0) return whole;  // set bits with a gap between them
  const unsigned count = static_cast<unsigned>(std::popcount(run));
  const std::uint32_t offset = item.ByteOrder == dbc::model::DbcByteOrder::Motorola
                                   ? item.Size - 1u - (low + count - 1u) / 8u
                                   : low / 8u;
  return {offset, static_cast<std::uint16_t>(low % 8u), static_cast<std::uint16_t>(count),
          xn::ModuleValueType::Unsigned};
}

struct Linear {
  double factor = 1.0;
  double offset = 0.0;
};

// The conversion as one factor and one offset; none when it is not linear
// or its numbers are not finite. Stored coefficients give the physical value
// from the raw one, so factor = b / f and offset = c / f.
std::optional<Linear> linear_of(const CompuMethod* method) {
  if (method == nullptr) return Linear{};
  return std::visit(
      [&](const auto& content) -> std::optional<Linear> {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          if (method->Type == CompuMethodKind::IDENTICAL) return Linear{};
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, CompuLinear>) {
          if (!std::isfinite(content.factor) || !std::isfinite(content.offset)) return std::nullopt;
          return Linear{content.factor, content.offset};
        } else if constexpr (std::is_same_v<T, CompuCoefficients>) {
          const auto& [a, b, c, d, e, f] = content.coeffs;
          if (a != 0.0 || d != 0.0 || e != 0.0 || f == 0.0) return std::nullopt;
          if (!std::isfinite(b) || !std::isfinite(c)) return std::nullopt;
          return Linear{b / f, c / f};
        } else {
          static_assert(std::is_same_v<T, CompuVerbalPairs>);
          return std::nullopt;
        }
      },
      method->Content);
}

std::uint8_t daq_number(std::uint8_t wanted, std::span<const XcpDaqList> daq_lists) {
  if (daq_lists.empty()) return 0;
  for (const XcpDaqList& list : daq_lists) {
    if (list.DaqIndex == wanted) return wanted;
  }
  return daq_lists.front().DaqIndex;
}

xn::ModulePollingItem fallback(const A2lItem& item) {
  xn::ModulePollingItem out;
  out.signal.name = item.Name;
  out.signal.service_ident = item.EcuAddress;
  return out;
}

// The checks in order; the first that fails names the problem. On success
// `linear` holds the item's scaling.
std::optional<std::string> first_problem(const A2lItem& item, std::optional<Linear>& linear) {
  const std::uint16_t bytes = a2l::import::data_type_size(item.DataType);
  if (item.Size != bytes) return fmt::format("{}: {} bytes cannot fit a CAN DTO.", item.Name, item.Size);
  if (std::uint64_t{item.EcuAddress} + item.Size > (std::uint64_t{1} << 32)) {
    return fmt::format("{}: the memory range exceeds the 32-bit ECU address space.", item.Name);
  }
  if (!std::isfinite(item.MinValue) || !std::isfinite(item.MaxValue)) {
    return fmt::format("{}: signal limits must be finite.", item.Name);
  }
  linear = linear_of(item.CompuMethod.get());
  if (!linear) {
    return fmt::format("{}: conversion {} cannot be preserved by the module XML's linear scaling.", item.Name,
                       item.CompuMethod ? item.CompuMethod->Name : std::string());
  }
  if (!std::isfinite(linear->factor) || !std::isfinite(linear->offset)) {
    return fmt::format("{}: linear conversion overflows.", item.Name);
  }
  return std::nullopt;
}

std::expected<A2lConnectionSetup, std::string> resolve(std::span<const A2lItem> measurements,
                                                       std::span<const A2lItem> characteristics,
                                                       std::span<const XcpSettings> connections,
                                                       std::size_t connection, std::uint8_t can_bus) {
  if (connection >= connections.size()) return std::unexpected(std::string(kConnectionGone));
  const XcpSettings& chosen = connections[connection];
  if (!chosen.IsXcp) return std::unexpected(std::string(kNotXcpOnCan));

  A2lConnectionSetup setup;
  setup.module.can_bus = can_bus;
  setup.module.config_ccpxcp = module_xcp_settings(chosen);
  setup.items.reserve(measurements.size() + characteristics.size());
  for (const A2lItem& item : measurements) setup.items.push_back(candidate_item(item, chosen.Daqs));
  for (const A2lItem& item : characteristics) setup.items.push_back(candidate_item(item, chosen.Daqs));
  setup.item_use.assign(setup.items.size(), false);
  setup.xcp_as_built = setup.module.config_ccpxcp;
  setup.cro_dto_as_built = {chosen.Cro, chosen.Dto};
  return setup;
}

}  // namespace

ModuleXcpSettings module_xcp_settings(const XcpSettings& c) {
  ModuleXcpSettings m;
  m.daq_list.reserve(c.Daqs.size());
  for (const XcpDaqList& d : c.Daqs) {
    m.daq_list.push_back({.name = d.Name,
                          .daq_index = d.DaqIndex,
                          .ident = d.Ident,
                          .prescale = d.Sampling,
                          .prescale_string = d.SamplingStr,
                          .max_odt = d.MaxOdt,
                          .first_pid = d.FirstPid,
                          .max_odt_entries = d.MaxOdtEntries,
                          .event_channel = d.EventChannel,
                          .event_fixed = d.EventFixed});
  }
  m.event_list.reserve(c.Events.size());
  for (const grobuf::records::XcpEvent& e : c.Events) {
    m.event_list.push_back({.name = e.Name,
                            .short_name = e.ShortName,
                            .channel_index = e.Channel,
                            .max_daq_list = e.MaxDaqList,
                            .timecycle = e.TimeCycle,
                            .timeunit = e.TimeUnit});
  }
  m.commands = c.Cmmds.value_or(std::vector<std::string>{});
  m.seedfile_cal = c.SeedFileCal;
  m.seedfile_daq = c.SeedFileDaq;
  m.seedfile_pgm = c.SeedFilePgm;
  m.seedfile_stim = c.SeedFileStim;
  m.name = c.Name;
  m.cro = c.Cro;
  m.dto = c.Dto;
  m.max_daq = c.MaxDaq;
  m.max_events = c.MaxEventChannels;
  m.baudrate = c.Baudrate;
  m.baudrate_fd = c.BaudrateFD;
  m.station_address = c.StationAddress;
  m.odt_size = c.OdtSize;
  m.odt_entry_size = c.OdtEntrySize;
  m.daq_type = c.DaqType == grobuf::records::DaqType::Dynamic ? fenwyr_files::xml_net::ModuleDaqType::Dynamic
                                                               : fenwyr_files::xml_net::ModuleDaqType::Static;
  m.byte_order = module_order(c.ByteOrder);
  m.is_extended = c.IsExtended;
  m.is_canfd = c.IsCanFd;
  m.is_xcp = c.IsXcp;
  m.synch_start_daqs = c.SynchStartDaqChannels;
  m.use_seed_key = c.UseSeedKey;
  m.min_daq = c.MinDaq;
  m.timestamp = c.Timestamp;
  m.timestamp_resolution = c.TimestampResolution;
  return m;
}

A2lXcpItem candidate_item(const A2lItem& item, std::span<const XcpDaqList> daq_lists) {
  A2lXcpItem out;
  std::optional<Linear> linear;
  out.problem = first_problem(item, linear);
  xn::ModulePollingItem& polling = out.polling_item;
  if (out.problem) {
    polling = fallback(item);
  } else {
    const Placement placement = placement_of(item);
    xn::ModuleSignal& s = polling.signal;
    s.name = item.Name;
    s.service_ident = item.EcuAddress + placement.byte_offset;
    s.start_bit = placement.start_bit;
    s.bit_count = placement.bit_count;
    s.data_type = placement.data_type;
    s.units = item.Units;
    s.maximum = item.MaxValue;
    s.minimum = item.MinValue;
    s.endian = module_order(item.ByteOrder);
    s.mode = 0;
    s.conversion = {.kind = xn::ModuleConversionKind::Linear,
                    .applies = true,
                    .coefficients = {0.0, linear->factor, linear->offset, 0.0, 0.0, 1.0}};
  }
  polling.signal.uds_service_id = daq_number(item.Daq, daq_lists);
  polling.delay = kCandidateDelay;
  polling.order = 0;
  polling.service = xn::ModuleService::XCP;
  polling.tx_ident = 0;
  polling.rx_ident = 0;
  polling.short_upload = false;
  polling.channel_name.reset();
  return out;
}

std::expected<A2lConnectionSetup, std::string> resolve_a2l_connection(const a2l::import::A2lImport& import,
                                                                       std::size_t connection,
                                                                       std::uint8_t can_bus) {
  return resolve(import.Measurements, import.Characteristics, import.XcpSettingsList, connection, can_bus);
}

std::expected<A2lConnectionSetup, std::string> resolve_a2l_connection(const grobuf::records::A2lModule& module,
                                                                       std::size_t connection,
                                                                       std::uint8_t can_bus) {
  return resolve(module.Measurements, module.Characteristics, module.XcpSettingsList, connection, can_bus);
}

}  // namespace haldora_services::xcp
