#pragma once
// A scripted ConfigurationCodec for tests of the project model: each call
// takes the next answer scripted for its operation and is recorded. A call
// with no answer left fails with a text that names the operation, so a test
// that forgot a step sees it. Header-only: users link haldora-model.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/project.hpp"
#include "haldora_model/project/codec.hpp"

namespace testkit {

class ScriptedCodec : public haldora_model::project::ConfigurationCodec {
 public:
  using Project = haldora_model::project::Project;
  // What one load does to the project; the configuration bytes come as text.
  using LoadStep = std::function<std::expected<void, std::string>(Project&, std::string_view bytes, bool from_archive)>;

  struct Call {
    std::string operation;  // the operation's name
    std::string input;      // configuration bytes or preserved text; empty for builds
    bool from_archive = false;
    friend bool operator==(const Call&, const Call&) = default;
  };

  bool scan_flag = false;
  std::deque<LoadStep> loads;  // both load operations take from here, in call order
  std::string loaded_name;     // what load_configuration reports as the name
  std::deque<std::expected<std::string, std::string>> builds;  // both build operations
  std::deque<std::expected<std::string, std::string>> reencodes;
  std::vector<Call> calls;

  // A load step that does what every loader does first (clears both LIN
  // drafts) and then `fill`.
  static LoadStep loader(std::function<void(Project&)> fill) {
    return [fill = std::move(fill)](Project& p, std::string_view, bool) -> std::expected<void, std::string> {
      p.lin_schedule_draft_1.reset();
      p.lin_schedule_draft_2.reset();
      if (fill) fill(p);
      return {};
    };
  }
  static LoadStep failing(std::string text) {
    return [text = std::move(text)](Project&, std::string_view, bool) -> std::expected<void, std::string> {
      return std::unexpected(text);
    };
  }

  bool text_scan_flag() const override { return scan_flag; }

  std::expected<void, std::string> load_configuration_plain(Project& project, std::span<const std::uint8_t> bytes,
                                                            bool from_archive) override {
    return load("load_configuration_plain", project, bytes, from_archive);
  }

  std::expected<std::string, std::string> build_configuration_xml(Project&) override {
    calls.push_back({"build_configuration_xml", {}, false});
    return next(builds, "build_configuration_xml");
  }

  std::expected<std::string, std::string> reencode_configuration(const std::string& preserved) override {
    calls.push_back({"reencode_configuration", preserved, false});
    return next(reencodes, "reencode_configuration");
  }

  std::expected<haldora_model::project::ArchiveConfiguration, std::string> build_archive_configuration(
      Project&, const haldora_model::project::ArchiveBuildOptions*) override {
    calls.push_back({"build_archive_configuration", {}, false});
    auto text = next(builds, "build_archive_configuration");
    if (!text) return std::unexpected(text.error());
    return haldora_model::project::ArchiveConfiguration{*text, {}};
  }

  std::expected<haldora_model::project::LoadedConfiguration, std::string> load_configuration(
      Project& project, std::span<const std::uint8_t> bytes, bool from_archive) override {
    auto loaded = load("load_configuration", project, bytes, from_archive);
    if (!loaded) return std::unexpected(loaded.error());
    return haldora_model::project::LoadedConfiguration{loaded_name, {}};
  }

 private:
  std::expected<void, std::string> load(const char* operation, Project& project, std::span<const std::uint8_t> bytes,
                                        bool from_archive) {
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    calls.push_back({operation, text, from_archive});
    if (loads.empty()) return std::unexpected(std::string("no scripted answer for ") + operation);
    LoadStep step = std::move(loads.front());
    loads.pop_front();
    return step(project, text, from_archive);
  }

  static std::expected<std::string, std::string> next(std::deque<std::expected<std::string, std::string>>& queue,
                                                      const char* operation) {
    if (queue.empty()) return std::unexpected(std::string("no scripted answer for ") + operation);
    auto answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  }
};

}  // namespace testkit
