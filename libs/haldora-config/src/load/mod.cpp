// The load side's entry points (reading configuration bytes, loading into a
// project, the two conversions) and the load driver.

#include <algorithm>
#include <memory>

#include "fenwyr_core/utf8.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/load/buses.hpp"
#include "haldora_config/load/inputs.hpp"
#include "haldora_config/load/messages.hpp"
#include "haldora_config/load/network.hpp"
#include "haldora_config/load/snapshots.hpp"
#include "zvd/reader/io.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;

namespace {

namespace kind = zvd::blocks::schema::kind;

// Property values an error text must never show.
bool is_secret_property(std::string_view name) {
  constexpr std::array<std::string_view, 5> kSecret = {"Pass", "PSK", "SecretKey", "EncryptKey", "PIN"};
  return std::any_of(kSecret.begin(), kSecret.end(), [&](std::string_view s) {
    return std::equal(s.begin(), s.end(), name.begin(), name.end(), [](char a, char b) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      return lower(a) == lower(b);
    });
  });
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Kinds the project model holds; every other kind is listed as unsupported.
bool is_supported_kind(std::uint16_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 10: case 13: case 14: case 15: case 16: case 17: case 18:
    case 21: case 43: case 44: case 45:
      return true;
    default:
      return kind >= 23 && kind <= 41;
  }
}

// Kinds a trigger's condition may lie on for the editor to show it.
bool is_trigger_input_kind(std::uint16_t kind) {
  switch (kind) {
    case 3: case 4: case 10: case 21: case 23: case 24: case 25: case 27: case 43: return true;
    default: return false;
  }
}

ConfigBuildError encode_limit(const zvd::zvd::EncodeError& e) {
  // Not a limit: the input's own blocks give a stream the strict check
  // refuses, so the conversion refuses it with that check's words.
  if (e.kind == zvd::zvd::EncodeError::Kind::SecondConfigBlock) return ConfigBuildError(error::Zvd{e.text()});
  return ConfigBuildError(error::Limit{e.block_kind, e.uid, e.text()});
}

}  // namespace

ConfigBuildError xml_load_error(ConfigLoadError e) {
  if (e.kind == ConfigLoadError::Kind::Convert && is_secret_property(e.property)) e.value = "(hidden)";
  return ConfigBuildError(error::Xml{std::move(e)});
}

bool contains_u16(std::uint16_t value, std::span<const std::uint16_t> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_xml(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == 0x09 || bytes[i] == 0x0A || bytes[i] == 0x0C || bytes[i] == 0x0D ||
                              bytes[i] == 0x20)) {
    ++i;
  }
  const auto rest = bytes.subspan(i);
  if (rest.size() >= 3 && rest[0] == 0xEF && rest[1] == 0xBB && rest[2] == 0xBF) return true;
  return !rest.empty() && rest[0] == '<';
}

Result<blocks::ZvdConfig> read_configuration(const ConfigSchema& schema, std::span<const std::uint8_t> bytes) {
  if (is_xml(bytes)) {
    // The size cap is checked on the bytes as given: repairing broken
    // sequences can triple a hostile input before the reader sees it.
    if (bytes.size() > zvd::xml::kMaxXmlBytes) return std::unexpected(xml_load_error(ConfigLoadError::too_large()));
    // Well-formed text, the usual case, is read as given: a repaired copy
    // of a large configuration would be made only to be thrown away.
    const std::string_view text = as_chars(bytes);
    std::string repaired;
    const bool well_formed = fenwyr_core::utf8::is_valid(text);
    if (!well_formed) repaired = fenwyr_core::utf8::repair(text);
    auto config = zvd::xml::read_config_xml(well_formed ? text : std::string_view(repaired), schema);
    if (!config) return std::unexpected(xml_load_error(std::move(config.error())));
    return std::move(*config);
  }
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(zvd::reader::Bytes(bytes.begin(), bytes.end())),
                                         "config.zvc", false);
  if (!reader) return std::unexpected(ConfigBuildError(error::Load{std::move(reader.error())}));
  return std::move(reader->config);
}

Result<LoadSummary> load_project(const ConfigSchema& schema, bool compat, Project& project,
                                 std::span<const std::uint8_t> bytes, bool skip_database) {
  auto config = read_configuration(schema, bytes);
  if (!config) return std::unexpected(std::move(config.error()));
  auto summary = apply_configuration(compat, project, *config, skip_database);
  if (!summary) return std::unexpected(std::move(summary.error()));
  project.preserved_configuration = SourceConfiguration{std::string(as_chars(bytes)), summary->unsupported};
  return summary;
}

Result<std::vector<std::uint8_t>> to_zvc(const ConfigSchema& schema, bool compat, std::span<const std::uint8_t> bytes) {
  if (is_xml(bytes) || compat) {
    auto config = read_configuration(schema, bytes);
    if (!config) return std::unexpected(std::move(config.error()));
    auto zvc = zvd::zvd::encode_config(*config, true);
    if (!zvc) return std::unexpected(encode_limit(zvc.error()));
    return std::move(*zvc);
  }
  if (bytes.empty()) return std::unexpected(ConfigBuildError(error::Zvd{"external ZVC is empty"}));
  if (auto checked = check_zvc_blocks(bytes); !checked) return std::unexpected(std::move(checked.error()));
  // What the log reader would refuse is refused here too.
  if (auto config = read_configuration(schema, bytes); !config) return std::unexpected(std::move(config.error()));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Result<std::string> to_xml(const ConfigSchema& schema, std::span<const std::uint8_t> bytes) {
  auto config = read_configuration(schema, bytes);
  if (!config) return std::unexpected(std::move(config.error()));
  if (is_xml(bytes)) return std::string(as_chars(bytes));
  return zvd::xml::write_config_xml(*config, schema);
}

// ---------------------------------------------------------------------------
// The driver

std::string block_label(const blocks::ConfigBlock& block) {
  std::string label(zvd::xml::kind_name(block.kind));
  if (label.empty()) label = std::to_string(block.kind);
  label += ' ';
  label += std::to_string(block.uid);
  // A kind whose schema has no "Name" may still carry one outside it.
  auto name = blocks::get_bytes(block.props, "Name");
  if (!name) name = blocks::get_bytes(block.extra, "Name");
  if (name && !name->empty()) {
    label += " \"";
    label += *name;
    label += '"';
  }
  return label;
}

std::vector<std::string> unsupported_lines(const blocks::ZvdConfig& config) {
  std::vector<std::string> lines;
  const auto& list = config.blocks();
  for (const auto& block : list) {
    if (!is_supported_kind(block.kind)) lines.push_back(block_label(block));
  }
  for (const auto& block : list) {
    if (block.kind != kind::kTrigger) continue;
    const auto input = static_cast<std::uint16_t>(blocks::get_u64(block.props, "InputUID1"));
    const std::uint32_t at = config.uid_index(input);
    const blocks::ConfigBlock* target = at != 0 && at <= list.size() ? &list[at - 1] : nullptr;
    if (target && is_trigger_input_kind(target->kind)) continue;
    lines.push_back(block_label(block) + " (its condition is on " + (target ? block_label(*target) : "nothing") + ")");
  }
  return lines;
}

Result<LoadSummary> apply_configuration(bool compat, Project& project, const blocks::ZvdConfig& config,
                                        bool skip_database) {
  LoadRun run;
  run.compat = compat;
  run.skip_database = skip_database;
  run.config = &config;

  // The configuration block's identity, the blocks the project cannot hold
  // and the triggers whose condition lies on one.
  read_identity(run, project);
  run.summary.unsupported = unsupported_lines(config);
  BusDatabaseLoad database = start_bus_database(project, skip_database);

  // A configuration read from bytes always opens with its configuration
  // block; one built without it (kind 0) holds no blocks at all, and only
  // its interface count reaches the project.
  if (config.config_block.kind != blocks::kConfigKind) return std::move(run.summary);
  run.bus_table = zvd::reader::build_uid_bus_table(config);

  // Identity, sleep, wake-up and encryption.
  project.uuid = run.summary.uuid;
  apply_sleep_wake_encryption(config.config_block, project);

  // CAN bus settings, logging limits and the master SD block.
  if (auto r = apply_can_interfaces(run, project); !r) return std::unexpected(std::move(r.error()));
  apply_sd_interfaces(run, project);

  // The bus database from the CAN messages and signals; the trigger step
  // looks its messages and signals up by block UID.
  if (auto r = load_bus_messages(config, skip_database, database); !r) return std::unexpected(std::move(r.error()));
  const BusContents contents = bus_contents(database, config, skip_database);
  // The IMU and GNSS settings of the channel bus.
  if (auto r = load_imu_settings(run, project); !r) return std::unexpected(std::move(r.error()));
  if (auto r = load_gnss_settings(run, project); !r) return std::unexpected(std::move(r.error()));
  // The custom output messages with their chains and content, then the
  // internal parameters and the request chains, the network settings and
  // the LEDs, before the LIN buses.
  const messages::MessageIndex message_index(config);
  if (auto r = messages::load_output_messages(run, message_index, project); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = messages::load_internal_parameters(run, message_index, project); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = messages::load_request_chains(config, compat, project); !r) {
    return std::unexpected(std::move(r.error()));
  }
  network::load_network_settings(config, project);
  load_leds(config.blocks(), project);
  apply_lin_interfaces(run, project);
  // LIN frames and schedules, then the triggers and inputs (with the master
  // SD block).
  lin::load_lin_messages(config, compat, project);
  lin::load_lin_schedules(config, project);
  if (auto r = load_triggers_and_inputs(run, project, run.master_sd, contents); !r) {
    return std::unexpected(std::move(r.error()));
  }
  // The snapshots, before the log-all entries and CAN filters.
  load_snapshots(config, project);
  if (auto r = can::load_log_all_messages(run, project); !r) return std::unexpected(std::move(r.error()));
  if (auto r = can::load_can_filters(run, project); !r) return std::unexpected(std::move(r.error()));

  // CAN error logging and the USB streaming flag; the bus database joins
  // the project's databases last.
  if (auto r = apply_can_errors(run, project); !r) return std::unexpected(std::move(r.error()));
  apply_usb_streaming(run, project);
  hand_over_bus_database(database, skip_database, project);

  return std::move(run.summary);
}

}  // namespace haldora_config::load
