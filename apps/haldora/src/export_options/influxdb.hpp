#pragma once
// The InfluxDB server target of the export window: its file InfluxDB.json
// in the program's data folder (the token sealed for this user), the
// "InfluxDB server" tab, and the connection test behind its "Test" button,
// which runs on a thread of its own and answers once through a channel.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

#include "export_options/state.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::export_options {

inline constexpr std::string_view kInfluxDbFileName = "InfluxDB.json";
// Mixed into the sealing of the token, so another store of this user's
// secrets cannot open it.
inline constexpr std::string_view kTokenEntropy = "Copper.Willow.Sparrow.Elm";
// The token sealed for another account (or machine): the sentence names the
// account as the program's other texts name it.
std::string token_unreadable_text();
inline constexpr std::string_view kTestStopped = "The test stopped unexpectedly";

// Reads the file into the state: the values of the file, or the defaults and
// the reason as a failed status. A missing file leaves the defaults quietly.
void load_influxdb_settings(ExportWindowState& state);

// The step the opening of the export window runs: the first opening in a
// run reads the file (when there is a path); later ones keep what the user
// typed.
void load_influxdb_settings_once(ExportWindowState& state);

// Writes `influxdb` to `influxdb_file` (trimmed values, the token sealed);
// none on success or without a path, else the failure sentence. A failure
// leaves the old file as it was.
std::optional<std::string> save_influxdb_settings(const ExportWindowState& state);

// The body of the test job: checks the server's health, the bucket and an
// empty write, then sends exactly one answer. `save_failure` is the
// sentence of the save made just before, added to a passed test's text.
void test_influxdb_connection(InfluxDbSettings settings, std::optional<std::string> save_failure,
                              fenwyr_core::channel::Sender<ConnectionTestAnswer> answer);

// What a click on "Test" does while no test runs: saves the settings and
// starts the test on its own thread with a copy of them.
void start_connection_test(ExportWindowState& state);

// Takes up the test's answer without waiting; asks for a repaint in 100 ms
// while it runs.
void poll_connection_test(ExportWindowState& state, gui::GuiContext& context);

// The "InfluxDB server" tab on the tab page `page`.
void influxdb_tab(ExportWindowState& state, gui::DrawArea& area, const ImRect& page);

}  // namespace haldora::export_options
