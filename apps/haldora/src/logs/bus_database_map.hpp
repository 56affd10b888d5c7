#pragma once
// Which bus databases decode which bus of a log: one entry per CAN or LIN
// bus, each with the databases assigned to it and the messages and signals
// chosen from them. A map owns everything it holds; copies are deep.

#include <cstdint>
#include <string>
#include <vector>

namespace haldora::logs {

struct MessageSelection {
  std::vector<std::string> signal_names;
  // Bit 31 set on top of the identifier for extended-frame kinds.
  std::uint32_t identifier = 0;
  friend bool operator==(const MessageSelection&, const MessageSelection&) = default;
};

struct AssignedDatabase {
  std::string path;
  std::uint8_t marker = 0;
  std::vector<MessageSelection> messages;
  friend bool operator==(const AssignedDatabase&, const AssignedDatabase&) = default;
};

struct BusDatabaseEntry {
  std::vector<AssignedDatabase> databases;  // in the order of assignment
  bool is_lin = false;
  std::uint8_t bus_number = 0;
  friend bool operator==(const BusDatabaseEntry&, const BusDatabaseEntry&) = default;
};

struct BusDatabaseMap {
  // CAN entries first, then LIN entries, each in the order of their numbers
  // as given.
  std::vector<BusDatabaseEntry> entries;
  friend bool operator==(const BusDatabaseMap&, const BusDatabaseMap&) = default;
};

}  // namespace haldora::logs
