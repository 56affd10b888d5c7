#pragma once
// What the buses log, taken back from a configuration: the bus database
// rebuilt from the CAN receive messages and their signals, the CAN log-all
// entries with their downsampling, the hardware, identifier and J1939
// filters, and the LIN frames and schedule tables.
//
// Every UID a property names is looked up through the configuration's UID
// index or through per-load indexes, never by scanning the blocks per item,
// and no count read from the configuration sizes an allocation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbc/model.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/load/inputs.hpp"

namespace haldora_config::load {

// One accepted CAN receive message with its UID; its signals are attached
// as the signal blocks are read.
struct MessageEntry {
  std::uint16_t uid = 0;
  dbc::model::DbcMessage message;
};

// One signal of a message (not of an input) with its block's UID.
struct SignalEntry {
  std::uint16_t uid = 0;
  dbc::model::DbcSignal signal;
};

// The bus database a load rebuilds and the tables the trigger and snapshot
// steps read afterwards. One per load.
struct BusDatabaseLoad {
  dbc::model::DbcDatabase database;
  std::vector<MessageEntry> messages;  // in stored order
  std::vector<SignalEntry> signals;    // in stored order
  // The UIDs of the messages that received a signal, in the order of their
  // first signal.
  std::vector<std::uint16_t> used_message_uids;
  // Non-zero "TriggeringMessageUniqueID" values, one flag per UID.
  std::vector<bool> triggering_uids = std::vector<bool>(65536, false);
  // The database's file name as the trigger step compares it (empty when
  // the load skips the database).
  std::string database_name;
};

// The database a load starts with: one node, no messages; unless the load
// skips the database, named after the project (its file name the project's
// name and ".vsf").
BusDatabaseLoad start_bus_database(const Project& project, bool skip_database);

// A CANMessage or CANSignal block read into the database model.
dbc::model::DbcMessage read_dbc_message(const zvd::blocks::ConfigBlock& block);
dbc::model::DbcSignal read_dbc_signal(const zvd::blocks::ConfigBlock& block);

// The message and signal tables and the database's messages (only those
// that received a signal, in the order of their first signal). A signal
// whose "MessageUID" names no block is MissingBlock unless the load skips
// the database.
Result<> load_bus_messages(const zvd::blocks::ZvdConfig& config, bool skip_database, BusDatabaseLoad& load);

// What the trigger step reads of the tables: messages and signals by block
// UID and the database's name (none when the load skips the database). A
// message or signal block that is not in the tables (the receive-all
// message a trigger on a bare signal reads, and that signal) is read from
// its block, so that every configuration the builder makes loads back. The
// look-ups refer to `load` and `config`, which must outlive them.
BusContents bus_contents(const BusDatabaseLoad& load, const zvd::blocks::ZvdConfig& config, bool skip_database);

// The rebuilt database joins the project's databases when the load keeps
// databases and it holds a message.
void hand_over_bus_database(BusDatabaseLoad& load, bool skip_database, Project& project);

namespace can {

// Per-load indexes of the links between blocks that the log-all and filter
// steps test for every candidate message.
class BlockLinks {
 public:
  explicit BlockLinks(const zvd::blocks::ZvdConfig& config);
  // The first SDMessage block whose "InputMessageUID" is the UID, or none.
  const zvd::blocks::ConfigBlock* sd_message_for(std::uint16_t uid) const;
  // Some CANMessage with a non-zero "Direction" takes the UID as its
  // "InputMessageUID".
  bool feeds_output(std::uint16_t uid) const { return feeds_output_[uid]; }
  // Some J1939DM block takes the UID as its "InputUID".
  bool feeds_dm1(std::uint16_t uid) const { return feeds_dm1_[uid]; }
  // A Trigger block's condition is the message with the UID, or a signal
  // of it.
  bool feeds_trigger(std::uint16_t uid) const { return feeds_trigger_[uid]; }

 private:
  const zvd::blocks::ZvdConfig* config_;
  std::vector<std::uint32_t> sd_message_;  // per UID: block position + 1, or 0
  std::vector<bool> feeds_output_;
  std::vector<bool> feeds_dm1_;
  std::vector<bool> feeds_trigger_;
};

// The UIDs that other steps claim: trigger inputs, messages with signals,
// triggering messages and XCP DAQ messages (`used`), and the responses of
// transmit messages (`responses`).
struct ClaimedUids {
  std::vector<bool> used = std::vector<bool>(65536, false);
  std::vector<bool> responses = std::vector<bool>(65536, false);
  bool claims(std::uint16_t uid) const { return used[uid] || responses[uid]; }
};
ClaimedUids claimed_uids(const zvd::blocks::ZvdConfig& config);

// A receive message from 0 to 4294967295: "MessageIdentStart" reads 0 and
// "MessageIdentEnd" holds all 32 bits set as an unsigned 32-bit value or as
// a float; any other kind of end (also a signed -1) is an ordinary message.
bool is_log_all_message(const zvd::blocks::ConfigBlock& block);

// A receive message that only feeds an output message (never in the older
// mode, never when an SD message logs it).
bool is_gateway_only_input(const BlockLinks& links, bool compat, const zvd::blocks::ConfigBlock& message);

// Log-all messages: one kind-0 entry per bus, and the downsampling of the
// copies that SD messages route to a partition (1 to 3).
Result<> load_log_all_messages(const LoadRun& run, Project& project);

// Where next_filter_message goes on from.
struct FilterCursor {
  std::size_t position = 0;
};
// The next block of `kind` at or after the cursor that becomes an
// identifier or J1939 filter; none at the end.
const zvd::blocks::ConfigBlock* next_filter_message(FilterCursor& cursor, std::uint16_t kind,
                                                    const zvd::blocks::ZvdConfig& config, bool compat,
                                                    const ClaimedUids& claimed, const BlockLinks& links);

// Hardware filters of the CAN interface blocks, then identifier and J1939
// filters from the receive messages no other step claims.
Result<> load_can_filters(const LoadRun& run, Project& project);

}  // namespace can

namespace lin {

// LIN frames without a schedule position into their bus's frame list (one
// per identifier range), the catch-all frame as the bus's log-all entry.
// Loading always succeeds.
void load_lin_messages(const zvd::blocks::ZvdConfig& config, bool compat, Project& project);

// Both schedule tables replaced by the tables of the frames with a schedule
// position (slots in position order); a scheduled bus gets one kind-30
// entry. Loading always succeeds.
void load_lin_schedules(const zvd::blocks::ZvdConfig& config, Project& project);

}  // namespace lin

}  // namespace haldora_config::load
