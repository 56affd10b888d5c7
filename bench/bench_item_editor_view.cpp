// One headless frame of the custom bus editor through the item editor view:
// a project whose CAN database carries 2,000 messages of four signals (the
// channel list the link panel offers, kept from frame to frame) and whose
// custom bus holds 2,000 periodic messages. Target: under 1 ms a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "haldora_model/credential_store.hpp"
#include "project/item_editor_view.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace hp = haldora::project;
namespace buses = haldora_model::buses;

// Builds one project in memory and draws the item editor over it again and again, so that setup
// stays out of the timed loop. The constructor fills a CAN interface and then a custom one, both
// with the same number of messages. Each frame() makes a new editor context, while the project,
// the harness and the handle last as long as the View. The handle is an aliasing pointer with no
// owner: it points at the context inside ui without keeping it alive, so ui has to stay declared
// before it.
struct View {
  testkit::gui::FormHarness ui{ImVec2(1000.0f, 560.0f)};
  haldora::gui::GuiContextHandle handle{std::shared_ptr<void>(), &ui.context()};
  haldora_model::project::Project project;
  std::optional<haldora_model::credential_store::CredentialStore> no_keys;

  explicit View(std::size_t messages) {
    haldora_model::project::ProjectInterface can;
    can.kind = buses::InterfaceKind::Can;
    can.settings = buses::BusSettings{};
    dbc::model::DbcDatabase database;
    for (std::size_t i = 0; i < messages; ++i) {
      dbc::model::DbcMessage message;
      message.Name = "Message" + std::to_string(i);
      message.CANID = static_cast<std::uint32_t>(0x100 + i);
      for (int s = 0; s < 4; ++s) {
        dbc::model::DbcSignal signal;
        signal.Name = "Signal" + std::to_string(s);
        // Start bits 0, 16, 32 and 48: the four 16-bit signals fill the 8 bytes without overlap.
        signal.StartBit = static_cast<std::uint16_t>(16 * s);
        signal.BitCount = 16;
        message.Items.push_back(std::move(signal));
      }
      database.Messages.push_back(std::move(message));
    }
    can.databases.push_back({});
    can.databases.back().database = std::move(database);
    haldora_model::project::ProjectInterface custom;
    custom.kind = buses::InterfaceKind::Custom;
    buses::CustomSettings set;
    set.messages.resize(messages);
    for (std::size_t i = 0; i < messages; ++i) {
      auto& m = set.messages[i];
      // Starts at 1 and stays distinct up to 65,535 messages, after which the 16-bit cast wraps to
      // 0.
      m.uid = static_cast<std::uint16_t>(i + 1);
      m.name = "Periodic " + std::to_string(i);
      // Keeps the identifiers within 0x200 to 0x6FF. They repeat after 1,280 messages, so message
      // 1280 has 0x200 again, as message 0 does; uid and name still tell the two apart.
      m.can_id = static_cast<std::uint32_t>(0x200 + i % 0x500);
      m.period = 100;
      m.dlc = 8;
      m.data.assign(8, 0);
    }
    custom.settings = std::move(set);
    project.interfaces = {std::move(can), std::move(custom)};
  }

  void frame() {
    ui.frame([&](haldora::gui::DrawArea& area) {
      hp::ItemEditorContext context{{9, 0}, project, {}, handle, nullptr, 1, true, {}, nullptr, no_keys, nullptr};
      hp::draw_item_editor(area, context);
      benchmark::DoNotOptimize(context.changed);
    });
  }
};

void BM_CustomBusFrame(benchmark::State& state) {
  View view(static_cast<std::size_t>(state.range(0)));
  // Three untimed frames first, so that work done only when the editor is first drawn does not
  // count in the result.
  for (int i = 0; i < 3; ++i) view.frame();
  for (auto _ : state) view.frame();
}
BENCHMARK(BM_CustomBusFrame)->Arg(2'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
