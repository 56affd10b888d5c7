/*
 * Builds module XML as text from small pieces and parses it with the library's own reader. tag
 * wraps a body in one element and fields joins several; the item, DAQ and EVENT helpers turn typed
 * arguments into those elements. A test puts the resulting strings into a Parts, which document
 * sets into a whole file and read parses. Nothing is shared between calls, so a fixture depends on
 * its arguments alone.
 */
#pragma once
// Small module XML texts for the module check and command-list tests: each
// fixture is written as the file would hold it and read by the module
// reader, so the tests see what a user's file gives.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "fenwyr_files/common.hpp"
#include "fenwyr_files/xml_net.hpp"

namespace module_fixture {

using Fields = std::initializer_list<std::pair<std::string_view, std::string>>;

// The body goes in unescaped, which is what lets elements nest; a caller whose text holds < or &
// has to escape it first. tag("MODE", "2") gives <MODE>2</MODE>.
inline std::string tag(std::string_view name, const std::string& body) {
  std::string out;
  out.append("<").append(name).append(">").append(body).append("</").append(name).append(">");
  return out;
}

// Elements come out in list order and a repeated name is written twice, so a test can produce
// duplicates. An empty list gives an empty string.
inline std::string fields(Fields f) {
  std::string out;
  for (const auto& [name, value] : f) out += tag(name, value);
  return out;
}

// A DAQ_LIST entry.
inline std::string daq(int index, int ident, Fields more = {}) {
  // The extra fields follow the fixed ones and don't replace them: naming IDENT again in more
  // yields a second IDENT element.
  return tag("DAQ", fields({{"DAQ_INDEX", std::to_string(index)}, {"IDENT", std::to_string(ident)}}) + fields(more));
}

inline std::string event(int channel, int max_daq_list) {
  return tag("EVENT", fields({{"CHANNEL_INDEX", std::to_string(channel)},
                              {"MAX_DAQ_LIST", std::to_string(max_daq_list)}}));
}

// A DAQ item of a list (UDS_SERVICE_ID), its ODT (MODE) and place.
inline std::string daq_item(std::string_view service, std::string_view name, int list, int mode, int start_bit,
                            int bit_count, long address = 0) {
  return tag("POLLING_ITEM", fields({{"SERVICE", std::string(service)},
                                     {"NAME", std::string(name)},
                                     {"UDS_SERVICE_ID", std::to_string(list)},
                                     {"MODE", std::to_string(mode)},
                                     {"START_BIT", std::to_string(start_bit)},
                                     {"BIT_COUNT", std::to_string(bit_count)},
                                     {"SERVICE_IDENT", std::to_string(address)}}));
}

inline std::string short_item(std::string_view service, std::string_view name, int bit_count, long address,
                              Fields more = {}) {
  return tag("POLLING_ITEM", fields({{"SERVICE", std::string(service)},
                                     {"NAME", std::string(name)},
                                     {"SHORT_UPLOAD", "true"},
                                     {"BIT_COUNT", std::to_string(bit_count)},
                                     {"SERVICE_IDENT", std::to_string(address)}}) +
                                 fields(more));
}

inline std::string polling_item(Fields f) { return tag("POLLING_ITEM", fields(f)); }

// Each part is ready-made XML. The defaults let a test give just the leading parts; note that the
// constructor's order is not the order of the sections in the document.
struct Parts {
  Parts(std::string c = {}, std::string x = {}, std::string i = {}, std::string ci = {})
      : config(std::move(c)), xcp(std::move(x)), items(std::move(i)), config_items(std::move(ci)) {}
  std::string config;       // children of CONFIG
  std::string xcp;          // children of CONFIG_CCPXCP
  std::string items;        // POLLING_ITEM elements
  std::string config_items; // CONFIG_ITEM elements
};

inline std::string document(const Parts& p) {
  // The default namespace on the root covers the unprefixed elements inside it. An empty part
  // still writes its section, as an element without content.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ZEZARIDAD xmlns=\"" +
         std::string(fenwyr_files::xml_net::kModuleNamespace) + "\">" + tag("CONFIG", p.config) +
         tag("CONFIG_ITEM_LIST", p.config_items) + tag("CONFIG_CCPXCP", p.xcp) + tag("POLLING_ITEM_LIST", p.items) +
         "</ZEZARIDAD>";
}

inline fenwyr_files::xml_net::ModuleXml read(const Parts& p) {
  const std::string text = document(p);
  auto m = fenwyr_files::xml_net::read_module_xml(text);
  // A parse failure is recorded with the reader's message and the XML text, then an empty module
  // is returned so that the calling test can go on.
  EXPECT_TRUE(m.has_value()) << (m ? "" : fenwyr_files::common::fmt_xml_error(m.error())) << "\n" << text;
  return m ? *m : fenwyr_files::xml_net::ModuleXml{};
}

}  // namespace module_fixture
