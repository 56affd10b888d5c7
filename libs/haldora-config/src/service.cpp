/*
 * Offers building, loading and converting logger configurations as methods of one object that
 * keeps the parsed schema, the compat switch and the random source. Each method hands these to the
 * build or load functions and boxes a failure into the service's error type. The methods are const
 * and work on the caller's project or bytes, so a service is made once and then used for many
 * calls.
 */
#include "haldora_config/service.hpp"

#include <fstream>
#include <iterator>

namespace haldora_config {

std::expected<std::shared_ptr<const ConfigService>, ConfigLoadError> ConfigService::from_schema_text(
    std::string_view schema_text, bool compat, RandomSource random) {
  auto schema = zvd::xml::load_schema(schema_text);
  if (!schema) return std::unexpected(std::move(schema.error()));
  return std::make_shared<const ConfigService>(std::move(*schema), compat, std::move(random));
}

// Gives null when the schema file cannot be opened or its text does not parse, so the caller must
// test the pointer. The reason is not passed on, and compat is off.
std::shared_ptr<const ConfigService> ConfigService::beside_program(const std::filesystem::path& program_folder) {
  const std::filesystem::path path = program_folder / std::string(zvd::xml::kSchemaFileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  auto service = from_schema_text(text, false);
  return service ? std::move(*service) : nullptr;
}

ConfigService::ConfigService(ConfigSchema schema, bool compat, RandomSource random)
    : schema_(std::make_shared<const ConfigSchema>(std::move(schema))),
      compat_(compat),
      random_(std::move(random)) {}

namespace {
// Turns a build error into its boxed form and moves a value through, which spares a copy of large
// byte vectors. Methods that return only part of a result, or none of it, box the error
// themselves.
template <class T>
ServiceResult<T> boxed(std::expected<T, ConfigBuildError> r) {
  if (!r) return std::unexpected(box(std::move(r.error())));
  return std::move(*r);
}
}  // namespace

ServiceResult<std::string> ConfigService::build_xml(const Project& project) const {
  auto r = build::build_config(project, *schema_, compat_, BuildOptions{}, random_);
  if (!r) return std::unexpected(box(std::move(r.error())));
  return std::move(r->xml);
}

ServiceResult<std::vector<std::uint8_t>> ConfigService::build_zvc(const Project& project) const {
  return build_zvc_with(project, BuildOptions{});
}

ServiceResult<std::vector<std::uint8_t>> ConfigService::build_zvc_with(const Project& project,
                                                                        const BuildOptions& options) const {
  return boxed(build::build_zvc_bytes(project, compat_, options, random_));
}

// Works in two steps: the blocks are assembled from the caller's project, which is passed as
// non-const, and then moved into the encoder. An assembly error returns before anything is
// encoded.
ServiceResult<EncodedConfig> ConfigService::build_in_place(Project& project, const BuildOptions& options) const {
  auto configuration = build::assemble_blocks(project, options, compat_, true, random_);
  if (!configuration) return std::unexpected(box(std::move(configuration.error())));
  return boxed(build::encode_outputs(*schema_, std::move(*configuration)));
}

// Runs the same load as load_with_summary but drops the summary.
ServiceResult<void> ConfigService::load_into(Project& project, std::span<const std::uint8_t> bytes,
                                             bool skip_database) const {
  auto r = load::load_project(*schema_, compat_, project, bytes, skip_database);
  if (!r) return std::unexpected(box(std::move(r.error())));
  return {};
}

ServiceResult<LoadSummary> ConfigService::load_with_summary(Project& project, std::span<const std::uint8_t> bytes,
                                                            bool skip_database) const {
  return boxed(load::load_project(*schema_, compat_, project, bytes, skip_database));
}

ServiceResult<void> ConfigService::load_named(Project& project, std::span<const std::uint8_t> bytes) const {
  auto r = load::load_project(*schema_, compat_, project, bytes, false);
  if (!r) return std::unexpected(box(std::move(r.error())));
  // The name is replaced only after the load has succeeded; on an error it is not touched here.
  project.name = std::move(r->name);
  return {};
}

ServiceResult<std::vector<std::uint8_t>> ConfigService::to_zvc(std::span<const std::uint8_t> bytes) const {
  return boxed(load::to_zvc(*schema_, compat_, bytes));
}

// Unlike to_zvc, this conversion does not depend on the compat switch.
ServiceResult<std::string> ConfigService::to_xml(std::span<const std::uint8_t> bytes) const {
  return boxed(load::to_xml(*schema_, bytes));
}

}  // namespace haldora_config
