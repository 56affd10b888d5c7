#pragma once
// The program's configuration codec: the project model's view of the one
// configuration service built from the schema beside the program.

#include <filesystem>
#include <memory>
#include <optional>

#include "haldora_config/service.hpp"
#include "haldora_model/project/codec.hpp"

namespace haldora::app {

class ProgramCodec final : public haldora_model::project::ConfigurationCodec {
 public:
  explicit ProgramCodec(std::shared_ptr<const haldora_config::ConfigService> service) : service_(std::move(service)) {}

  const std::shared_ptr<const haldora_config::ConfigService>& service() const { return service_; }

  bool text_scan_flag() const override { return false; }
  std::expected<void, std::string> load_configuration_plain(haldora_model::project::Project& project,
                                                            std::span<const std::uint8_t> bytes,
                                                            bool from_archive) override;
  std::expected<std::string, std::string> build_configuration_xml(haldora_model::project::Project& project) override;
  std::expected<std::string, std::string> reencode_configuration(const std::string& preserved) override;
  std::expected<haldora_model::project::ArchiveConfiguration, std::string> build_archive_configuration(
      haldora_model::project::Project& project, const haldora_model::project::ArchiveBuildOptions* options) override;
  std::expected<haldora_model::project::LoadedConfiguration, std::string> load_configuration(
      haldora_model::project::Project& project, std::span<const std::uint8_t> bytes, bool from_archive) override;

 private:
  std::shared_ptr<const haldora_config::ConfigService> service_;
};

// The folder of the running program; none when it cannot be found.
std::optional<std::filesystem::path> program_folder();

}  // namespace haldora::app
