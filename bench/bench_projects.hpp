#pragma once
// Generated projects for the project benchmarks: a codec that loads nothing
// and builds one fixed configuration text, and bus databases of a chosen
// size.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "dbc/model.hpp"
#include "fenwyr_files/dbc_modes.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/codec.hpp"

namespace bench_projects {

namespace hp = haldora_model::project;

inline const std::string kConfig =
    "<?xml version=\"1.0\"?><KOLVENCONFIG version=\"1\"><Name>Bench</Name></KOLVENCONFIG>";

// Loads nothing and builds the same configuration text each time.
class QuietCodec final : public hp::ConfigurationCodec {
 public:
  bool text_scan_flag() const override { return true; }
  std::expected<void, std::string> load_configuration_plain(hp::Project&, std::span<const std::uint8_t>,
                                                            bool) override {
    return {};
  }
  std::expected<std::string, std::string> build_configuration_xml(hp::Project&) override { return kConfig; }
  std::expected<std::string, std::string> reencode_configuration(const std::string& text) override { return text; }
  std::expected<hp::ArchiveConfiguration, std::string> build_archive_configuration(
      hp::Project&, const hp::ArchiveBuildOptions*) override {
    return hp::ArchiveConfiguration{kConfig, {}};
  }
  std::expected<hp::LoadedConfiguration, std::string> load_configuration(hp::Project&, std::span<const std::uint8_t>,
                                                                         bool) override {
    return hp::LoadedConfiguration{"Bench", {}};
  }
};

// A CAN database "Bus{index}.dbc" of `messages` messages with `signals`
// four-bit signals each.
inline dbc::model::DbcDatabase generated_database(int index, int messages, int signals) {
  dbc::model::DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  db.FileName = "Bus" + std::to_string(index) + ".dbc";
  db.FileNameSerialized = "bus" + std::to_string(index) + ".isf";
  db.FileType = dbc::model::DbcFileType::CAN;
  for (int m = 0; m < messages; ++m) {
    dbc::model::DbcMessage msg;
    msg.Name = "Message_" + std::to_string(m);
    msg.CANID = static_cast<std::uint32_t>(m);
    msg.DLC = 8;
    for (int s = 0; s < signals; ++s) {
      dbc::model::DbcSignal sig;
      sig.Name = "Signal_" + std::to_string(m) + "_" + std::to_string(s);
      sig.Units = "km/h";
      sig.StartBit = static_cast<std::uint16_t>(s * 4);
      sig.BitCount = 4;
      sig.MaxValue = 15;
      sig.Ident = msg.CANID;
      msg.Items.push_back(sig);
    }
    db.Messages.push_back(std::move(msg));
  }
  return db;
}

}  // namespace bench_projects
