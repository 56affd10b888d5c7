// Builds a few projects into configurations for the outside checks:
//   config_build_sample <ZovConfig.xsd> <output folder>
// For each project NAME it writes NAME.xml, NAME.zvc, NAME.name (the
// configuration name), NAME.uuid (the project's GUID in UUID byte order, as
// hex), NAME.xml.zvc (the XML read back and encoded), NAME.dec.zvc (the
// ZVC decoded and encoded again), NAME.to.zvc (the ZVC through the checked
// conversion) and NAME.again.zvc (the ZVC loaded into the project and built
// again; NAME.again.err with the reason when that fails), and NAME.again.xml
// (the XML of that second build). A project the build refuses writes only
// NAME.refused with the error's text; NAME.project.err says how the project
// a second load gives differs from the first one's, when it does.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "haldora_config/build.hpp"
#include "haldora_config/build/blocks.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/load/messages.hpp"
#include "haldora_config/rx.hpp"
#include "testkit/config_build.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

namespace {

using testkit::config_build::emptied;
using testkit::config_build::ProjectBuilder;

bool write(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}
bool write(const std::string& path, const std::string& text) { return write(path, text.data(), text.size()); }
bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return write(path, bytes.data(), bytes.size());
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

namespace build = haldora_config::build;

// The block builders on their own, in the order the bus steps use them: a
// CAN FD bus with bit timing and software filters, a classic bus with
// hardware filters, LIN frames, everything routed to three backup
// partitions and to USB.
build::Result<zvd::blocks::ZvdConfig> builders_configuration(haldora_model::project::Project& project) {
  using build::Result;
  namespace rx = haldora_config::rx;
  auto random = testkit::config_build::FixedRandom{}.source();
  auto guid = build::settle_guid(project, false, random);
  if (!guid) return std::unexpected(guid.error());
  build::BuildOptions options;
  build::BuildContext context(options, false);
  if (auto r = build::configuration_block(context, project, *guid, project.name); !r) return std::unexpected(r.error());
  if (auto r = build::storage_blocks(context, project); !r) return std::unexpected(r.error());
  if (auto r = build::usb_interface_block(context, project); !r) return std::unexpected(r.error());

  const auto can_bus = [&](std::uint8_t bus, const build::CanBusSettings& settings) -> Result<> {
    auto uid = rx::next_uid(context, build::kind::kCanInterface);
    if (!uid) return std::unexpected(uid.error());
    auto position =
        build::add_can_interface(context, zvd::blocks::new_block(build::kind::kCanInterface, 5, *uid), settings, bus);
    if (!position) return std::unexpected(position.error());
    if (auto r = build::can_filter_blocks(context, settings, bus, *uid, settings.can_fd); !r) return r;
    return build::usb_to_can_forward(context, *uid);
  };
  build::CanBusSettings fd;
  fd.can_fd = 1;
  fd.bit_rate = 500000;
  fd.fd_bit_rate = 2000000;
  fd.use_bit_timing = 1;
  fd.timing = {13, 2, 1, 4};
  fd.fd_timing = {7, 2, 2, 1};
  fd.can_filters = {{0x100, 0x1FF, true, false}, {0x300, 0x300, true, false}};
  if (auto r = can_bus(0, fd); !r) return std::unexpected(r.error());
  build::CanBusSettings classic;
  classic.bit_rate = 250000;
  classic.autodetect = 1;
  classic.hw_filters = true;
  classic.can_filters = {{0x100, 0x100, true, false}, {0x100, 0x900, false, false}, {0x18FF0000, 0x18FFFFFF, true, true}};
  if (auto r = can_bus(1, classic); !r) return std::unexpected(r.error());

  for (const std::uint8_t dlc : {2, 8}) {
    build::LinMessage frame;
    frame.data = {0xA5, 0x5A, 0x01};
    frame.dlc = dlc;
    frame.ident_start = frame.ident_end = static_cast<std::uint8_t>(0x10 + dlc);
    frame.name = dlc == 8 ? std::optional<std::string>("Log All") : std::nullopt;
    auto position = build::lin_message_block(context, frame);
    if (!position) return std::unexpected(position.error());
    build::note_logged_uid(context, *position);
  }
  build::GatewayCache cache;
  if (auto r = build::gateway_input_message(context, cache, {0x200, 0x200, 1, false}); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = build::route_to_sd_and_usb(context, context.partition_slots.backup); !r) return std::unexpected(r.error());
  return build::finish_config(std::move(context));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: config_build_sample <xsd> <folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto schema = zvd::xml::load_schema(text);
  if (!schema) {
    std::fprintf(stderr, "schema: %s\n", schema.error().text().c_str());
    return 1;
  }
  const std::string folder = argv[2];

  std::vector<std::pair<std::string, haldora_model::project::Project>> projects;
  projects.emplace_back("plain", ProjectBuilder().build());
  projects.emplace_back("new_guid", ProjectBuilder().no_guid().name("Fresh (copy) #1").usb_live().build());
  projects.emplace_back("wide_name", ProjectBuilder().name("Kühl \xF0\x9F\x9A\x9A \xE6\xB8\xA9\xE5\xBA\xA6").build());
  projects.emplace_back("partition_2", ProjectBuilder().trigger(0, 1, 60, 5).trigger(2, 0, 0, 3).build());
  projects.emplace_back("downsampled", ProjectBuilder().downsampling({10, 20, 30}).key("0123456789abcdef").build());
  {
    ProjectBuilder b;
    auto& g = b.project().general;
    g.wake_timed = g.wake_every_day = g.wake_after_sleep = g.wake_on_can1 = 1;
    g.sleep_mode = 1;
    g.can_sleep_minutes = 1092;
    projects.emplace_back("wake_up", b.build());
  }

  {
    // A UDS bus: two requests sent once, three in a cycle, and a J1939 filter.
    ProjectBuilder b;
    haldora_model::project::ProjectInterface bus;
    haldora_model::buses::BusSettings settings;
    const auto request = [](std::string name, std::uint8_t protocol) {
      haldora_model::project::OutputMessageRow row;
      row.name = std::move(name);
      row.can_id = 0x7E0;
      row.rx_ident = 0x7E8;
      row.protocol_type = protocol;
      row.data = {0x02, 0x10, 0x03};
      row.dlc = 8;
      row.period = 100;
      return row;
    };
    settings.ecu_commands_a = {request("once 1", 0), request("once 2", 0)};
    settings.ecu_commands_b = {request("cyclic 1", 0), request("cyclic 2", 0), request("cyclic 3", 0)};
    // A J1939 filter, whose extra flag must stay out of both forms.
    settings.j1939_filters = {{0xFEF1, 0x00, 0xFF, 1}};
    bus.settings = settings;
    b.project().interfaces.push_back(bus);
    projects.emplace_back("uds_bus", b.build());
    // An XCP bus with three DAQ identifiers and a seed-and-key exchange,
    // streamed over USB.
    ProjectBuilder x;
    x.usb_live();
    haldora_model::buses::BusSettings xcp;
    xcp.ecu_commands_a = {request("CONNECT", 2), request("GET_SEED C:\\keys\\ecu.bin", 2), request("Send Key", 2)};
    xcp.ecu_commands_b = {request("cyclic 1", 2)};
    xcp.daq_idents = {0x301, 0x302, 0x303};
    bus.settings = xcp;
    x.project().interfaces.push_back(bus);
    projects.emplace_back("xcp_bus", x.build());
  }

  projects.emplace_back("builders", ProjectBuilder().usb_live().trigger(1).trigger(2).trigger(3).build());
  // The channel bus with the accelerometer in each mode (six geofences, of
  // which four reach the logger), and triggers of every condition kind with
  // a DM1 trigger and a stop trigger with its LED.
  for (const std::uint8_t mode : {0, 1, 2}) {
    ProjectBuilder b;
    haldora_model::project::push_interface(b.project(), haldora_model::buses::InterfaceKind::Channels, 0).settings =
        testkit::config_build::every_input(mode);
    projects.emplace_back("inputs_mode" + std::to_string(mode), b.build());
  }
  projects.emplace_back("triggers", testkit::config_build::every_trigger_kind());
  // FTP and S3 upload over the mobile network and Wi-Fi, the FTP password
  // sealed under a hex key and the S3 secret under a pass phrase, and a
  // snapshot of a bus signal and the logger's channels.
  {
    ProjectBuilder b;
    auto& p = b.project();
    haldora_model::project::push_interface(p, haldora_model::buses::InterfaceKind::Can, 0);
    haldora_model::project::push_interface(p, haldora_model::buses::InterfaceKind::Channels, 0).settings =
        testkit::config_build::every_input(1);
    auto& g = p.general;
    g.use_ftp = g.use_mobile = g.use_wifi = 1;
    g.ftp.emplace();
    g.ftp->label = "Depot";
    g.ftp->server_name = "ftp.example.org";
    g.ftp->user = "logger";
    g.ftp->password = "hunter22";
    g.ftp->aes_key = "00112233445566778899aabbccddeeff";
    g.ftp->port = 21;
    g.mobile.emplace();
    g.mobile->apn = "internet.example";
    g.mobile->real_time_source = 2;
    g.mobile->ntp_server = "pool.ntp.example";
    g.wifi.ssid = "yard";
    g.wifi.psk = "wifi-psk";
    g.cloud.enabled = 1;
    g.cloud.endpoint = "HTTPS://S3.Example.COM";
    g.cloud.bucket = "fleet";
    g.cloud.secret_key = "wJalrXUtnFEMI/K7MDENG";
    g.cloud.aes_key = "harbour lights";
    haldora_model::project::SnapshotFile file;
    file.name = "Engine";
    file.sampling_rate = 100;
    file.upload_rate = 60;
    dbc::model::DbcSignal rpm;
    rpm.Name = "Rpm";
    rpm.StartBit = 8;
    rpm.BitCount = 16;
    file.items = {{rpm, 0x100, 0}};
    file.channels = {{0, 3}, {4, 3}, {5, 0}};
    p.snapshot_files = {file};
    projects.emplace_back("network_snapshots", b.build());
  }

  projects.emplace_back("custom_outputs", testkit::config_build::custom_outputs_project());
  projects.emplace_back("unresolved_triggers", testkit::config_build::unresolved_triggers());
  projects.emplace_back("rows_on_several_buses", testkit::config_build::rows_on_several_buses());
  projects.emplace_back("clock_values", testkit::config_build::clock_values());
  // Fed over USB (the build option), each GNSS message recorded once.
  projects.emplace_back("gnss_over_usb", testkit::config_build::with_buses().usb_live().build());
  // A trigger on a digital input the channel bus does not have.
  {
    ProjectBuilder b = testkit::config_build::with_buses();
    b.trigger(0);
    auto& t = b.project().triggers.back();
    t.name = "Door open";
    t.unresolved = 0;
    t.source = haldora_model::project::trigger_source::Digital{
        {static_cast<std::uint8_t>(haldora_model::buses::InterfaceKind::Channels), 0}, 7, 1};
    projects.emplace_back("trigger_on_missing_input", b.build());
  }
  // Bus logging: log-all with its CAN error frames and identifier filters
  // on a CAN FD bus, hardware filters on a second bus, a LIN master with its
  // frames and schedule and a LIN bus that logs every frame.
  {
    namespace buses = haldora_model::buses;
    ProjectBuilder b;
    auto& p = b.project();
    auto& fd = std::get<buses::BusSettings>(
        haldora_model::project::push_interface(p, buses::InterfaceKind::Can, 0).settings);
    fd.can_fd = 1;
    fd.log_all = 1;
    fd.log_can_errors = 1;
    auto& classic = std::get<buses::BusSettings>(
        haldora_model::project::push_interface(p, buses::InterfaceKind::Can, 1).settings);
    classic.hardware_filtering = 1;
    classic.hardware_filters = {{std::string("Body"), 0, 0x100, 0x1FF, 1, 0, 1, 0, 0},
                                {std::nullopt, 1, 0x18FF0000, 0x18FFFFFF, 1, 0, 1, 1, 0}};
    auto& master = std::get<buses::LinSettings>(
        haldora_model::project::push_interface(p, buses::InterfaceKind::Lin, 0).settings);
    master.master_mode = 1;
    buses::LinFrame frame;
    frame.name = "Seat";
    frame.ident_start = frame.ident_end = 0x21;
    frame.dlc = 4;
    frame.data = {1, 2, 3, 4};
    master.frames = {frame};
    p.lin_schedule_draft_1 = haldora_model::project::LinScheduleDraft{"Table1", {{"Seat", 10, 0x21, 4}, {"Door", 20, 0x22, 2}}};
    auto& listener = std::get<buses::LinSettings>(
        haldora_model::project::push_interface(p, buses::InterfaceKind::Lin, 1).settings);
    listener.log_all = 1;
    projects.emplace_back("bus_logging", b.build());
  }

  // A load leaves CAN buses 0 to 3 in the project, and each takes a UID in
  // the next build: every project starts with all four, so that a second
  // build can agree with the first.
  for (auto& [name, project] : projects) {
    for (std::uint8_t bus = 0; bus < 4; ++bus) {
      const bool held = std::any_of(project.interfaces.begin(), project.interfaces.end(), [&](const auto& i) {
        return i.kind == haldora_model::buses::InterfaceKind::Can && i.index == bus &&
               std::holds_alternative<haldora_model::buses::BusSettings>(i.settings);
      });
      if (!held) haldora_model::project::push_interface(project, haldora_model::buses::InterfaceKind::Can, bus);
    }
  }

  // Scale factors as a load reads them, each stored as a 64-bit and as a
  // 32-bit float: "value read" per line, for the check against numpy.
  {
    std::string lines;
    for (const double x : {0.1, 1e-7, 3.4e38, 1e39, -0.3, 1.0 / 3.0, 16777217.0, 1e-45, 1.4e-45, 3e-45, 1e-40,
                           2.5e-39, 1.17549435e-38, 123456.789, -2.5e-10}) {
      for (const bool single : {false, true}) {
        zvd::blocks::PropertyList props;
        const auto value = single ? zvd::blocks::PropValue::f32(static_cast<float>(x)) : zvd::blocks::PropValue::f64(x);
        (void)zvd::blocks::add_prop(props, "ParA", zvd::blocks::Mode::Scalar, zvd::blocks::kF64,
                                    zvd::blocks::CountSpec::none(), value);
        char text[96];
        std::snprintf(text, sizeof text, "%.17g %.17g\n", single ? static_cast<double>(static_cast<float>(x)) : x,
                      haldora_config::load::read_scale(props, "ParA"));
        lines += text;
      }
    }
    if (!write(folder + "/scales.txt", lines)) return 1;
  }

  int failures = 0;
  for (auto& [name, project] : projects) {
    auto random = testkit::config_build::FixedRandom{}.source();
    haldora_config::build::BuildOptions options;
    options.gnss_over_usb = name == "gnss_over_usb";
    auto configuration = name == "builders" ? builders_configuration(project)
                                            : haldora_config::build::assemble_blocks(project, options, false, true, random);
    if (!configuration) {
      // Refused: the check reads the reason.
      if (!write(folder + "/" + name + ".refused", configuration.error().text())) ++failures;
      continue;
    }
    auto out = haldora_config::build::encode_outputs(*schema, std::move(*configuration));
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), out.error().text().c_str());
      ++failures;
      continue;
    }
    const std::string base = folder + "/" + name;
    bool ok = write(base + ".xml", out->xml) && write(base + ".zvc", out->zvc) && write(base + ".name", out->name) &&
              write(base + ".uuid", hex(project.uuid));
    auto from_xml = zvd::xml::read_config_xml(out->xml, *schema);
    if (from_xml) {
      if (auto bytes = zvd::zvd::encode_config(*from_xml, true)) ok = ok && write(base + ".xml.zvc", *bytes);
    } else {
      std::fprintf(stderr, "%s: XML does not read back: %s\n", name.c_str(), from_xml.error().text().c_str());
    }
    if (auto decoded = testkit::config_build::read_zvc(out->zvc)) {
      if (auto bytes = zvd::zvd::encode_config(*decoded, true)) ok = ok && write(base + ".dec.zvc", *bytes);
    } else {
      std::fprintf(stderr, "%s: ZVC does not decode\n", name.c_str());
    }
    // Through the checked conversion, and loaded and built again.
    if (auto converted = haldora_config::load::to_zvc(*schema, false, out->zvc)) {
      ok = ok && write(base + ".to.zvc", *converted);
    } else {
      std::fprintf(stderr, "%s: to_zvc: %s\n", name.c_str(), converted.error().text().c_str());
    }
    if (name != "builders") {
      auto loaded = emptied(project);
      auto summary = haldora_config::load::load_project(*schema, false, loaded, out->zvc, false);
      // A failed load or second build is written down for the check, which
      // knows the configurations that cannot come back whole.
      if (!summary) {
        ok = ok && write(base + ".again.err", "load: " + summary.error().text());
      } else if (auto again = haldora_config::build::build_config(loaded, *schema, false, options, random)) {
        ok = ok && write(base + ".again.zvc", again->zvc) && write(base + ".again.xml", again->xml);
        // Load, build, load: the second load must give the project the
        // first one gave.
        auto reloaded = emptied(project);
        if (auto r = haldora_config::load::load_project(*schema, false, reloaded, again->zvc, false); !r) {
          ok = ok && write(base + ".project.err", "second load: " + r.error().text());
        } else if (const auto d = testkit::config_build::project_differences(loaded, reloaded); !d.empty()) {
          ok = ok && write(base + ".project.err", "the second load differs in " + d.front());
        }
      } else {
        ok = ok && write(base + ".again.err", "second build: " + again.error().text());
      }
    }
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
