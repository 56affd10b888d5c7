#pragma once
// The one object through which the desktop program reaches configuration
// work. It holds the parsed configuration schema and the configuration mode;
// it never changes after creation and is shared (reference-counted) with
// the program's background jobs, which may call it from several threads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_config/build.hpp"
#include "haldora_config/error.hpp"
#include "haldora_config/load.hpp"

namespace haldora_config {

using build::BuildOptions;
using build::EncodedConfig;
using build::Project;
using build::RandomSource;
using load::LoadSummary;
using ConfigSchema = zvd::xml::ConfigXsd;

// A failed operation: the error, boxed behind the general interface.
using BoxedError = std::unique_ptr<ErrorObject>;
template <class T>
using ServiceResult = std::expected<T, BoxedError>;

class ConfigService {
 public:
  // A service over the schema text, or the schema's parse failure.
  static std::expected<std::shared_ptr<const ConfigService>, ConfigLoadError> from_schema_text(
      std::string_view schema_text, bool compat, RandomSource random = build::os_random());
  // The desktop program's service: the schema file beside the program, in
  // the current configuration mode; none when the file is missing, cannot
  // be read or does not parse.
  static std::shared_ptr<const ConfigService> beside_program(const std::filesystem::path& program_folder);

  ConfigService(ConfigSchema schema, bool compat, RandomSource random);

  bool is_compat() const { return compat_; }
  const ConfigSchema& schema() const { return *schema_; }

  // Builds on a copy of the project; the project is never changed.
  ServiceResult<std::string> build_xml(const Project& project) const;
  ServiceResult<std::vector<std::uint8_t>> build_zvc(const Project& project) const;
  ServiceResult<std::vector<std::uint8_t>> build_zvc_with(const Project& project, const BuildOptions& options) const;
  // Builds on the caller's project itself, renewing the GUID when the
  // project asks for it; a GUID made here stays in the project, also when
  // a later step fails.
  ServiceResult<EncodedConfig> build_in_place(Project& project, const BuildOptions& options) const;

  // Loads configuration bytes (ZVC or XML) into the caller's project. A
  // failed read leaves the project untouched; a failed later step leaves
  // what came before it written, so callers load into a project they can
  // discard.
  ServiceResult<void> load_into(Project& project, std::span<const std::uint8_t> bytes, bool skip_database) const;
  ServiceResult<LoadSummary> load_with_summary(Project& project, std::span<const std::uint8_t> bytes,
                                               bool skip_database) const;
  // Loads with the database and, only once the load succeeded, names the
  // project after the configuration (empty when it has no name).
  ServiceResult<void> load_named(Project& project, std::span<const std::uint8_t> bytes) const;
  // Configuration bytes as ZVC (valid ZVC unchanged) or as configuration
  // XML (XML unchanged).
  ServiceResult<std::vector<std::uint8_t>> to_zvc(std::span<const std::uint8_t> bytes) const;
  ServiceResult<std::string> to_xml(std::span<const std::uint8_t> bytes) const;

 private:
  std::shared_ptr<const ConfigSchema> schema_;
  bool compat_ = false;
  RandomSource random_;
};

}  // namespace haldora_config
