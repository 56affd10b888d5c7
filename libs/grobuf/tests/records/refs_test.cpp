// Trigger references and channel references.
#include "grobuf/records/channel_ref.hpp"
#include "grobuf/records/trigger.hpp"

#include "helpers.hpp"

namespace gr = grobuf::records;
using namespace grobuf_test;
using gc::GroValue;

namespace {

// The defaults describe what an empty object reads as. The type and CAN id come first here to keep
// calls short, although the record itself starts with the three texts and ends with the type.
gr::TriggerReference tref(gr::TriggerRefType type = gr::TriggerRefType::ByParameter, std::uint32_t can_id = 0,
                          std::optional<std::string> name = std::nullopt,
                          std::optional<std::string> file = std::nullopt,
                          std::optional<std::string> param = std::nullopt) {
  return gr::TriggerReference{std::move(name), std::move(file), std::move(param), can_id, type};
}

// Type accepts an enum name, an integer or a Boolean that falls in range: true counts as 1 and
// gives ByCANId. Int32 5, Int8 -1 and the Double 1 fall back to ByParameter. A later Empty clears
// an earlier Name, and a CanID of Double -1 is clamped to 0.
TEST(TriggerRefRecord, Reading) {
  using T = gr::TriggerRefType;
  const struct {
    const char* name;
    GroValue stored;
    gr::TriggerReference want;
  } cases[] = {
      {"empty", obj({}), tref()},
      {"Type ByDigital", obj({m("Type", en("ByDigital"))}), tref(T::ByDigital)},
      {"Type UInt8 4", obj({m("Type", gc::UInt8{4})}), tref(T::ByInternalChannel)},
      {"Type Int32 5", obj({m("Type", gc::Int32{5})}), tref()},
      {"Type Int8 -1", obj({m("Type", gc::Int8{-1})}), tref()},
      {"Type Boolean true", obj({m("Type", gc::Boolean{true})}), tref(T::ByCANId)},
      {"Type Double 1", obj({m("Type", gc::Double{1})}), tref()},
      {"Name Empty", obj({m("Name", str(u"t")), m("Name", gc::Empty{})}), tref()},
      {"all texts",
       obj({m("Name", str(u"t")), m("FileNameSerialized", str(u"db.dbc")), m("ParamName", str(u"Speed")),
            m("CanID", gc::Double{-1})}),
       tref(T::ByParameter, 0, "t", "db.dbc", "Speed")},
      {"CanID", obj({m("CanID", gc::UInt32{0x18FECA00})}), tref(T::ByParameter, 0x18FECA00)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = gr::read_trigger_ref(c.stored);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  // Any wrong member is tolerated above, but the value itself has to be an object.
  EXPECT_EQ(gr::read_trigger_ref(gc::Array{}).error().text(), "expected object, found Array");
}

TEST(TriggerRefRecord, Writing) {
  const auto t = tref(gr::TriggerRefType::ByDM1, 5, std::nullopt, "db.dbc", "Speed");
  // The unset Name is left out, and a fresh Type is written as an enum name and not as a number.
  const GroValue want = obj({m("FileNameSerialized", str(u"db.dbc")), m("CanID", gc::UInt32{5}),
                             m("ParamName", str(u"Speed")), m("Type", en("ByDM1"))});
  EXPECT_EQ(hex(gr::write_trigger_ref(t, nullptr)), hex(want));
  // The numeric Type and the Int16 CanID are not what a fresh write gives, so the bytes only match
  // if unchanged members are kept in their stored form.
  expect_byte_exact_rewrite(obj({m("Type", gc::UInt8{1}), m("Private", gc::Int8{3}), m("Name", str(u"x")),
                                 m("CanID", gc::Int16{7})}),
                            gr::read_trigger_ref, gr::write_trigger_ref);
  // A name that is gone takes its member with it.
  const GroValue stored = obj({m("Name", str(u"x")), m("Type", gc::UInt8{1})});
  auto r = gr::read_trigger_ref(stored);
  ASSERT_TRUE(r);
  r->Name.reset();
  // Type keeps its stored UInt8 form, because removing the name is the only change.
  EXPECT_EQ(gr::write_trigger_ref(*r, &stored), obj({m("Type", gc::UInt8{1})}));
}

// The same stored number is read at two widths. Integers keep their low bits, so 300 becomes 300 -
// 256 = 44 in the 8-bit field, and Int8 -1 sets all bits in both. Doubles are clamped to each
// field's own range, so 5e10 gives 4294967295 and 255. A String gives 0.
TEST(ChannelRefRecord, MessageIdWidths) {
  const struct {
    GroValue stored;
    std::uint32_t dbc;
    std::uint8_t ldf;
  } cases[] = {
      {gc::UInt32{300}, 300, 44},
      {gc::Double{-5.0}, 0, 0},
      {gc::Double{5e10}, 4294967295u, 255},
      {gc::Int8{-1}, 4294967295u, 255},
      {str(u"7"), 0, 0},
  };
  for (const auto& c : cases) {
    const GroValue v = obj({m("MessageID", c.stored)});
    auto d = gr::read_dbc_channel_ref(v);
    auto l = gr::read_ldf_channel_ref(v);
    ASSERT_TRUE(d && l);
    EXPECT_EQ(d->MessageID, c.dbc) << hex(c.stored);
    EXPECT_EQ(l->MessageID, c.ldf) << hex(c.stored);
  }
  EXPECT_EQ(gr::read_ldf_channel_ref(gc::Empty{}).error().text(), "expected object, found Empty");
}

TEST(ChannelRefRecord, Writing) {
  const GroValue stored = obj({m("MessageID", gc::UInt32{300}), m("SignalName", str(u"Speed")),
                               m("BusChannelIndex", gc::Int32{1}), m("Extra", gc::Guid{}), m("FileName", str(u"a.ldf"))});
  // The narrow reader sees 300 as 44, yet the stored UInt32 300 must survive. The write therefore
  // cannot compare its 44 with the raw number; it has to compare with what that number reads as.
  expect_byte_exact_rewrite(stored, gr::read_ldf_channel_ref, gr::write_ldf_channel_ref);
  expect_byte_exact_rewrite(stored, gr::read_dbc_channel_ref, gr::write_dbc_channel_ref);

  auto l = gr::read_ldf_channel_ref(stored);
  ASSERT_TRUE(l);
  // One above the 44 that was read, so the member really changes and is written as UInt8 in place
  // of the stored UInt32, at the same position.
  l->MessageID = 45;
  l->SignalName.reset();
  EXPECT_EQ(hex(gr::write_ldf_channel_ref(*l, &stored)),
            hex(obj({m("MessageID", gc::UInt8{45}), m("BusChannelIndex", gc::Int32{1}), m("Extra", gc::Guid{}),
                     m("FileName", str(u"a.ldf"))})));

  // The second field is the signal name; being unset, it has no member in the fresh object.
  const gr::DbcChannelReference fresh{0x7E0, std::nullopt, 2, "b.dbc"};
  EXPECT_EQ(hex(gr::write_dbc_channel_ref(fresh, nullptr)),
            hex(obj({m("MessageID", gc::UInt32{0x7E0}), m("BusChannelIndex", gc::UInt8{2}),
                     m("FileName", str(u"b.dbc"))})));
}

}  // namespace
