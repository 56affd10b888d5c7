// The Run on Cloud review's per-frame build: the seven section builders on
// the open project and on the logger's configuration, their merge, the
// texts and the height, for a project of 4 CAN and 2 LIN interfaces and 50
// triggers against a logger configuration that differs in a few places.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "project/run_on_cloud_review.hpp"

namespace {

namespace pm = haldora_model::project;
namespace buses = haldora_model::buses;

// Builds both sides of the comparison: whatever does not depend on `bit_rate` or `seconds` comes
// out identical in each project, so these two arguments alone decide where the projects differ.
pm::Project project(std::uint32_t bit_rate, std::uint32_t seconds) {
  pm::Project p;
  for (std::uint8_t i = 0; i < 4; ++i) {
    pm::ProjectInterface can;
    can.kind = buses::InterfaceKind::Can;
    can.index = i;
    buses::BusSettings settings;
    settings.bit_rate = bit_rate;
    settings.log_all = 1;
    // The filter count follows the index: interface 0 has none, interface 3 has three.
    settings.hardware_filters.resize(i);
    can.settings = settings;
    p.interfaces.push_back(can);
  }
  for (std::uint8_t i = 0; i < 2; ++i) {
    pm::ProjectInterface lin;
    lin.kind = buses::InterfaceKind::Lin;
    lin.index = i;
    lin.settings = buses::LinSettings{};
    p.interfaces.push_back(lin);
  }
  pm::ProjectInterface channels;
  channels.kind = buses::InterfaceKind::Channels;
  buses::InputSettings inputs;
  // The rate 10 appears twice, so the inputs hold both equal and differing rates.
  for (std::uint16_t period : {10, 100, 10, 50}) inputs.analog.push_back({.sampling_rate = period});
  channels.settings = inputs;
  p.interfaces.push_back(channels);
  for (int i = 0; i < 50; ++i) {
    pm::ProjectTrigger trigger;
    trigger.name = fmt::format("Trigger {}", i + 1);
    // With `seconds` at 30 the triggers run from 30 to 79, each with its own value.
    trigger.post_log_time = seconds + static_cast<std::uint32_t>(i);
    // Disables triggers 0, 3, 6 up to 48, which is 17 of the 50.
    trigger.enabled = i % 3 == 0 ? 0 : 1;
    p.triggers.push_back(trigger);
  }
  p.general.cloud.enabled = 1;
  p.general.cloud.bucket = "fleet-logs";
  p.general.cloud.endpoint = "https://s3.example.com";
  return p;
}

void RunOnCloudReviewFrameBuild(benchmark::State& state) {
  haldora::project::RunOnCloudPlan plan;
  plan.publish.files = {{"config.zvc", {1, 2, 3}, ""}};
  plan.target.logger_name = "Van 7";
  plan.target.model = "KOLVEN Zoz";
  plan.target.pick.account_name = "Fleet S3";
  plan.target.pick.account.bucket = "fleet-logs";
  // Differs from the endpoint set in project() only by the trailing slash; the bucket is the same
  // text.
  plan.target.pick.account.endpoint = "https://s3.example.com/";
  plan.target.pick.folder = "van7";
  plan.target.pick.config_name = "Winter";
  plan.target.pick.config_guid = "00112233445566778899aabbccddeeff";
  plan.publish.configuration_name = "Summer";
  plan.publish.notes = {"The configuration is built for firmware 3.2."};
  haldora::project::LoggerConfiguration read;
  // The logger's side has 250000 where `after` has 500000. Both pass 30 for `seconds`, so the four
  // CAN bit rates are the only difference between the two projects.
  read.project = project(250000, 30);
  read.source = "the configuration it reports running (config.zvc in the bucket)";
  plan.logger_configuration = std::move(read);
  const pm::Project after = project(500000, 30);
  // The plan and `after` are prepared once outside the loop; each iteration builds a new summary
  // and measures the height of that same summary.
  for (auto _ : state) {
    auto summary = haldora::project::build_run_on_cloud_summary(plan, after);
    float height = haldora::project::run_on_cloud_body_height(summary);
    benchmark::DoNotOptimize(summary);
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(RunOnCloudReviewFrameBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
