// Feeds arbitrary bytes, once decoded, to every stored-record reader of the
// project archive (databases, XCP slaves, triggers, A2L entries, channel
// references). A damaged archive gives them any tree; none may crash, and
// what one reads must write back over its own value into a record that
// reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "grobuf/codec.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/channel_ref.hpp"
#include "grobuf/records/database.hpp"
#include "grobuf/records/ldf.hpp"
#include "grobuf/records/trigger.hpp"
#include "grobuf/records/xcp.hpp"

namespace {

namespace gc = grobuf::codec;
namespace gr = grobuf::records;

template <class Read, class Write>
void exercise(const gc::GroValue& value, Read read, Write write) {
  auto record = read(value);
  if (!record) {
    (void)record.error().text();
    return;
  }
  const gc::GroValue over = write(*record, &value);
  if (!read(over)) std::abort();
  const gc::GroValue fresh = write(*record, nullptr);
  if (!read(fresh)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = gc::from_bytes(std::span<const std::uint8_t>(data, size));
  if (!value) return 0;
  exercise(*value, gr::read_dbc_file, gr::write_dbc_file);
  exercise(*value, gr::read_ldf_file, gr::write_ldf_file);
  exercise(*value, gr::read_xcp_settings, gr::write_xcp_settings);
  exercise(*value, gr::read_a2l_file, gr::write_a2l_file);
  exercise(*value, gr::read_trigger_ref, gr::write_trigger_ref);
  exercise(*value, gr::read_dbc_channel_ref, gr::write_dbc_channel_ref);
  exercise(*value, gr::read_ldf_channel_ref, gr::write_ldf_channel_ref);
  return 0;
}
