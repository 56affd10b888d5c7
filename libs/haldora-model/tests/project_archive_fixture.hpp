/*
 * Builds project archives in memory or on disk and helps to inspect what comes back. Content
 * starts as a module or a database, becomes bytes through module_bytes, dbc_member or
 * array_member, gets a name in a Member, and is packed by archive_bytes or write_zpf. A value
 * under kForeignHash can be planted in a record before packing and looked for with foreign_member
 * after a save, which shows whether unknown data was kept. Other helpers find a CAN interface in a
 * project or make small values for comparison.
 */
#pragma once
// Small project archives for the open and save tests: module descriptions,
// a DBC record with a member this program does not know, the reference
// members and the editor drafts, stamped with a fixed old time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_files/dbc_modes.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/records/channel_ref.hpp"
#include "grobuf/records/database.hpp"
#include "grobuf/records/trigger.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/archive.hpp"

namespace archive_fixture {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
namespace gc = grobuf::codec;
namespace gr = grobuf::records;
using fenwyr_files::xml_net::ModuleXml;

inline const std::string kConfig =
    "<?xml version=\"1.0\"?>\n<KOLVENCONFIG version=\"1\"><Name>Truck</Name></KOLVENCONFIG>";
// Planting and searching both use this key, so it must not equal the hash of a member the record
// writers produce.
inline constexpr std::uint64_t kForeignHash = 0x0123456789ABCDEFull;

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The stamp every fixture member carries: 2021-03-04 10:20:30.
inline hp::DosStamp old_stamp() {
  // The time is given as seconds of the day, here 37230. DOS stamps count seconds in steps of two,
  // so the even 30 is kept exactly.
  return hp::dos_stamp({std::chrono::year{2021} / 3 / 4, 10 * 3600 + 20 * 60 + 30, 0});
}

struct Member {
  std::string name;
  std::vector<std::uint8_t> content;
};

// Members are packed in the order given, and value() takes it for granted that writing succeeds.
inline std::vector<std::uint8_t> archive_bytes(const std::vector<Member>& members) {
  std::vector<hp::ProjectEntry> entries;
  for (const Member& m : members) {
    hp::ProjectEntry e;
    e.name = m.name;
    e.content = m.content;
    entries.push_back(std::move(e));
  }
  return hp::write_archive(entries, old_stamp()).value();
}

// Binary mode keeps line-end bytes as they are on Windows. An existing file is replaced.
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// A path that cannot be opened reads as an empty vector.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the path, so the call can stand where a test needs the file name.
inline std::filesystem::path write_zpf(const std::filesystem::path& path, const std::vector<Member>& members) {
  write_file(path, archive_bytes(members));
  return path;
}

// A module polling one UDS 0x22 item; a data identifier over 16 bits makes
// its check fail.
inline ModuleXml uds_module(std::uint8_t bus, std::uint32_t baudrate, std::uint32_t service_ident = 0xF190) {
  ModuleXml m;
  m.can_bus = bus;
  m.address_size = 2;
  fenwyr_files::xml_net::ModulePollingItem item;
  item.signal.uds_service_id = 0x22;
  item.signal.service_ident = service_ident;
  item.signal.bit_count = 16;
  // The baud rate goes into the name and the bus into the DAQ identifier, so modules can be told
  // apart: bus 1 at 500000 gives vin500000 and 0x301.
  item.signal.name = "vin" + std::to_string(baudrate);
  item.rx_ident = 0x7E8;
  item.tx_ident = 0x7E0;
  m.polling_item_list = {item};
  fenwyr_files::xml_net::ModuleDaqList daq;
  daq.ident = 0x300 + bus;
  m.config_ccpxcp.daq_list = {daq};
  m.config_ccpxcp.baudrate = baudrate;
  return m;
}
// 0x12345 is above 0xFFFF, and nothing else differs from a module that passes.
inline ModuleXml failing_module(std::uint8_t bus, std::uint32_t baudrate) {
  return uds_module(bus, baudrate, 0x12345);
}

inline std::vector<std::uint8_t> module_bytes(const ModuleXml& m) {
  return bytes(fenwyr_files::xml_net::write_module_xml(m).value());
}

// The serialized name can be chosen, so a test can make the record refer to another archive
// member.
inline dbc::model::DbcDatabase engine_database(std::string serialized = "Engine.isf") {
  dbc::model::DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  db.FileName = "Engine.dbc";
  db.FileNameSerialized = std::move(serialized);
  db.FileType = dbc::model::DbcFileType::CAN;
  dbc::model::DbcMessage m;
  m.Name = "EngineData";
  m.CANID = 0x100;
  m.DLC = 8;
  dbc::model::DbcSignal s;
  s.Name = "rpm";
  s.BitCount = 16;
  m.Items.push_back(s);
  db.Messages.push_back(m);
  return db;
}

// The record with a member no writer of ours knows.
inline std::vector<std::uint8_t> dbc_member(const dbc::model::DbcDatabase& db, bool foreign = true) {
  gc::GroValue v = gr::write_dbc_file(db, nullptr);
  // The database record must be an object here, because the pointer from get is used directly.
  // With foreign false the record stays as its writer made it.
  if (foreign) v.get<gc::Object>()->members.push_back({kForeignHash, gc::GroValue(gc::UInt32{77})});
  return gc::to_bytes(v);
}

inline std::vector<std::uint8_t> array_member(std::vector<gc::GroValue> items) {
  return gc::to_bytes(gc::GroValue(gc::Array{std::move(items)}));
}

// Works on its own copy of the value, which must hold an object. Different marks let a test tell
// which item a surviving member belonged to.
inline gc::GroValue with_foreign(gc::GroValue v, std::uint32_t mark) {
  v.get<gc::Object>()->members.push_back({kForeignHash, gc::GroValue(gc::UInt32{mark})});
  return v;
}

// Null means either that v is not an object or that it lacks the member. The result points into v,
// so v must outlive it. With duplicates the first one wins: after with_foreign on a record that
// already carries 77, the 77 is found.
inline const gc::GroValue* foreign_member(const gc::GroValue& v) {
  const auto* object = v.get<gc::Object>();
  if (object == nullptr) return nullptr;
  for (const auto& m : object->members) {
    if (m.hash == kForeignHash) return &m.value;
  }
  return nullptr;
}

// Gives the settings alone, while can_interface gives the whole entry around them. Both return
// references into p.interfaces and throw when the index is not there.
inline hb::BusSettings& can_bus(hp::Project& p, std::uint8_t index) {
  for (auto& iface : p.interfaces) {
    if (iface.kind == hb::InterfaceKind::Can && iface.index == index) return std::get<hb::BusSettings>(iface.settings);
  }
  throw std::runtime_error("no CAN interface");
}
inline hp::ProjectInterface& can_interface(hp::Project& p, std::uint8_t index) {
  for (auto& iface : p.interfaces) {
    if (iface.kind == hb::InterfaceKind::Can && iface.index == index) return iface;
  }
  throw std::runtime_error("no CAN interface");
}

inline hp::EcuCommand config_command(std::string name) {
  hp::EcuCommand c;
  c.name = std::move(name);
  c.can_id = 0x7DF;
  c.data = {2, 1, 0};
  return c;
}

// Keeps order and duplicates, so a comparison also covers the sequence of the entries.
inline std::vector<std::string> entry_names(const std::vector<hp::ProjectEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

}  // namespace archive_fixture
