#include "project/item_editor_view.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <array>
#include <utility>
#include <variant>

#include "bus_editor/can_bus/form.hpp"
#include "editors/input_forms.hpp"
#include "editors/inputs/drafts.hpp"
#include "editors/messages/event_pane.hpp"
#include "editors/messages/periodic_pane.hpp"
#include "editors/storage/panes.hpp"
#include "editors/storage/upload_panes.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/buses/device_input.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "project/triggers_pane.hpp"

namespace haldora::project {

namespace {

namespace buses = haldora_model::buses;
namespace cs = haldora_model::project::channel_source;
using buses::InterfaceKind;
using haldora_model::project::Project;

buses::InputSettings* channels_inputs(Project& project, std::optional<std::uint8_t> index) {
  for (auto& interface : project.interfaces) {
    if (interface.kind != InterfaceKind::Channels || (index && interface.index != *index)) continue;
    if (auto* inputs = std::get_if<buses::InputSettings>(&interface.settings)) return inputs;
    if (index) return nullptr;
  }
  return nullptr;
}

bool has_interface(const Project& project, InterfaceKind kind, std::uint8_t index) {
  for (const auto& interface : project.interfaces) {
    if (interface.kind == kind && interface.index == index) return true;
  }
  return false;
}

buses::CustomSettings* custom_settings(Project& project, std::optional<std::uint8_t> index) {
  for (auto& interface : project.interfaces) {
    if (interface.kind != InterfaceKind::Custom || (index && interface.index != *index)) continue;
    if (auto* settings = std::get_if<buses::CustomSettings>(&interface.settings)) return settings;
  }
  return nullptr;
}

// The bus settings of CAN or CAN FD interface `index`, or none.
buses::BusSettings* can_bus(Project& project, std::uint8_t index) {
  for (auto& interface : project.interfaces) {
    if ((interface.kind != InterfaceKind::Can && interface.kind != InterfaceKind::CANFD) || interface.index != index)
      continue;
    if (auto* settings = std::get_if<buses::BusSettings>(&interface.settings)) return settings;
  }
  return nullptr;
}

void missing_item(gui::DrawArea& ui, std::string name, ItemEditorContext& context) {
  ImGui::SetCursorScreenPos(ui.cursor());
  const std::string line = missing_item_text(name);
  ImGui::TextUnformatted(line.c_str());
  context.missing = std::move(name);
}

bool input_editor(gui::DrawArea& ui, ItemEditor editor, buses::InputSettings& inputs, const ItemEditorContext& context) {
  namespace in = editors::inputs;
  switch (editor) {
    case 0:
      return in::show_analog_editor(ui, inputs.analog, {context.capabilities.analog_inputs, context.project.triggers});
    case 1:
      return in::show_digital_editor(ui, inputs.digital,
                                     {context.capabilities.digital_inputs, context.project.triggers});
    case 2: return in::show_gnss_editor(ui, inputs);
    case 3: return editors::accel_form(ui, inputs.accelerometer);
    case 4: return editors::gyro_form(ui, inputs.gyroscope);
    case 5: return editors::orientation_form(ui, inputs.orientation);
    default: return editors::imu_mounting_form(ui, inputs.imu_configuration);
  }
}

// The Output bus and Device channels forms show the Custom interface's
// device input and commit into its settings on OK.
bool custom_editor(gui::DrawArea& ui, ItemEditor editor, buses::CustomSettings& custom,
                   const ItemEditorContext& context) {
  buses::DeviceInput input = buses::device_input_of(custom);
  const bool changed = editor == 7 ? editors::can_output_form(ui, input, context.capabilities.output_bus)
                                   : editors::device_channel_form(ui, input);
  if (changed) buses::store_device_input(custom, input);
  return changed;
}

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// What the channel list depends on, cheaply: the interfaces' kinds and
// input rows, and where each bus database lies with its sizes.
std::uint64_t channel_fingerprint(const Project& project) {
  std::uint64_t seed = project.interfaces.size();
  for (const auto& interface : project.interfaces) {
    seed = mix(seed, (static_cast<std::uint64_t>(interface.kind) << 8) | interface.index);
    if (const auto* inputs = std::get_if<buses::InputSettings>(&interface.settings)) {
      seed = mix(seed, inputs->analog.size());
      for (const auto& a : inputs->analog) seed = mix(seed, a.input_number);
      seed = mix(seed, inputs->digital.size());
      for (const auto& d : inputs->digital) seed = mix(seed, d.input_number);
      for (const auto& t : inputs->thermocouples) seed = mix(seed, 0x100u | t.input_number);
      for (const auto& g : inputs->gnss_items) seed = mix(seed, 0x200u | g.item);
      seed = mix(seed, (inputs->accelerometer ? 1u : 0u) | (inputs->gyroscope ? 2u : 0u) |
                           (inputs->orientation ? 4u : 0u) |
                           (inputs->accelerometer && inputs->accelerometer->impact == 1 ? 8u : 0u));
    }
    for (const auto& slot : interface.databases) {
      if (!slot.database) continue;
      seed = mix(seed, reinterpret_cast<std::uintptr_t>(&*slot.database));
      seed = mix(seed, slot.database->Messages.size());
      for (const auto& message : slot.database->Messages) seed = mix(seed, message.Items.size());
    }
  }
  return seed;
}

}  // namespace

std::string missing_item_text(std::string_view name) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return "此项目没有 " + std::string(name) + "。";
  return "This project has no " + std::string(name) + ".";
}

std::vector<editors::messages::LinkCandidate> custom_bus_channels(const Project& project) {
  using editors::messages::LinkCandidate;
  using haldora_model::project::periodic_drafts::input_signal_layout;
  std::vector<LinkCandidate> out;
  const auto add = [&](const haldora_model::project::ChannelSource& source, std::string name) {
    auto row = input_signal_layout(source, name, 0);
    out.push_back({std::move(name), std::move(row)});
  };
  add(cs::Internal{static_cast<std::uint8_t>(buses::Parameter_Type::TimeStamp)}, "TimeStamp");
  add(cs::Internal{static_cast<std::uint8_t>(buses::Parameter_Type::RTC)}, "RTC");
  std::size_t inputs_listed = 0;
  const auto* inputs = channels_inputs(const_cast<Project&>(project), std::nullopt);
  if (inputs != nullptr) {
    const std::size_t before = out.size();
    for (const auto& a : inputs->analog) add(cs::Analog{a.input_number}, fmt::format("ADC {}", a.input_number));
    for (const auto& d : inputs->digital) add(cs::Digital{d.input_number}, fmt::format("Digital {}", d.input_number));
    for (const auto& t : inputs->thermocouples) {
      add(cs::Thermocouple{t.input_number}, fmt::format("TC {}", t.input_number));
    }
    constexpr std::array<std::string_view, 3> kAxes{"X", "Y", "Z"};
    constexpr std::array<std::string_view, 3> kAngles{"PITCH", "ROLL", "YAW"};
    if (inputs->accelerometer) {
      for (std::uint8_t axis = 0; axis < 3; ++axis) add(cs::Axis{0, axis}, fmt::format("Accelerometer {}", kAxes[axis]));
      if (inputs->accelerometer->impact == 1) add(cs::Axis{0, 3}, "Accelerometer IMPACT");
    }
    if (inputs->gyroscope) {
      for (std::uint8_t axis = 0; axis < 3; ++axis) add(cs::Axis{1, axis}, fmt::format("Gyroscope {}", kAxes[axis]));
    }
    if (inputs->orientation) {
      for (std::uint8_t axis = 0; axis < 3; ++axis) {
        add(cs::Axis{2, axis}, fmt::format("Orientation {}", kAngles[axis]));
      }
    }
    std::array<bool, 256> listed{};
    for (const auto& item : inputs->gnss_items) {
      if (listed[item.item]) continue;
      listed[item.item] = true;
      add(cs::Gnss{item.item}, haldora_model::project::gnss_item_name(item.item));
    }
    inputs_listed = out.size() - before;
  }
  // The CAN part as the periodic messages pane offers it: the inputs come
  // first there too, in the same order, so they are passed over.
  std::vector<LinkCandidate> offered = editors::messages::periodic_link_candidates(project);
  for (std::size_t i = std::min(inputs_listed, offered.size()); i < offered.size(); ++i) {
    out.push_back(std::move(offered[i]));
  }
  return out;
}

const std::vector<editors::messages::LinkCandidate>& cached_custom_bus_channels(ChannelListCache& cache,
                                                                                const Project& project,
                                                                                std::uint64_t generation) {
  const std::uint64_t fingerprint = channel_fingerprint(project);
  if (cache.generation != generation || cache.revision != project.database_revision ||
      cache.fingerprint != fingerprint) {
    cache.channels = custom_bus_channels(project);
    cache.generation = generation;
    cache.revision = project.database_revision;
    cache.fingerprint = fingerprint;
  }
  return cache.channels;
}

std::string_view item_editor_title(ItemEditor editor) { return editor == 18 ? "Sleep/Wake Up Options" : ""; }

void draw_item_editor(gui::DrawArea& ui, ItemEditorContext& context) {
  context.changed = false;
  context.missing.reset();
  Project& project = context.project;
  const ItemEditor editor = context.item.editor;
  const std::uint8_t index = context.item.index;
  gui::DrawArea area = ui.child(ui.rect(), ui.make_id("item-editor-view", editor));
  area.set_cursor(ui.cursor());
  if (!context.editable) area.disable();
  bool changed = false;
  namespace sl = editors::storage::look;

  if (editor == 12) {
    if (context.triggers != nullptr) {
      changed = draw_triggers_pane(area, *context.triggers, project, context.project_generation, context.editable);
    }
  } else if (editor <= 6) {
    if (!has_interface(project, InterfaceKind::Channels, index)) {
      missing_item(area, fmt::format("CHANNELS{} bus", index), context);
    } else if (auto* inputs = channels_inputs(project, index)) {
      changed = input_editor(area, editor, *inputs, context);
    }
  } else if (editor == 7 || editor == 8) {
    if (buses::CustomSettings* custom = custom_settings(project, index); custom == nullptr) {
      missing_item(area, fmt::format("CUSTOM{} bus", index), context);
    } else {
      changed = custom_editor(area, editor, *custom, context);
    }
  } else if (editor == 9) {
    buses::CustomSettings* settings = custom_settings(project, std::nullopt);
    if (settings == nullptr || !context.jobs) {
      missing_item(area, "Custom bus", context);
    } else {
      const std::uint64_t key = area.make_id("custom-bus-channels");
      auto cache = area.memory().get_or_insert_with<std::shared_ptr<ChannelListCache>>(
          key, [] { return std::make_shared<ChannelListCache>(); });
      const auto& channels = cached_custom_bus_channels(*cache, project, context.project_generation);
      changed = common::custom_bus_editor_host(area, context.jobs, *settings, channels);
    }
  } else if (editor == 10) {
    if (buses::BusSettings* bus = can_bus(project, index); bus == nullptr) {
      missing_item(area, fmt::format("CAN{} bus", index), context);
    } else {
      changed = common::can_bus_editor_host(area, project, *bus, fmt::format("CAN {}", index), index);
    }
  } else if (editor == 13) {
    changed = sl::sd_card_pane(area, project.storage, project.interfaces, context.capabilities.partitions);
  } else if (editor == 14) {
    changed = sl::snapshots_pane(area, project,
                                 {context.capabilities.key, context.capabilities.analog_inputs,
                                  context.capabilities.digital_inputs, context.jobs});
  } else if (editor == 15) {
    changed = sl::encryption_pane(area, project.general, context.keys);
  } else if (editor == 16 || editor == 17) {
    const sl::UploadPaneInput input{context.accounts, context.credentials, context.editable, context.publication};
    changed = editor == 16 ? sl::s3_upload_pane(area, project.general, input)
                           : sl::ftp_upload_pane(area, project.general, input);
  } else if (editor == 18) {
    changed = sl::sleep_pane(area, project.general);
  }
  context.changed = changed && context.editable;
}

}  // namespace haldora::project

namespace haldora::common {

bool custom_bus_editor_host(gui::DrawArea& ui, const gui::GuiContextHandle& jobs,
                            haldora_model::buses::CustomSettings& settings,
                            const std::vector<editors::messages::LinkCandidate>& channels) {
  // The custom bus is what the logger itself sends: its periodic messages
  // over the channels above, in a scope of its own.
  gui::DrawArea scope = ui.child(ui.rect(), ui.make_id("custom-bus-editor-host"));
  scope.set_cursor(ui.cursor());
  return editors::messages::periodic_messages_pane(scope, jobs, settings, channels);
}

bool can_bus_editor_host(gui::DrawArea& ui, haldora_model::project::Project& project,
                         haldora_model::buses::BusSettings& settings, std::string_view title, std::uint8_t bus) {
  return bus_editor::can_bus::can_bus_editor_host(ui, project, settings, title, bus);
}

}  // namespace haldora::common
