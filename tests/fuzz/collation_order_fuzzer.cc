// Holds the listing's name order to the locale's own, in a UTF-8 and a
// Latin-1 locale, on names made from arbitrary bytes: the input is split at
// '/' into up to eight names (NUL bytes dropped), and every name's key and
// every pair's order are checked.
//
// The order a listing must give is that of the strxfrm forms of the
// lowered names, then the raw bytes, as it always has. For names of
// printable ASCII, whose keys are composed from a table, that must also be
// strcoll's order wherever the names differ before the last collation
// level. At the last level, where only the places of punctuation differ,
// glibc's strcoll and strxfrm disagree with each other ("1.imap" and
// "1'.imap"), as they do on control characters and on bytes that are no
// UTF-8 character; there the listing keeps to strxfrm's forms.
#include <locale.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/linux/sort_keys.h"
#include "posix/collation_oracle.h"
#include "property.h"

namespace {

using brackenwold::fuzz::Require;
using brackenwold::platform::LocaleSortKeys;
using brackenwold::testing_support::Lowered;
using brackenwold::testing_support::StrxfrmForm;

constexpr const char* kLocales[] = {"en_US.UTF-8", "en_US.ISO-8859-1"};
constexpr std::size_t kMaxNames = 8;

int Sign(int value) { return (value > 0) - (value < 0); }

void UseLocale(const char* name) {
  if (std::setlocale(LC_ALL, name) == nullptr) {
    std::fprintf(stderr, "the locale %s is missing (scripts/install-deps.sh)\n",
                 name);
    std::abort();
  }
}

// One locale's sort keys, made while the locale is in force, as a listing
// makes them, and the locale itself, for switching to it cheaply: setlocale
// would load it anew for every input.
struct LocaleOrder {
  std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)>
      locale;
  std::unique_ptr<LocaleSortKeys> keys;
};

std::vector<LocaleOrder>& Orders() {
  static std::vector<LocaleOrder> orders;
  return orders;
}

// Both locales collate at four levels; the forms of printable ASCII hold no
// separator byte but those between the levels, so the form up to the third
// one is the part before the last level.
constexpr int kLevels = 4;
constexpr char kLevelSeparator = '\1';

std::string_view BeforeLastLevel(std::string_view form) {
  std::size_t at = 0;
  for (int level = 1; level < kLevels; ++level) {
    at = form.find(kLevelSeparator, at);
    if (at == std::string_view::npos) return form;
    ++at;
  }
  return form.substr(0, at);
}

bool IsPrintableAscii(const std::string& name) {
  for (char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// The order of the forms, then of the bytes; and for printable ASCII that
// differs before the last level the same must come of strcoll.
int Expected(const std::string& a, const std::string& b) {
  const std::string lowered_a = Lowered(a);
  const std::string lowered_b = Lowered(b);
  const std::string form_a = StrxfrmForm(lowered_a);
  const std::string form_b = StrxfrmForm(lowered_b);
  const int by_forms = Sign(form_a.compare(form_b));
  if (IsPrintableAscii(a) && IsPrintableAscii(b) &&
      BeforeLastLevel(form_a) != BeforeLastLevel(form_b)) {
    Require(
        Sign(std::strcoll(lowered_a.c_str(), lowered_b.c_str())) == by_forms,
        "strcoll and strxfrm disagree on printable ASCII");
  }
  return by_forms != 0 ? by_forms : Sign(a.compare(b));
}

void Check(LocaleSortKeys& keys, const std::vector<std::string>& names) {
  std::vector<std::string> name_keys;
  for (const std::string& name : names) {
    std::string key;
    keys.AppendKey(name, &key);
    // The key is the form, or its start: cut at one of the two limits.
    const std::string form = StrxfrmForm(Lowered(name));
    const std::size_t length = key.size() - 1;
    Require(key.back() == '\0' && form.starts_with(key.substr(0, length)) &&
                (length == form.size() ||
                 length == LocaleSortKeys::kComposedLimit ||
                 length == LocaleSortKeys::kTransformLimit),
            "a key is not the locale's form, whole or cut at a limit");
    name_keys.push_back(std::move(key));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      const char* key_a = name_keys[i].c_str();
      const char* key_b = name_keys[j].c_str();
      const int order = Sign(keys.Compare(key_a, names[i], key_b, names[j]));
      Require(order == Expected(names[i], names[j]),
              "two names order otherwise than the locale orders them");
      const std::uint64_t prefix_a = LocaleSortKeys::Prefix(key_a);
      const std::uint64_t prefix_b = LocaleSortKeys::Prefix(key_b);
      Require(prefix_a == prefix_b || order == (prefix_a < prefix_b ? -1 : 1),
              "key prefixes contradict the order");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* locale : kLocales) {
    UseLocale(locale);
    auto keys = std::make_unique<LocaleSortKeys>();
    // The table is made on first use, under the locale in force then.
    Require(keys->Tabulates('a'), "the locale's weights were not tabulated");
    LocaleOrder order{{newlocale(LC_ALL_MASK, locale, nullptr), &freelocale},
                      std::move(keys)};
    Require(order.locale != nullptr, "the locale cannot be opened");
    Orders().push_back(std::move(order));
  }
  UseLocale("C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> names(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '/') {
      if (names.size() == kMaxNames) break;
      names.emplace_back();
    } else if (c != '\0') {
      names.back().push_back(c);
    }
  }
  std::erase_if(names, [](const std::string& name) { return name.empty(); });
  for (LocaleOrder& order : Orders()) {
    uselocale(order.locale.get());
    Check(*order.keys, names);
  }
  uselocale(LC_GLOBAL_LOCALE);
  return 0;
}
