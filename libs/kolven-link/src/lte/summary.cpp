/*
 * Turns single lines of modem traffic into the fields of a running LTE summary. update_summary
 * trims a line, tries the patterns in a fixed order and lets the first reply or command that
 * matches write its fields and return. Fields that a line says nothing about keep their earlier
 * value, so the summary builds up over many calls. The source decides whether some lines count,
 * and a flag in the summary makes detailed signal reports win over plain CSQ readings.
 */
#include "kolven_link/lte/summary.hpp"

#include <charconv>

#include <fmt/format.h>

#include "kolven_link/lte/tables.hpp"
#include "lte/text.hpp"

namespace kolven_link::lte {

namespace {

using text::trim;
using text::upper_ascii;

// The whole string has to be a number: "3" gives IPv4v6, while "12" or "1x" comes back unchanged.
std::string context_type_name(std::string_view type) {
  std::uint32_t n = 0;
  auto [ptr, ec] = std::from_chars(type.data(), type.data() + type.size(), n);
  if (ec == std::errc() && ptr == type.data() + type.size()) {
    if (n == 1) return "IPv4";
    if (n == 2) return "IPv6";
    if (n == 3) return "IPv4v6";
  }
  return std::string(type);
}

// 255 and 99 mean not known, and a radio type with no known value is left out. With rsrp 46 and
// rsrq 20 and the rest unknown the result is "LTE RSRP -95 dBm / RSRQ -10.0 dB (good)".
std::string cesq_signal(const CesqValues& v) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += "; ";
    out += part;
  };
  if (v.rsrp != 255 || v.rsrq != 255) {
    std::string part = fmt::format("LTE RSRP {} / RSRQ {}", rsrp_text(v.rsrp), rsrq_text(v.rsrq));
    if (auto cls = signal_class(v.rsrp)) part += fmt::format(" ({})", *cls);
    add(part);
  }
  if (v.rscp != 255 || v.ecno != 255) add(fmt::format("UMTS RSCP {} / EcNo {}", rscp_text(v.rscp), ecno_text(v.ecno)));
  if (v.rxlev != 99) add(fmt::format("RSSI {}", rxlev_text(v.rxlev)));
  return out.empty() ? std::string("unknown (out of service)") : out;
}

// Makes a group that did not take part in the match look like an empty one.
std::string str(std::optional<std::string_view> g) { return std::string(g.value_or("")); }

}  // namespace

std::string_view source_name(LteSource source) {
  switch (source) {
    case LteSource::App: return "App";
    case LteSource::Kolven: return "Kolven";
    case LteSource::Modem: return "Modem";
  }
  return "App";
}

void update_summary(LteSummary& summary, std::string_view text_in, LteSource source) {
  using F = LteSummary::Field;
  auto& f = summary.fields;
  const std::string_view text = trim(text_in);

  // There is no return here: this pattern is not anchored to the line start, so the anchored ones
  // below still get their turn.
  if (auto m = search(Pattern::Fw, text)) {
    f[F::Firmware] = fmt::format("FW={} branch={}", str(m->group(1)), str(m->group(2)));
  }

  if (auto m = search(Pattern::Cpin, text)) {
    f[F::Sim] = std::string(trim(str(m->group(1))));
    return;
  }
  if (auto m = search(Pattern::Cops, text)) {
    // +COPS: 0,0,"EE",7 gives "EE / LTE". A reply with the mode alone changes the field only for
    // mode 2; +COPS: 0 leaves the old operator in place.
    if (m->group(2) && m->group(3)) {
      f[F::OperatorRat] = fmt::format("{} / {}", *m->group(2), access_technology_name(*m->group(3)));
    } else if (m->group(1) == "2") {
      f[F::OperatorRat] = "deregistered";
    }
    return;
  }
  if (auto m = search(Pattern::Cereg, text)) {
    f[F::EpsRegistration] = eps_registration_name(str(m->group(1)));
    return;
  }
  if (auto m = search(Pattern::Cgreg, text)) {
    f[F::PacketRegistration] = packet_registration_name(str(m->group(1)));
    return;
  }
  if (auto m = search(Pattern::CeerText, text)) {
    if (m->group(2) && m->group(3)) {
      f[F::RejectCause] = fmt::format("{} {} ({})", *m->group(2), *m->group(3), str(m->group(1)));
    } else {
      f[F::RejectCause] = str(m->group(1));
    }
    return;
  }
  if (auto m = search(Pattern::CeerNumeric, text)) {
    // A cause too large for 32 bits is shown as 4294967295. +CEER: 3,11 gives "11 PLMN not allowed
    // (category 3)".
    std::uint32_t cause = saturating_u32(str(m->group(2))).value_or(4294967295U);
    f[F::RejectCause] = fmt::format("{} {} (category {})", cause, cause_name(cause).value_or("unlisted cause"),
                                    str(m->group(1)));
    return;
  }
  if (auto m = search(Pattern::Qnwinfo, text)) {
    // Writes the same field as the COPS branch, so the later of the two replies wins.
    f[F::OperatorRat] =
        fmt::format("{} / {}, {}", operator_label(str(m->group(2))), str(m->group(1)), str(m->group(3)));
    return;
  }
  if (search(Pattern::QnwinfoNoService, text)) {
    f[F::OperatorRat] = "No Service";
    return;
  }
  if (auto m = search(Pattern::Qiact, text)) {
    // Inactive contexts are ignored, so they do not overwrite the data of an active one.
    if (m->group(2) == "1") {
      const std::string ctx = str(m->group(1));
      f[F::PacketAttach] = fmt::format("attached (context {} active)", ctx);
      f[F::PdpTypeCid] = fmt::format("CID {}: {}", ctx, context_type_name(str(m->group(3))));
      const std::string ip = str(m->group(4));
      f[F::PdpIp] = ip.empty() ? std::string("-") : ip;
    }
    return;
  }
  if (auto m = search(Pattern::Qicsgp, text)) {
    // This pattern matches the command, not a reply, so the APN is taken over only when the line
    // came from the Kolven source.
    if (source == LteSource::Kolven) {
      const std::string apn = str(m->group(1));
      f[F::Apn] = apn.empty() ? std::string("-") : apn;
    }
    return;
  }
  if (search(Pattern::Qideact, text)) {
    if (source == LteSource::Kolven) {
      f[F::PacketAttach] = "context deactivated";
      f[F::PdpIp] = "-";
    }
    return;
  }
  if (auto m = search(Pattern::Qcsq, text)) {
    // Set even if the report holds no usable level. From then on CSQ lines no longer touch the
    // Signal field.
    summary.signal_from_quality_report = true;
    const std::string mode = str(m->group(1));
    if (m->group(3) && m->group(5) && upper_ascii(mode) == "LTE") {
      std::string s = fmt::format("LTE RSRP {} dBm / RSRQ {} dB", *m->group(3), *m->group(5));
      std::int64_t rsrp = 0;
      std::string_view g3 = *m->group(3);
      auto [ptr, ec] = std::from_chars(g3.data(), g3.data() + g3.size(), rsrp);
      if (ec == std::errc() && ptr == g3.data() + g3.size()) {
        // signal_class expects a CESQ index, so dBm is shifted by 141: -95 becomes 46, which is
        // "good".
        if (auto cls = signal_class(rsrp + 141)) s += fmt::format(" ({})", *cls);
      }
      f[F::Signal] = s;
    } else if (m->group(2)) {
      f[F::Signal] = fmt::format("{} RSSI {} dBm", mode, *m->group(2));
    } else {
      f[F::Signal] = fmt::format("unknown ({})", mode);
    }
    return;
  }
  if (auto m = search(Pattern::Cgatt, text)) {
    f[F::PacketAttach] = m->group(1) == "1" ? "attached" : "detached";
    return;
  }
  if (auto m = search(Pattern::Csq, text)) {
    const std::string rssi = str(m->group(1));
    f[F::CsqRssiBer] = fmt::format("{},{}", rssi, str(m->group(2)));
    if (!summary.signal_from_quality_report) {
      // Codes 0 to 31 map to 2n - 113 dBm, so 20 gives -73 dBm. Larger codes and numbers that do
      // not parse count as unknown.
      std::uint32_t n = 99;
      auto [ptr, ec] = std::from_chars(rssi.data(), rssi.data() + rssi.size(), n);
      if (ec != std::errc() || ptr != rssi.data() + rssi.size()) n = 99;
      f[F::Signal] = n >= 32 ? std::string("unknown (CSQ 99)")
                             : fmt::format("RSSI {} dBm (from CSQ)", 2 * static_cast<int>(n) - 113);
    }
    return;
  }
  if (search(Pattern::Cesq, text)) {
    // A reply with a number that does not fit in 32 bits is no extended
    // signal quality reply and changes nothing.
    if (auto v = parse_cesq(text)) {
      summary.signal_from_quality_report = true;
      f[F::Signal] = cesq_signal(*v);
    }
    return;
  }
  if (auto m = search(Pattern::Cgdcont, text)) {
    const std::string addr = str(m->group(4));
    // A context without a real address is only a definition and must not replace the active one.
    // If several have an address, the last line wins.
    if (!addr.empty() && addr != "0.0.0.0") {
      f[F::PdpTypeCid] = fmt::format("CID {}: {}", str(m->group(1)), str(m->group(2)));
      const std::string apn = str(m->group(3));
      f[F::Apn] = apn.empty() ? std::string("-") : apn;
      f[F::PdpIp] = addr;
    }
    return;
  }
  if (search(Pattern::Lara, text)) {
    if (source == LteSource::Modem) f[F::ModemModel] = std::string(text);
    return;
  }
  if (auto m = search(Pattern::Revision, text)) {
    if (source == LteSource::Modem) {
      const std::string rev = str(m->group(1));
      const std::string current = f[F::ModemModel].value_or("-");
      // A revision already contained in the field is not written again. EC21EFAR06 gives "Quectel
      // EC21 (EC21EFAR06)", the model being the two letters and the digits that follow.
      if (current.find(rev) == std::string::npos) {
        std::string model;
        if (auto mm = search(Pattern::Model, rev)) model = upper_ascii(str(mm->group(0)));
        f[F::ModemModel] = fmt::format("Quectel {} ({})", model, rev);
      }
    }
    return;
  }
}

}  // namespace kolven_link::lte
