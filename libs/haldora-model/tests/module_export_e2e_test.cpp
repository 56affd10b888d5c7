// A bus's module database decodes the ECU answers of a logged trip through
// the ordinary export: a UDS 0x22 answer, an XCP DAQ packet and a CCP short
// upload paired with the logger's request.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/library.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/reader.hpp"

namespace {

namespace fx = fenwyr_files::export_;
namespace zc = testkit::zvd_config;
using namespace fenwyr_files::xml_net;

constexpr std::uint16_t kCanIf = 1;
constexpr std::uint16_t kCanMsg = 2;
constexpr std::uint8_t kSentByLogger = 0x10;

ModulePollingItem polled(ModuleService service, std::uint32_t rx, std::uint32_t ident, std::uint16_t start,
                         std::string name) {
  ModulePollingItem i;
  i.service = service;
  i.rx_ident = rx;
  i.signal.service_ident = ident;
  i.signal.start_bit = start;
  i.signal.bit_count = 16;
  i.signal.name = std::move(name);
  return i;
}

TEST(ModuleExport, AnswersDecodeToTheirValues) {
  // An XCP module with a UDS item and a DAQ list, and a CCP module with a
  // short upload, both on CAN 0.
  ModuleXml xcp_module;
  // The logger stores a 0x22 answer with its header widened to five bytes,
  // the header of the default four-byte address size.
  xcp_module.address_size = 4;
  xcp_module.config_ccpxcp.cro = 0x600;
  ModuleDaqList daq;
  daq.ident = 0x601;
  xcp_module.config_ccpxcp.daq_list = {daq};
  auto uds = polled(ModuleService::UDS, 0x7E8, 0xF190, 0, "UdsValue");
  uds.signal.uds_service_id = 0x22;
  xcp_module.polling_item_list = {uds, polled(ModuleService::XCP, 0x601, 0, 8, "DaqValue")};

  ModuleXml ccp_module;
  ccp_module.config_ccpxcp.is_xcp = false;
  ccp_module.config_ccpxcp.cro = 0x640;
  auto upload = polled(ModuleService::CCP, 0x650, 0x2000, 0, "UploadValue");
  upload.short_upload = true;
  ccp_module.polling_item_list = {upload};

  std::vector<haldora_model::project::LibraryDbc> dbs;
  std::vector<haldora_model::project::SignalRef> refs;
  haldora_model::library::module_database(dbs, xcp_module, refs);
  haldora_model::library::module_database(dbs, ccp_module, refs);
  ASSERT_EQ(dbs.size(), 1u);

  auto selection = std::make_shared<fx::ExportSelection>();
  for (const auto& message : dbs[0].record.Messages) {
    auto& entry = fx::message_entry(selection->messages, 0, message);
    for (const auto& signal : message.Items) fx::add_message_channels(entry, signal);
  }

  auto config = zc::log_config(10);
  zc::can_interface(config, kCanIf, 0);
  zc::can_message(config, kCanMsg, kCanIf);
  testkit::TempDir dir;
  const auto log_path = dir / "Trip_1234567_20251216_162000.zvd";
  testkit::ZvdLogBuilder builder(zc::config_area(config));
  const std::vector<testkit::LogBytes> records = {
      testkit::can_record(kCanMsg, 900, 0x7E0, kSentByLogger, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}),
      testkit::can_record(kCanMsg, 1000, 0x7E8, 0, {0x05, 0x62, 0xF1, 0x90, 0x34, 0x12, 0, 0}),
      testkit::can_record(kCanMsg, 2000, 0x601, 0, {0x00, 0x78, 0x56, 0, 0, 0, 0, 0}),
      // The CCP upload request as the logger sends it (address in Intel
      // order), then the answer: FF, return code, counter, data.
      testkit::can_record(kCanMsg, 3000, 0x640, kSentByLogger, {0x0F, 0, 2, 0, 0x00, 0x20, 0x00, 0x00}),
      testkit::can_record(kCanMsg, 3500, 0x650, 0, {0xFF, 0x00, 0x00, 0xCD, 0xAB, 0, 0, 0}),
  };
  builder.records(records);
  builder.write(log_path);
  auto reader = zvd::reader::open_file(log_path);
  ASSERT_TRUE(reader) << reader.error().text();

  fx::ExportOptions options;
  options.temp_folder = dir / "spill";
  options.selection = selection;
  const auto out = dir / "out.csv";
  auto done = zvd::export_::export_log(*reader, options, out, "", {});
  ASSERT_TRUE(done) << done.error().text();
  const std::string csv = testkit::TempDir::read(out);
  // Rows of comma-separated cells; the first row names the columns.
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t end = std::min(csv.find('\n', at), csv.size());
    std::string line = csv.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      std::string cell = line.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      cell.erase(0, cell.find_first_not_of(' '));
      cells.push_back(cell);
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(std::move(cells));
    at = end + 1;
  }
  auto header = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return !r.empty() && r[0] == "Time"; });
  ASSERT_NE(header, rows.end()) << csv;
  struct Want {
    const char* column;
    const char* value;  // 0x1234, 0x5678, 0xABCD
  };
  for (const Want& w : {Want{"UdsValue", "4660"}, Want{"DaqValue", "22136"}, Want{"UploadValue", "43981"}}) {
    const auto col = std::find(header->begin(), header->end(), w.column);
    ASSERT_NE(col, header->end()) << w.column << "\n" << csv;
    const auto index = static_cast<std::size_t>(col - header->begin());
    const bool found = std::any_of(header + 1, rows.end(), [&](const auto& r) {
      return index < r.size() && r[index] == w.value;
    });
    EXPECT_TRUE(found) << w.column << " = " << w.value << "\n" << csv;
  }
}

}  // namespace
