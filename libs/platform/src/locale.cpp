/*
 * Finds the decimal symbol and list separator for the locale named in the environment. Each query
 * goes through the stored lookup again, picks a locale name, and asks the C library for its radix
 * character; the list separator is then derived from that answer, so both fail together.
 */
#include "platform/locale.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace platform::locale {
namespace {

std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

}  // namespace

SystemLocale::SystemLocale() : env_(process_env) {}
SystemLocale::SystemLocale(EnvLookup env) : env_(std::move(env)) {}

std::optional<std::string> SystemLocale::decimal_symbol() const {
  std::string name = "C";
  // The first variable that is set and not empty wins: an empty LC_ALL falls through to
  // LC_NUMERIC, and "C" stays when all three give nothing.
  for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    if (auto v = env_(var); v && !v->empty()) {
      name = *v;
      break;
    }
  }
  // A locale object of its own: the process's global locale stays "C".
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return std::nullopt;
  const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
  std::optional<std::string> out;
  if (radix != nullptr) out = std::string(radix);
  ::freelocale(loc);
  return out;
}

std::optional<std::string> SystemLocale::item(LocaleItem item) const {
  auto decimal = decimal_symbol();
  if (!decimal) return std::nullopt;
  if (item == LocaleItem::DecimalSeparator) return decimal;
  // The separator must differ from the decimal symbol, or "1,5" could be one number or two: ","
  // yields ";", while "." yields ",".
  return std::string(*decimal == "," ? ";" : ",");
}

const LocaleInfo& system_locale() {
  static const SystemLocale instance;
  return instance;
}

}  // namespace platform::locale
