#ifndef BRACKENWOLD_PLATFORM_POSIX_NAME_ORDER_H_
#define BRACKENWOLD_PLATFORM_POSIX_NAME_ORDER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brackenwold::platform {

// The case-insensitive, locale-aware order of names within a listing group,
// read from the process locale when it is constructed. Names are lowered
// once into sort keys (ASCII letters only in multi-byte locales, every byte
// with tolower in single-byte ones); keys are compared with the locale's
// collation, and keys that collate equal fall back to the raw names.
class NameOrder {
 public:
  NameOrder();

  // Appends the sort key of `name` to `keys`, followed by a NUL byte.
  void AppendKey(std::string_view name, std::string* keys) const;

  // A number that orders keys as Compare does wherever two keys' numbers
  // differ, so that a sort can settle most comparisons without reading the
  // keys again; keys with equal numbers are ordered by Compare. It holds the
  // first eight bytes of the key under the plain byte order, and otherwise
  // of the key's strxfrm form, which orders under strcmp as the key does
  // under strcoll. Keeping only this much of that form, several times
  // longer than the name, holds a large directory's memory down.
  std::uint64_t Prefix(const char* key);

  // Compares two NUL-terminated keys, then, when they collate equal, the raw
  // names; negative, zero or positive like strcmp.
  int Compare(const char* key_a, std::string_view name_a, const char* key_b,
              std::string_view name_b) const;

 private:
  // Every byte's lowered form under the locale, looked up once per byte of
  // a name rather than asking the locale for each.
  std::array<char, 256> lower_;
  // Room for the strxfrm form of one key, reused from key to key.
  std::string transformed_;
  // Set when the collation is plain byte order, as in the C and C.UTF-8
  // locales, so that keys compare with memcmp rather than strcoll.
  bool byte_order_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_POSIX_NAME_ORDER_H_
