#pragma once
// Loggers on a Tailscale network: ask the local `tailscale` tool for its
// peers and list every online peer tagged as a logger.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kolven_link/discovery.hpp"

namespace kolven_link::discovery {

inline constexpr std::string_view kTailscaleDetails =
    "source=tailscale;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav";
inline constexpr std::chrono::seconds kTailscaleDeadline{5};
inline constexpr std::size_t kTailscaleOutputLimit = 8 * 1024 * 1024;

// The peers of the local Tailscale node that are loggers; empty on any
// failure (no tool, time-out, bad output).
std::vector<DiscoveredLogger> find_peers();

// Every %NAME% replaced by the environment variable NAME; unset variables
// and a lone '%' stay as they are.
std::string expand_percent_vars(std::string_view text);

enum class RegistryHive { LocalMachine, CurrentUser };
// This system has no registry: always nothing.
std::optional<std::string> read_registry_text(RegistryHive hive, std::string_view key, std::string_view value);

// The tool named "tailscale" in the first absolute entry of a PATH text
// (':'-separated) that holds it as a file. Empty and relative entries are
// never searched, so a program in the current folder is never picked.
std::optional<std::filesystem::path> find_tailscale(std::string_view path_variable);

// Runs `tool status --json` (no shell; standard input and error on
// /dev/null) and gives its output when it ends with code 0 within `deadline`,
// with at most `limit` bytes of valid UTF-8. A tool still running at the
// deadline is killed with its process group and reaped.
std::optional<std::string> run_status(const std::filesystem::path& tool, std::chrono::milliseconds deadline,
                                      std::size_t limit);

// The logger peers of the tool's JSON status text.
std::vector<DiscoveredLogger> read_status(std::string_view json);

}  // namespace kolven_link::discovery
