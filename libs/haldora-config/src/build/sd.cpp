// The storage partitions: which ones a project records to, and one SD
// interface block for each.

#include <algorithm>

#include "haldora_config/build.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using haldora_model::project::kStartLogging;
using haldora_model::project::ProjectTrigger;

namespace {

// This version goes on each SD interface block, with the kind and UID, before the properties are
// written.
constexpr std::uint16_t kSdInterfaceVersion = 6;

bool targets(const Project& project, std::uint8_t partition) {
  return std::any_of(project.triggers.begin(), project.triggers.end(),
                     [&](const ProjectTrigger& t) { return fields::partition(t) == partition; });
}

// The downsampling list covers partitions from 1 upward without gaps: with two entries, partitions
// 1 and 2 qualify and 3 does not. An unused downsampling setting leaves the list without effect.
bool built_for_downsampling(const Project& project, std::uint8_t partition) {
  return fields::downsampling_used(project) && fields::partition_downsampling(project).size() >= partition;
}

}  // namespace

// Fills the block locally and pushes it last, so a refused property leaves no half-written block
// in the context. The result is the block's position, not its UID; storage_blocks uses it to index
// context.blocks.
Result<std::size_t> sd_interface_block(BuildContext& context, const Project& project, std::uint8_t partition,
                                       bool partitioned) {
  auto uid = rx::next_uid(context, kind::kSdInterface);
  if (!uid) return std::unexpected(std::move(uid.error()));
  blocks::ConfigBlock block = blocks::new_block(kind::kSdInterface, kSdInterfaceVersion, *uid);

  const auto& triggers = project.triggers;
  const auto first = [&](auto&& pred) -> const ProjectTrigger* {
    const auto it = std::find_if(triggers.begin(), triggers.end(), pred);
    return it == triggers.end() ? nullptr : &*it;
  };
  // When no trigger names a partition above 0, the filter lets all triggers through, so a
  // partition built just for downsampling takes its times from the same triggers as partition 0.
  const bool own = partitioned;
  const ProjectTrigger* r = first([&](const ProjectTrigger& t) { return !own || fields::partition(t) == partition; });
  const ProjectTrigger* p = first([&](const ProjectTrigger& t) {
    return (!own || fields::partition(t) == partition) && t.action == kStartLogging;
  });
  // Partition 0 takes its times from its first trigger whatever the action; the others look at the
  // first one that starts logging.
  const ProjectTrigger* q = partition == 0 ? r : p;

  const auto& storage = project.storage;
  const std::uint32_t post_log_time = q ? q->post_log_time : 0;
  // The trigger's own flag counts just for partitions 1 to 3 of a partitioned project, and is true
  // when no trigger is found. Otherwise the storage setting decides.
  const bool initial_enable =
      partition != 0 && partitioned ? (r ? r->initial_enable != 0 : true) : storage.initial_enable_state != 0;

  struct Write {
    std::string_view name;
    PropValue value;
  };
  std::vector<Write> writes;
  if (partition != 0) writes.push_back({"PartitionID", PropValue::u32(partition)});
  writes.push_back({"MaxLogSize", PropValue::u32(storage.max_log_size)});
  writes.push_back({"MaxLogTime", PropValue::u32(storage.max_log_time)});
  writes.push_back({"LogFormat", PropValue::u8(0)});
  writes.push_back({"PreLogTime", PropValue::u32(q ? q->pre_log_time : 0)});
  writes.push_back({"PostLogTime", PropValue::u32(post_log_time)});
  writes.push_back({"IsPostTimeFromEnableStart", PropValue::boolean(!q || q->post_time_from_trigger == 0)});
  writes.push_back({"NumberOfLogs", PropValue::u32(0)});
  // This looks at p, even for partition 0, so a trigger with another action cannot turn it on.
  writes.push_back({"IsEnableCreateNewLog", PropValue::boolean(p && p->new_log != 0)});
  writes.push_back({"InitialEnableState", PropValue::boolean(initial_enable)});
  writes.push_back({"PostLogContinuous", PropValue::boolean(post_log_time == 0)});
  for (auto& w : writes) {
    if (auto res = rx::set_prop(block, w.name, std::move(w.value)); !res) return std::unexpected(std::move(res.error()));
  }
  return rx::push_block(context, std::move(block));
}

Result<> storage_blocks(BuildContext& context, const Project& project) {
  // With triggers on partitions 0 and 2, highest is 2: partitions 1 and 2 both get a block, and 1
  // is switched off below. Both refusals come before any block is made.
  std::uint8_t highest = 0;
  for (const auto& t : project.triggers) highest = std::max(highest, fields::partition(t));
  if (highest >= 4) return std::unexpected(ConfigBuildError(error::NoPartition{highest}));
  if (highest >= 1 && context.compat) return std::unexpected(ConfigBuildError(error::PartitionTriggerInCompat{}));
  const bool partitioned = highest >= 1;

  auto master = sd_interface_block(context, project, 0, partitioned);
  if (!master) return std::unexpected(std::move(master.error()));
  context.sd_blocks[0] = *master;
  context.partition_slots.master = *master;

  for (std::uint8_t k = 1; k <= 3; ++k) {
    const bool downsampled = built_for_downsampling(project, k);
    if (highest < k && !downsampled) continue;
    auto position = sd_interface_block(context, project, k, partitioned);
    if (!position) return std::unexpected(std::move(position.error()));
    context.sd_blocks[k] = *position;
    const bool targeted = targets(project, k);
    // The backup slots start at partition 1, hence k - 1. A partition built for downsampling alone
    // gets its sd_blocks entry but no slot here.
    if (targeted) context.partition_slots.backup[k - 1] = *position;
    // A partition that exists only because a higher one is used stays off
    // until a trigger of its own enables it.
    if (!targeted && !downsampled) {
      // Reaching this point means highest is above k, so the block was built as partitioned and
      // found no trigger, which gave it true. That value has to be overwritten here.
      if (auto r = rx::set_prop(context.blocks[*position], "InitialEnableState", PropValue::boolean(false)); !r) {
        return r;
      }
    }
  }
  return {};
}

}  // namespace haldora_config::build
