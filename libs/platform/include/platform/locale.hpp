#pragma once
// The user's regional number settings: the decimal symbol and the list
// separator that separated-value files are written with. Code asks through
// LocaleInfo so tests hand in fixed answers; nothing reads the machine's
// locale behind the caller's back.

#include <functional>
#include <optional>
#include <string>

namespace platform::locale {

enum class LocaleItem {
  ListSeparator,
  DecimalSeparator,
};

class LocaleInfo {
 public:
  virtual ~LocaleInfo() = default;
  // The item's text (UTF-8, as the system gives it), or nothing when the
  // system cannot say.
  virtual std::optional<std::string> item(LocaleItem item) const = 0;
};

// Looks an environment variable up; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The locale the environment names for numbers (LC_ALL, else LC_NUMERIC,
// else LANG, else "C"). The decimal symbol is that locale's radix character.
// POSIX locales have no list separator; as regional settings do elsewhere,
// it is ";" where the decimal symbol is a comma and "," otherwise.
class SystemLocale final : public LocaleInfo {
 public:
  SystemLocale();  // the process environment
  explicit SystemLocale(EnvLookup env);
  std::optional<std::string> item(LocaleItem item) const override;

 private:
  std::optional<std::string> decimal_symbol() const;
  EnvLookup env_;
};

// The process's locale settings (a SystemLocale over its environment).
const LocaleInfo& system_locale();

}  // namespace platform::locale
