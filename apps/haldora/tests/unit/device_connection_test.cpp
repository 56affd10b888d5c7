// Connecting to loggers: the USB scan and reopen on an emulated USB bus, the
// TCP/IP connect against the emulator's sockets, the start checks of the
// connect, the disconnect question and the unlock start.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/jobs.hpp"
#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "kvusb/error.hpp"
#include "testkit/temp_dir.hpp"

namespace device_connection_test {

using haldora::app::App;
using haldora::device::ConnectResult;
using haldora::device::DiscoveredLogger;
using haldora::device::TextOr;
using haldora::device::UsbListEntry;
using haldora::device::UsbScanResult;
using testkit::emu::EmulatedUsbBus;
namespace connection = haldora::device::connection;

constexpr const char* kSerialA = "ZOV02_A1_B005_SN0000001";
constexpr const char* kSerialB = "ZOV02_A1_B005_SN0000002";

// Runs the scan job on the calling thread, so its result is already in the channel when try_recv
// looks. An empty channel or an error text ends the test with an exception. `skip` is the device
// id of a logger that is already connected.
UsbScanResult scan(EmulatedUsbBus& bus, std::optional<std::string> skip = std::nullopt) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<TextOr<UsbScanResult>>();
  connection::usb_scan_job(std::move(skip), bus, sender);
  auto got = receiver.try_recv();
  if (!got || !*got) throw std::runtime_error("the scan sent nothing");
  return std::move(**got);
}

}  // namespace device_connection_test
namespace haldora::device {
// Has to live in the namespace of UsbLoggerEntry: GoogleTest finds PrintTo through
// argument-dependent lookup and would otherwise print the raw bytes of the entry in a failure
// message.
void PrintTo(const UsbLoggerEntry& e, std::ostream* out) { *out << "{\"" << e.serial << "\", " << e.slot << "}"; }
}  // namespace haldora::device
namespace device_connection_test {

// Flattens the table to one text per slot, with "-" for a free one, so that a single comparison
// covers both the order and the gaps.
std::vector<std::string> slot_ids(const haldora::device::UsbSlotTable& table) {
  std::vector<std::string> ids;
  for (const auto& slot : table.slots) ids.push_back(slot ? slot->device_id : "-");
  return ids;
}

using device_test::Device;

// ---- USB scan ---------------------------------------------------------------

TEST(UsbScan, OpensLoggersSkipsTheConnectedOneAndWordsOpenFailures) {
  EmulatedUsbBus bus;
  bus.plug(device_test::bus_logger(1, kSerialA));                          // level 2: listed
  bus.plug(device_test::bus_logger(2, "ZOV02_A1_B005_SN0000009", 0x0d97));  // level 0: kept, not listed
  testkit::emu::PluggedDevice busy;                                        // held by another program
  busy.ports = {3};
  bus.plug(busy);
  // With another vendor and product id this device is passed over silently. It takes no slot and
  // adds no error, unlike the busy one, which is recognised but cannot be opened.
  testkit::emu::PluggedDevice mouse;
  mouse.ports = {4};
  mouse.vendor_id = 0x046d;
  mouse.product_id = 0xc077;
  bus.plug(mouse);
  bus.plug(device_test::bus_logger(5, kSerialB, 0x0f14));  // level 3: listed
  bus.plug(device_test::bus_logger(6, "ZOV02_A1_B005_SN0000006"));  // the connected logger

  const UsbScanResult r = scan(bus, "1-6");
  // Slots fill in the order in which loggers are opened, without gaps for those that failed or
  // were skipped: port 5 lands in slot 2. The table has ten places, and the free ones stay in it.
  EXPECT_EQ(slot_ids(r.slots), (std::vector<std::string>{"1-1", "1-2", "1-5", "-", "-", "-", "-", "-", "-", "-"}));
  EXPECT_EQ(r.slots.slots[0]->protocol_level, 2);
  EXPECT_EQ(r.slots.slots[1]->protocol_level, 0);
  EXPECT_EQ(r.slots.slots[2]->protocol_level, 3);
  EXPECT_EQ(r.slots.skip_id, std::optional<std::string>("1-6"));
  // The number is the slot, not the place in the list. kSerialB is listed second but sits in slot
  // 2, because the level 0 logger in slot 1 is kept and not shown.
  EXPECT_EQ(r.listed, (std::vector<UsbListEntry>{{kSerialA, 0}, {kSerialB, 2}}));
  // Built from the library's own formatter, so the test pins the "PID" prefix and the join, not
  // the wording of the USB error.
  const std::string reason =
      kvusb::error::fmt_usb_error(kvusb::UsbError::Open{"Access denied (insufficient permissions)"});
  EXPECT_EQ(r.errors, (std::vector<std::string>{"PID 0D97: " + reason}));
  // The connected logger's device was not touched.
  EXPECT_TRUE(bus.face(5)->device()->written(0x02).empty());
}

TEST(UsbScan, KeepsTenLoggersAndSeesPlugAndUnplug) {
  EmulatedUsbBus bus;
  // Port 1 gets the serial ending in 11 and port 11 the one ending in 21, so all serials have the
  // same length.
  for (std::uint8_t port = 1; port <= 11; ++port) {
    bus.plug(device_test::bus_logger(port, "ZOV02_A1_B005_SN00000" + std::to_string(10 + port)));
  }
  UsbScanResult r = scan(bus);
  EXPECT_EQ(r.listed.size(), 10U);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(slot_ids(r.slots).back(), "1-10");
  // The eleventh was neither opened nor asked anything.
  EXPECT_TRUE(bus.face(10)->device()->written(0x02).empty());

  r = {};  // closes the devices
  // Takes away the logger on port 1. The ten that remain now all fit, which brings port 11 into
  // the last slot.
  bus.unplug(0);
  r = scan(bus);
  EXPECT_EQ(slot_ids(r.slots).front(), "1-2");
  EXPECT_EQ(slot_ids(r.slots).back(), "1-11");
  EXPECT_EQ(r.listed.back().serial, "ZOV02_A1_B005_SN0000021");
}

// ---- reopen after a restart ---------------------------------------------------

TEST(UsbReopen, TakesOnlyTheLoggerItIsLookingFor) {
  // A logger that answers but gives no serial, which is the one case where a reopen may accept a
  // device it cannot identify.
  testkit::emu::EmuSetup no_serial;
  no_serial.serial = 0;
  struct Case {
    const char* name;
    std::vector<testkit::emu::PluggedDevice> plugged;
    std::string wanted;
    std::optional<std::string> found;  // the port's slot text
  };
  // A serial that can be read must match once surrounding blanks are trimmed, even if just one
  // logger is attached. A lone logger without a readable serial is taken, since there is nothing
  // to contradict it.
  const std::vector<Case> cases = {
      {"the second of two", {device_test::bus_logger(1, kSerialA), device_test::bus_logger(2, kSerialB)},
       std::string(" ") + kSerialB + " ", "1-2"},
      {"a lone logger of another serial", {device_test::bus_logger(1, kSerialA)}, kSerialB, std::nullopt},
      {"a lone logger whose serial cannot be read", {device_test::bus_logger(1, "FAKE0001", 0x07c2, no_serial)},
       kSerialB, "1-1"},
      {"nothing attached", {}, kSerialA, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new bus for each case, held by a shared pointer because the reopen request is given the
    // bus along with the serial.
    auto bus = std::make_shared<EmulatedUsbBus>();
    for (const auto& d : c.plugged) bus->plug(d);
    const connection::ReopenUsbLogger reopen(c.wanted, bus);
    const haldora::device::Link link = connection::reopen_usb_logger_once(reopen);
    ASSERT_EQ(link != nullptr, c.found.has_value()) << c.name;
    if (!link) continue;
    EXPECT_FALSE(link->is_network()) << c.name;
    // Turns the expected slot text into the position on the bus: port 1 was plugged first and has
    // index 0, port 2 has index 1.
    const std::size_t index = *c.found == "1-1" ? 0 : 1;
    // The link is the opened device of that port: its requests go there.
    const std::size_t before = bus->face(index)->device()->written(0x02).size();
    EXPECT_TRUE(link->read_firmware_version()) << c.name;
    EXPECT_GT(bus->face(index)->device()->written(0x02).size(), before) << c.name;
  }
  EXPECT_EQ(connection::no_reopen()(), nullptr);
}

// ---- USB connect ---------------------------------------------------------------

TEST(UsbConnect, ChosenLoggerConnectsAndTheNextScanListsItFirst) {
  Device f;
  f.bus->plug(device_test::bus_logger(1, kSerialA));
  f.bus->plug(device_test::bus_logger(2, kSerialB));
  f.app.device.usb_scan_requested = true;
  haldora::device::spawn_usb_scan(f.app);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.app.device.status_text, "2 logger(s) found");
  EXPECT_TRUE(f.app.device.usb_choice.open);

  // The connect takes the slot stored in the list entry, not the entry's position in the list. The
  // two differ as soon as a kept logger is not listed.
  haldora::device::start_usb_connect(f.app, f.app.device.usb_loggers[1].slot);
  // The chosen logger leaves the list as soon as the connect starts, before its job has finished,
  // and the other one keeps its slot number.
  EXPECT_EQ(f.app.device.usb_loggers, (std::vector<UsbListEntry>{{kSerialA, 0}}));
  EXPECT_EQ(f.app.device.connecting_device_id, std::optional<std::string>("1-2"));
  ASSERT_TRUE(f.settle());
  ASSERT_TRUE(f.app.device.link);
  EXPECT_FALSE(f.app.device.link->is_network());
  EXPECT_EQ(f.app.device.active_usb_id, std::optional<std::string>("1-2"));
  EXPECT_EQ(f.app.device.status_text, "Connected");

  haldora::device::spawn_usb_scan(f.app);
  ASSERT_TRUE(f.settle());
  // The emulated logger has no identity page: its serial text is the
  // padded "not set" line, listed trimmed.
  EXPECT_EQ(f.app.device.connected_logger->serial, kolven_link::kNotSetSerialText);
  // The connected logger is put in front with a marker instead of a slot number, and it is
  // included in the count of the status text.
  EXPECT_EQ(f.app.device.usb_loggers, (std::vector<UsbListEntry>{
                                          {"Serial Number: Not set", haldora::device::kConnectedUsbSlot}, {kSerialA, 0}}));
  EXPECT_EQ(f.app.device.status_text, "2 logger(s) found");
  // The connected device is left out of the new scan, so its id must not turn up in the table.
  for (const auto& id : slot_ids(*f.app.device.usb_slots)) EXPECT_NE(id, "1-2");
}

TEST(UsbConnect, SlotsOutsideTheScanOrAlreadyTakenDoNothing) {
  Device f;
  f.bus->plug(device_test::bus_logger(1, kSerialA));
  haldora::device::start_usb_connect(f.app, 0);  // no scan yet
  EXPECT_TRUE(f.app.device.connect_job.empty());
  haldora::device::spawn_usb_scan(f.app);
  ASSERT_TRUE(f.settle());
  // With one logger attached, slot 1 is free and 10 lies past the last index of the table, which
  // is 9. The marker of the connected logger is not a slot that can be connected either.
  for (const std::uint32_t slot : {1U, 10U, haldora::device::kConnectedUsbSlot}) {
    haldora::device::start_usb_connect(f.app, slot);
    EXPECT_TRUE(f.app.device.connect_job.empty()) << slot;
  }
  haldora::device::start_usb_connect(f.app, 0);
  EXPECT_FALSE(f.app.device.connect_job.empty());
  ASSERT_TRUE(f.settle());
  // The first connect took the device out of slot 0, so asking for the slot again finds it empty
  // and starts nothing.
  haldora::device::start_usb_connect(f.app, 0);  // taken by the first connect
  EXPECT_TRUE(f.app.device.connect_job.empty());
}

// ---- TCP/IP connect: the start ------------------------------------------------------

TEST(TcpConnectStart, TrimsPicksAFoundLoggerOrRefuses) {
  // The jobs are not run: only what the start leaves in the App counts here.
  haldora::file_picker::detail::set_thread_starter([](std::move_only_function<void()>) {});
  // The blanks around this address are intended: a picked row's address must be trimmed just like
  // typed text.
  const DiscoveredLogger one{"ip:10.0.0.7", "10.0.0.7", "", " 10.0.0.7 ", "", ""};
  const DiscoveredLogger two{"ip:10.0.0.8", "10.0.0.8", "", "10.0.0.8", "", ""};
  struct Case {
    const char* name;
    std::string host;
    std::vector<DiscoveredLogger> rows;
    std::optional<std::size_t> selected;
    std::string refusal;  // empty: the job starts with `expect`
    std::string expect;
  };
  // Typed text wins once trimmed. With an empty box the selected row is used, and a lone row
  // serves even when the selection, here 4, points past the list. Two rows without a selection are
  // ambiguous and are refused. A bare IPv6 address is refused at the start, while one in brackets
  // is passed on as a host name and left to the job.
  const std::vector<Case> cases = {
      {"blanks around an address", " 10.0.0.5 ", {}, {}, "", "10.0.0.5"},
      {"empty box, one found logger", "", {one}, {}, "", "10.0.0.7"},
      {"empty box, one found logger, bad selection", "", {one}, 4, "", "10.0.0.7"},
      {"empty box, two found, second selected", "  ", {one, two}, 1, "", "10.0.0.8"},
      {"empty box, two found, none selected", "", {one, two}, {}, "Please enter host or IPv4 address.", ""},
      {"empty box, nothing found", "", {}, {}, "Please enter host or IPv4 address.", ""},
      {"an IPv6 address", "fe80::1", {}, {}, "Only IPv4 addresses are supported.", ""},
      {"an IPv6 address in brackets", "[fe80::1]", {}, {}, "", "[fe80::1]"},
      {"an address with more after it", "10.0.0.5:80", {}, {}, "", "10.0.0.5:80"},
      {"a host name", "logger.local", {}, {}, "", "logger.local"},
  };
  for (const Case& c : cases) {
    App app;
    auto& d = app.device;
    d.host_text = c.host;
    d.discovered_loggers = c.rows;
    d.selected_discovered = c.selected;
    connection::start_tcp_connect(app);
    // On a start the box is rewritten to the host really used.
    if (c.refusal.empty()) {
      EXPECT_EQ(d.host_text, c.expect) << c.name;
      EXPECT_EQ(d.connecting_to, c.expect) << c.name;
      EXPECT_EQ(d.status_text, "Connecting to " + c.expect + "…") << c.name;
      EXPECT_FALSE(d.connect_job.empty()) << c.name;
      EXPECT_FALSE(d.notice_message) << c.name;
    } else {
      // A refusal leaves the box as it was typed, blanks included, so that the user can correct
      // it.
      EXPECT_EQ(d.host_text, c.host) << c.name;
      EXPECT_EQ(d.status_text, c.refusal) << c.name;
      ASSERT_TRUE(d.notice_message) << c.name;
      EXPECT_EQ(d.notice_message->title.str(), "Error") << c.name;
      EXPECT_EQ(d.notice_message->text.str(), c.refusal) << c.name;
      EXPECT_EQ(d.notice_message->icon, haldora::device::MessageIcon::Error) << c.name;
      EXPECT_TRUE(d.connect_job.empty()) << c.name;
    }
  }
  // A serial held for the LTE check blocks the connect even though the host is valid.
  App held;
  held.device.lte_handover_serial = kSerialA;
  held.device.host_text = "10.0.0.5";
  connection::start_tcp_connect(held);
  EXPECT_EQ(held.device.status_text, "Stop LTE Check first.");
  EXPECT_TRUE(held.device.connect_job.empty());
  // The starter is shared by the whole process. Left in place, it would swallow the jobs of later
  // tests, which would then wait for results that do not come.
  haldora::file_picker::detail::set_thread_starter({});
}

// This is a test of the beginning of the text, not of the whole: whatever follows a complete
// address is ignored.
TEST(TcpConnectStart, OnlyAFullDottedQuadStartsAnAddress) {
  for (const char* yes : {"10.0.0.5", "255.255.255.255", "1.2.3.4x", "10.0.0.5.6", "1.2.3.1000", "0.0.0.0:5053"}) {
    EXPECT_TRUE(connection::starts_with_ipv4(yes)) << yes;
  }
  // A number above 255, an empty part or a missing fourth part fails. So does a leading blank,
  // which means that callers have to trim first.
  for (const char* no : {"", "10.0.0", "256.1.1.1", "1..2.3", "a1.2.3.4", " 1.2.3.4", "fe80::1", "1.2.3."}) {
    EXPECT_FALSE(connection::starts_with_ipv4(no)) << no;
  }
}

// ---- TCP/IP connect: the job ----------------------------------------------------------

TEST(TcpConnectJob, FindsTheAddressAsksTheResolverOnlyWhenItMustAndConnects) {
  // The emulated logger listens on real local sockets. Its ports are read from it and put in the
  // settings, because the job would otherwise try the default ones.
  device_test::TcpLogger logger;
  kolven_link::socket::SocketSettings socket;
  socket.command_port = logger.face.command_port();
  socket.stream_port = logger.face.stream_port();
  socket.connect_timeout = std::chrono::seconds(2);
  const std::vector<DiscoveredLogger> rows = {
      {"ts:lab", "Logger-Lab", "", "127.0.0.1", "", ""},
      {"ip:10.9.9.9", "Blank", "", "", "", ""},
  };
  struct Case {
    const char* name;
    std::string host;
    std::optional<std::string> resolves_to;
    bool resolver_asked;
    std::string address;  // empty: fails with `error`
    std::string error;
  };
  // The order is: an address as it stands, then a found row whose name or key matches in any
  // letter case, then the resolver. A matching row without an address does not end the search, so
  // "blank" still reaches the resolver and fails there.
  const std::vector<Case> cases = {
      {"an address", "127.0.0.1", std::nullopt, false, "127.0.0.1", ""},
      {"a found logger's name in other letter case", "logger-lab", std::nullopt, false, "127.0.0.1", ""},
      {"a found logger's key", "TS:LAB", std::nullopt, false, "127.0.0.1", ""},
      {"a found row without an address", "blank", std::nullopt, true, "", "Unable to resolve host to IPv4 address."},
      {"a name the resolver knows", "lab.example", "127.0.0.1", true, "127.0.0.1", ""},
      {"an address in brackets", "[fe80::1]", std::nullopt, true, "", "Unable to resolve host to IPv4 address."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    haldora::device::Transports t;
    t.socket = socket;
    // Records what it was asked, so the test can tell a connect that needed no lookup from one
    // whose lookup happened to succeed. It captures by reference, which works because the job runs
    // on this thread and is done before the loop body ends.
    t.resolve = [&](const std::string& host) {
      asked.push_back(host);
      return c.resolves_to;
    };
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ConnectResult>();
    connection::tcp_connect_job(c.host, rows, nullptr, t, sender);
    auto got = receiver.try_recv();
    ASSERT_TRUE(got) << c.name;
    // The resolver gets the host as it was typed, and at most once.
    EXPECT_EQ(asked, c.resolver_asked ? std::vector<std::string>{c.host} : std::vector<std::string>{}) << c.name;
    if (c.address.empty()) {
      ASSERT_FALSE(*got) << c.name;
      EXPECT_EQ(got->error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(*got) << c.name << ": " << got->error();
    ASSERT_TRUE((*got)->network) << c.name;
    // Both texts are kept: the host as the user gave it and the address the connection was made
    // to. For "logger-lab" they differ.
    EXPECT_EQ((*got)->network->host, c.host) << c.name;
    EXPECT_EQ((*got)->network->address, c.address) << c.name;
    EXPECT_TRUE((*got)->link->is_network()) << c.name;
  }
}

TEST(TcpConnectJob, NothingListeningAsksToCheckTheNetwork) {
  std::uint16_t port = 0;
  {
    device_test::TcpLogger gone;  // its port is free again once it is gone
    port = gone.face.command_port();
  }
  haldora::device::Transports t;
  t.socket.command_port = port;
  t.socket.connect_timeout = std::chrono::seconds(2);
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ConnectResult>();
  connection::tcp_connect_job("127.0.0.1", {}, nullptr, t, sender);
  auto got = receiver.try_recv();
  ASSERT_TRUE(got && !*got);
  // The checks read the English form, so they do not depend on the language that is shown.
  EXPECT_TRUE(got->error().english().ends_with(". Please check that the logger is connected to the network"))
      << got->error();
  // Longer than the hint alone, so the reason for the failure must stand in front of it.
  EXPECT_GT(got->error().english().size(),
            std::string(". Please check that the logger is connected to the network").size());
}

TEST(TcpConnectJob, LockedNetworkLoggerConnectsLockedWithoutAnUnlockAnswer) {
  testkit::emu::EmuSetup setup;
  setup.version = {2, 1, 0, 0, 1};
  setup.locked = true;
  device_test::TcpLogger logger(setup);
  // Supplies a key source, so that the logger staying locked is not merely due to having no keys
  // to try.
  Device f;  // its key provider
  haldora::device::Transports t;
  t.socket.command_port = logger.face.command_port();
  t.socket.stream_port = logger.face.stream_port();
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ConnectResult>();
  connection::tcp_connect_job("127.0.0.1", {}, f.app.device.key_source, t, sender);
  auto got = receiver.try_recv();
  ASSERT_TRUE(got && *got) << (got ? got->error().english() : "nothing sent");
  // Being locked does not fail the connect: the job hands over the logger with the flag set. The
  // emulator's own state confirms that nothing unlocked it on the way.
  EXPECT_TRUE((*got)->logger.locked);
  EXPECT_TRUE(logger.emulator->state().locked);
}

TEST(TcpConnect, EndToEndTheConnectionIsTakenOver) {
  device_test::TcpLogger logger;
  Device f;
  int resolver_calls = 0;
  f.app.device.transports.socket.command_port = logger.face.command_port();
  f.app.device.transports.socket.stream_port = logger.face.stream_port();
  // Knows no host at all, so a needless lookup would show up both in the counter and as a failed
  // connect.
  f.app.device.transports.resolve = [&](const std::string&) {
    ++resolver_calls;
    return std::optional<std::string>();
  };
  f.app.device.host_text = " 127.0.0.1 ";
  connection::start_tcp_connect(f.app);
  EXPECT_EQ(f.app.device.host_text, "127.0.0.1");
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(resolver_calls, 0);
  ASSERT_TRUE(f.app.device.link);
  EXPECT_TRUE(f.app.device.link->is_network());
  // For a typed address the host and the IP are the same text.
  EXPECT_EQ(f.app.device.logger_host, std::optional<std::string>("127.0.0.1"));
  EXPECT_EQ(f.app.device.logger_ip, std::optional<std::string>("127.0.0.1"));
  EXPECT_EQ(f.app.device.status_text, "Connected");
}

// ---- the system resolver ----------------------------------------------------------------

TEST(Resolver, TakesTheFirstIpv4AnswerAndAgreesWithGetent) {
  // The answer list is built by hand on the stack, with the IPv6 entry first and linked to the
  // IPv4 one. It was not allocated by getaddrinfo, so it must not be passed to freeaddrinfo.
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.4", &v4.sin_addr);
  addrinfo second{};
  second.ai_family = AF_INET;
  second.ai_addr = reinterpret_cast<sockaddr*>(&v4);
  second.ai_addrlen = sizeof v4;
  addrinfo first{};
  first.ai_family = AF_INET6;
  first.ai_addr = reinterpret_cast<sockaddr*>(&v6);
  first.ai_addrlen = sizeof v6;
  first.ai_next = &second;
  EXPECT_EQ(connection::first_ipv4(&first), std::optional<std::string>("192.0.2.4"));
  // Cutting the link leaves the IPv6 entry alone, which must give no address rather than a
  // converted one.
  first.ai_next = nullptr;
  EXPECT_EQ(connection::first_ipv4(&first), std::nullopt);  // IPv6 only

  std::string getent;
  // The expected address comes from the system itself, because what localhost maps to depends on
  // the machine. Each output line starts with the address, so the text up to the first blank of
  // the first line is enough.
  if (FILE* pipe = popen("getent ahostsv4 localhost", "r")) {
    char line[256] = {};
    if (fgets(line, sizeof line, pipe) != nullptr) getent = std::string(line).substr(0, std::string(line).find(' '));
    pclose(pipe);
  }
  // Without any output from getent there is nothing to compare with, so the test stops here
  // instead of comparing with an empty text.
  ASSERT_FALSE(getent.empty());
  EXPECT_EQ(connection::system_resolve("localhost"), std::optional<std::string>(getent));
}

// ---- disconnect ----------------------------------------------------------------------------

void connect_emulated(App& app, device_test::UsbLogger& logger, std::string serial) {
  // Puts the app in the connected state without running a connect job. The serial is the given
  // text and not one read from the emulator, so tests can choose it, even as empty.
  haldora::device::ConnectedLogger connected;
  connected.serial = std::move(serial);
  haldora::device::take_over_identity(app.device, {connected, logger.link, std::nullopt});
}

TEST(Disconnect, QuestionNamesTheLoggerInTheUiLanguage) {
  // An empty serial and a missing one are different cases: the first is a connected logger without
  // a known name, the second means that there is no link and so nothing to ask.
  struct Case {
    const char* name;
    std::optional<std::string> serial;  // none: no link
    haldora::i18n::UiLanguage language;
    std::string text;  // empty: no question
  };
  const std::vector<Case> cases = {
      {"a known serial", kSerialA, haldora::i18n::UiLanguage::English,
       std::string("Are you sure you want to disconnect from ") + kSerialA + "?"},
      {"no serial", "", haldora::i18n::UiLanguage::English, "Are you sure you want to disconnect from the logger?"},
      {"no serial, Chinese", "", haldora::i18n::UiLanguage::Chinese, "确定要断开与 记录仪 的连接吗？"},
      {"no link", std::nullopt, haldora::i18n::UiLanguage::English, ""},
  };
  for (const Case& c : cases) {
    // Has to live through the whole round, because the text is read in the language that is active
    // at that moment.
    const haldora::i18n::LanguageGuard speak(c.language);
    device_test::UsbLogger logger;
    App app;
    if (c.serial) connect_emulated(app, logger, *c.serial);
    haldora::device::ask_disconnect(app);
    if (c.text.empty()) {
      EXPECT_FALSE(app.device.disconnect_question) << c.name;
      continue;
    }
    ASSERT_TRUE(app.device.disconnect_question) << c.name;
    EXPECT_EQ(app.device.disconnect_question->text.str(), c.text) << c.name;
    EXPECT_EQ(app.device.disconnect_question->buttons, haldora::device::MessageButtons::YesNo) << c.name;
    EXPECT_EQ(app.device.disconnect_question->icon, haldora::device::MessageIcon::Question) << c.name;
    // A pending question is not replaced.
    app.device.disconnect_question->text = haldora::i18n::Text::verbatim("pending");
    // Asks a second time while the first question is still open; the marker text set above shows
    // whether it was overwritten.
    haldora::device::ask_disconnect(app);
    EXPECT_EQ(app.device.disconnect_question->text, "pending") << c.name;
  }
  // Asked while English is shown, the waiting question reads in the language
  // shown when it is drawn.
  struct Switch {
    std::string serial;
    std::string english;
    std::string chinese;
  };
  const Switch switches[] = {
      {"", "Are you sure you want to disconnect from the logger?", "确定要断开与 记录仪 的连接吗？"},
      {kSerialA, std::string("Are you sure you want to disconnect from ") + kSerialA + "?",
       std::string("确定要断开与 ") + kSerialA + " 的连接吗？"},
  };
  for (const Switch& s : switches) {
    device_test::UsbLogger logger;
    App app;
    connect_emulated(app, logger, s.serial);
    {
      const haldora::i18n::LanguageGuard made_in(haldora::i18n::UiLanguage::English);
      haldora::device::ask_disconnect(app);
    }
    ASSERT_TRUE(app.device.disconnect_question);
    const auto& q = *app.device.disconnect_question;
    // English comes again after Chinese to show that the text is worked out at each reading, and
    // that the first translation is not kept.
    for (const auto& [language, expected] :
         {std::pair{haldora::i18n::UiLanguage::English, s.english}, std::pair{haldora::i18n::UiLanguage::Chinese, s.chinese},
          std::pair{haldora::i18n::UiLanguage::English, s.english}}) {
      const haldora::i18n::LanguageGuard shown(language);
      EXPECT_EQ(q.text.str(), expected) << s.serial;
      EXPECT_EQ(q.shown().title, language == haldora::i18n::UiLanguage::Chinese ? haldora::i18n::tr("Disconnect")
                                                                                : std::string_view("Disconnect"));
    }
  }
}

TEST(Disconnect, DropsTheWorkStartedForTheOldLogger) {
  device_test::UsbLogger logger;
  App app;
  connect_emulated(app, logger, kSerialA);
  // Fills the three job slots, so that the difference between them after the disconnect is the
  // work of disconnect() alone.
  auto unlock = device_test::occupy(app.device.unlock_job);
  auto clock = device_test::occupy(app.device.set_time_job);
  auto summary = device_test::occupy(app.device.logger_op_job.slot);
  // Copied before the disconnect, so the flag can still be read if the job's own copy is replaced.
  const auto cancel = app.device.logger_op_job.cancel;
  app.device.host_text = "10.0.0.5";
  haldora::device::disconnect(app);
  EXPECT_FALSE(app.device.link);
  EXPECT_FALSE(app.device.connected_logger);
  EXPECT_TRUE(app.device.unlock_job.empty());
  EXPECT_TRUE(app.device.set_time_job.empty());
  // The summary's slot stays so its last result still arrives, cancelled.
  EXPECT_FALSE(app.device.logger_op_job.slot.empty());
  EXPECT_TRUE(cancel->load());
  EXPECT_EQ(app.device.status_text, "Not connected");
  // The host box survives, so the user can connect to the same logger again without typing.
  EXPECT_EQ(app.device.host_text, "10.0.0.5");
}

// ---- unlock start ------------------------------------------------------------------------------

TEST(Unlock, KeyFileStem) {
  // Just the last extension is cut: "a.b.pem" keeps "a.b". The name ".." is returned whole, while
  // ".hidden" counts as all extension and leaves an empty stem.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"owner.wsk", "owner"}, {"a.b.pem", "a.b"}, {"plain", "plain"}, {"..", ".."}, {".hidden", ""}};
  for (const auto& [name, stem] : cases) EXPECT_EQ(haldora::device::key_file_stem(name), stem) << name;
}

TEST(Unlock, StartsWithTheKeyFileAndShowsWhatTheJobSays) {
  Device f;
  // The file is not created, so the unlock job fails while opening it. The double extension shows
  // how much of the name is cut for display.
  const std::filesystem::path missing = f.keys.path() / "owner.key.wsk";
  haldora::device::start_unlock(f.app, haldora_services::unlock::KeyFile{missing});
  EXPECT_TRUE(f.app.device.unlock_job.empty());  // no link
  EXPECT_EQ(f.app.device.status_text, "Not connected");

  device_test::UsbLogger logger;
  // Connects by hand, so the second attempt gets past the link check that stopped the first.
  connect_emulated(f.app, logger, kSerialA);
  haldora::device::start_unlock(f.app, haldora_services::unlock::KeyFile{missing});
  // The status shows the whole file name, while the stored key name loses its last extension and
  // becomes "owner.key".
  EXPECT_EQ(f.app.device.status_text, "Unlocking with owner.key.wsk…");
  EXPECT_EQ(f.app.device.unlock_key_name, std::optional<std::string>("owner.key"));
  ASSERT_TRUE(f.settle());
  // The job's failure text replaces the status: the full path, then the system's own message,
  // which is fetched here instead of spelled out because it differs between platforms.
  EXPECT_EQ(f.app.device.status_text,
            missing.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
  // A failed unlock does not cost the connection, so another key can be tried on the same link.
  EXPECT_TRUE(f.app.device.link);
}

}  // namespace device_connection_test
