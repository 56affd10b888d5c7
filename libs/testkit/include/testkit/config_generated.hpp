#pragma once
// A generated project of any size for the configuration build and load:
// four CAN buses whose databases mark signals for logging, UDS and XCP
// request chains, two LIN buses, the channel bus, a custom interface with
// chained output messages whose signals come from CAN signals and logger
// inputs, and snapshots. project(n / 26) gives about n blocks.

#include <algorithm>
#include <cstdint>
#include <string>

#include "haldora_model/project.hpp"
#include "testkit/config_build.hpp"

namespace testkit::config_generated {

using haldora_model::project::Project;

inline haldora_model::project::OutputMessageRow request(std::string name, std::uint32_t id, std::uint8_t protocol) {
  haldora_model::project::OutputMessageRow row;
  row.name = std::move(name);
  row.can_id = id;
  row.rx_ident = id + 8;
  row.protocol_type = protocol;
  row.data = {2, 0x10, 3};
  row.dlc = 8;
  row.period = 100;
  return row;
}

// About `messages_per_bus` × 5 blocks per CAN bus (a message and its four
// marked signals), plus the request chains and the LIN frames.
inline Project project(std::size_t messages_per_bus) {
  testkit::config_build::ProjectBuilder builder;
  Project p = builder.build();
  for (std::uint8_t n = 0; n < 4; ++n) {
    haldora_model::project::ProjectInterface bus;
    bus.index = n;
    haldora_model::buses::BusSettings settings;
    settings.log_all = 1;
    const std::uint8_t protocol = n % 2 == 0 ? 0 : 2;
    for (int k = 0; k < 3; ++k) settings.ecu_commands_a.push_back(request("once " + std::to_string(k), 0x700, protocol));
    for (int k = 0; k < 5; ++k) settings.ecu_commands_b.push_back(request("cyclic " + std::to_string(k), 0x700, protocol));
    if (protocol == 2) settings.daq_idents = {0x400, 0x401, 0x402};
    bus.settings = settings;
    auto& entry = haldora_model::buses::push_bus_database(bus.databases, 1);
    for (std::size_t m = 0; m < messages_per_bus; ++m) {
      dbc::model::DbcMessage message;
      message.Name = "Message" + std::to_string(m);
      message.CANID = static_cast<std::uint32_t>(0x100 + m);
      for (int s = 0; s < 6; ++s) {
        dbc::model::DbcSignal signal;
        signal.Name = "Signal" + std::to_string(s);
        signal.Log = s < 4;
        message.Items.push_back(signal);
      }
      entry.database->Messages.push_back(std::move(message));
    }
    p.interfaces.push_back(std::move(bus));
  }
  for (std::uint8_t n = 0; n < 2; ++n) {
    haldora_model::project::ProjectInterface lin;
    lin.kind = haldora_model::buses::InterfaceKind::Lin;
    lin.index = n;
    haldora_model::buses::LinSettings settings;
    settings.log_all = 1;
    settings.frames.resize(16);
    lin.settings = settings;
    p.interfaces.push_back(std::move(lin));
  }
  // The channel bus, and one output row per 20 bus messages: a parent on
  // bus 0 and a child, each with four mapped values (two CAN signals, a
  // digital input and an accelerometer axis) and a gateway input.
  haldora_model::project::push_interface(p, haldora_model::buses::InterfaceKind::Channels, 0).settings =
      testkit::config_build::every_input(0);
  namespace hp = haldora_model::project;
  haldora_model::buses::CustomSettings custom;
  const std::size_t rows = std::max<std::size_t>(2, messages_per_bus / 20);
  for (std::size_t r = 0; r < rows; ++r) {
    hp::OutputMessageRow row;
    row.name = "Out" + std::to_string(r);
    row.uid = static_cast<std::uint16_t>(r + 1);
    row.can_id = static_cast<std::uint32_t>(0x600 + r);
    row.dlc = 8;
    row.period = 100;
    row.can0 = r % 2 == 0;
    row.is_child = row.linked = r % 2 == 1;
    custom.messages.push_back(row);
    hp::MessageLink link;
    link.message_uid = row.uid;
    const auto ident = static_cast<std::uint32_t>(0x100 + r % messages_per_bus);
    link.channels = {
        hp::MessageChannel{hp::CanSignalSource{1, ident, false, "Signal0", 0, 8, true, 0, 1.0, 0.0}, "a", 0, 8, true, 0,
                           1.0, 0.0},
        hp::MessageChannel{hp::CanSignalSource{1, ident, false, "Signal1", 8, 8, true, 0, 1.0, 0.0}, "b", 8, 8, true, 0,
                           1.0, 0.0},
        hp::MessageChannel{hp::channel_source::Digital{3}, "c", 16, 1, true, 0, 1.0, 0.0},
        hp::MessageChannel{hp::channel_source::Axis{0, 1}, "d", 24, 16, true, 1, 0.01, 0.0}};
    link.gateway = hp::GatewayRange{2, ident, ident, false};
    custom.links.push_back(std::move(link));
  }
  haldora_model::buses::custom::InternalParameterMessage triggered;
  triggered.trigger_identifier = 0x50;
  triggered.identifier = 0x51;
  triggered.can1 = true;
  triggered.channels = {{"serial", 0, 32, 0, 100, 4, 12}, {"clock", 32, 32, 0, 1000, 4, 11}};
  custom.triggered_messages = {triggered};
  hp::push_interface(p, haldora_model::buses::InterfaceKind::Custom, 0).settings = std::move(custom);
  // Snapshots of bus signals and logger channels.
  for (int f = 0; f < 4; ++f) {
    hp::SnapshotFile file;
    file.name = "Snapshot" + std::to_string(f);
    file.sampling_rate = 100;
    file.upload_rate = 60;
    for (std::size_t m = 0; m < std::max<std::size_t>(1, messages_per_bus / 40); ++m) {
      dbc::model::DbcSignal signal;
      signal.Name = "Signal0";
      signal.BitCount = 8;
      file.items.push_back({signal, static_cast<std::uint32_t>(0x100 + m), static_cast<std::uint8_t>(f)});
    }
    file.channels = {{0, 1}, {4, 3}, {5, 0}};
    p.snapshot_files.push_back(std::move(file));
  }
  return p;
}

}  // namespace testkit::config_generated
