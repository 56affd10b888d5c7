#pragma once
// What a logger sends to one control unit, made from its module XML: the
// checks that a module's XCP or CCP side and its DAQ layout fit the
// connection (`validate_module`), and the CAN frames of its UDS, XCP and CCP
// sessions (`build_module_commands`), both run by `check_and_plan`.
//
// The module's layout is taken as given: every DAQ item names its DAQ list
// (UDS_SERVICE_ID), its ODT by packet identifier (MODE) and its place in the
// data frame (START_BIT, where byte 0 is the PID). The checks prove that the
// layout packs the items of each ODT byte after byte behind the PID, so that
// the frames built from it and the decoder that reads the answers agree.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fenwyr_files/output_messages.hpp"
#include "fenwyr_files/xml_net.hpp"

namespace fenwyr_files::module_commands {

using xml_net::ModuleByteOrder;
using xml_net::ModulePollingItem;
using xml_net::ModuleXml;

// One CAN frame the logger sends, as the command-list file keeps it. The
// fields of a command row map onto the message row like this:
//   Name -> name, Data -> data, TxID -> identifier, Period -> period,
//   Delay -> delay, RxID -> rx_identifier, Timeout -> timeout,
//   Attempts -> attempts, BRS -> brs, CAN 0..3 -> can, kind byte -> chain
//   (1: the row takes part in linking, so the Linked column applies),
//   Linked -> linked, LogTx -> log_tx, Protocol -> protocol, Type -> type_code,
//   DLC -> byte_count.
// The further 16-bit field of a command row is always 0 here and has no
// member.
using OutputMessage = output_messages::MessageRow;

// The frames for one control unit: `single` is sent once, in order, to set
// it up; `repeat` again and again (polls, keep-alive).
struct ModuleCommands {
  std::vector<OutputMessage> single;
  std::vector<OutputMessage> repeat;
  friend bool operator==(const ModuleCommands&, const ModuleCommands&) = default;
};

// Nothing when the XCP or CCP side of the module is acceptable, else its
// first problem as one sentence starting "XCP/CCP configuration: ".
std::optional<std::string> validate_module(const ModuleXml& module);

// validate_module, then the 16-bit identifier of UDS 0x22 items ("UDS
// configuration: ..."), then the command lists.
std::expected<ModuleCommands, std::string> check_and_plan(const ModuleXml& module);

// The command lists of a module that validate_module accepted; it checks
// nothing itself.
ModuleCommands build_module_commands(const ModuleXml& module);

// The eight bytes of an XCP SHORT_UPLOAD request for a polling item: F4, the
// byte count, 00, 00, the address in the module's byte order.
std::array<std::uint8_t, 8> short_upload_request(const ModulePollingItem& item, ModuleByteOrder order);

// One ODT of a DAQ list: its packet identifier and its number of entries.
struct OdtEntries {
  std::uint64_t pid = 0;
  std::uint32_t entries = 0;
  friend bool operator==(const OdtEntries&, const OdtEntries&) = default;
};

// The ODTs of XCP DAQ list `list` among `items` (only XCP DAQ items of that
// list count), in ascending PID, with the entries their items need when
// split into entries of at most `odt_entry_size` bytes (0: no limit).
std::vector<OdtEntries> odt_entries_by_pid(std::span<const ModulePollingItem> items, std::uint8_t list,
                                           std::uint16_t odt_entry_size);

// ---- Shared by the checks and the builder ----

// A request cut into ISO 15765-2 frames (normal addressing, padded with 00):
// one single frame for up to 7 bytes, else a first frame carrying the 12-bit
// length and consecutive frames numbered 1, 2, ... modulo 16. Requests
// longer than 4095 bytes cannot be framed; the builder never makes one.
std::vector<std::vector<std::uint8_t>> iso_tp_frames(std::span<const std::uint8_t> request);

// The bytes a DAQ item touches in its data frame.
std::uint32_t daq_item_span(const ModulePollingItem& item);
// The ODT entries an XCP DAQ item needs for `odt_entry_size` (0: one).
std::uint32_t xcp_item_entries(std::uint32_t span, std::uint16_t odt_entry_size);
// The item's NAME, or "unnamed item".
std::string item_name(const ModulePollingItem& item);

}  // namespace fenwyr_files::module_commands
