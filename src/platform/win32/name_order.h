#ifndef BRACKENWOLD_PLATFORM_WIN32_NAME_ORDER_H_
#define BRACKENWOLD_PLATFORM_WIN32_NAME_ORDER_H_

#include <string>
#include <string_view>

#include "text/lead_bytes.h"

namespace brackenwold::platform {

// The order of names within a listing group: both names lowered with the
// user's locale (where the ANSI code page has double-byte characters, only
// the ASCII letters that are characters of their own, never the second byte
// of a double-byte character), then compared with the user locale's
// collation as CompareStringA compares them without flags; names that
// compare equal are ordered by their raw bytes, so that every run numbers
// files the same way.
//
// The collation is computed once per name, as a sort key, instead of inside
// every comparison of a sort.
class UserLocaleNameOrder {
 public:
  UserLocaleNameOrder();

  // The sort key of `name` that Compare takes: the lowered name mapped by
  // LCMapStringA with LCMAP_SORTKEY and no other flags. Keys compare byte by
  // byte as CompareStringA compares the lowered names.
  std::string Key(std::string_view name) const;

  // Negative, zero or positive as the first name sorts before, equal to or
  // after the second.
  static int Compare(std::string_view key_a, std::string_view name_a,
                     std::string_view key_b, std::string_view name_b);

 private:
  std::string Lowered(std::string_view name) const;

  text::LeadBytes lead_bytes_;
  bool multi_byte_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_NAME_ORDER_H_
