#ifndef BRACKENWOLD_PLATFORM_LINUX_SORT_KEYS_H_
#define BRACKENWOLD_PLATFORM_LINUX_SORT_KEYS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brackenwold::platform {

// The case-insensitive, locale-aware order of names within a listing group,
// read from the process locale when it is constructed. A name is lowered
// (ASCII letters only in multi-byte locales, every byte with tolower in
// single-byte ones) and collated under the locale; names that collate equal
// are ordered by their raw bytes.
//
// Each name's sort key is computed once, so that a sort compares keys with
// strcmp instead of asking the locale for every comparison. Under plain byte
// order (the C and C.UTF-8 locales) the key is the lowered name itself.
// Under a collating locale it is the strxfrm form of the lowered name, which
// orders under strcmp as the lowered name does under strcoll, cut at
// kTransformLimit bytes: the whole form is several times longer than the
// name, and keeping all of it would multiply a large directory's memory.
// Only two cut keys that are equal up to the cut leave the order open; the
// whole forms of those two names are then made and compared.
class LocaleSortKeys {
 public:
  static constexpr std::size_t kTransformLimit = 64;

  LocaleSortKeys();

  // Appends the sort key of `name` to `keys`, followed by a NUL byte.
  void AppendKey(std::string_view name, std::string* keys);

  // A number that orders keys as Compare does wherever two keys' numbers
  // differ (their first eight bytes), so that a sort can settle most
  // comparisons without reading the keys; keys with equal numbers are
  // ordered by Compare.
  static std::uint64_t Prefix(const char* key);

  // Orders two names by the NUL-terminated keys AppendKey gave them, then,
  // when they collate equal, by their raw bytes; negative, zero or positive
  // like strcmp.
  int Compare(const char* key_a, std::string_view name_a, const char* key_b,
              std::string_view name_b);

 private:
  // Appends the lowered form of `name` to `out`.
  void AppendLowered(std::string_view name, std::string* out) const;

  // Writes the whole strxfrm form of the lowered `name`, NUL-terminated, to
  // `transformed` and returns its length.
  std::size_t Transform(std::string_view name, std::string* transformed);

  // Every byte's lowered form under the locale, looked up once per byte of
  // a name rather than asking the locale for each.
  std::array<char, 256> lower_;
  // Set when the collation is plain byte order, as in the C and C.UTF-8
  // locales, so that the lowered names serve as keys as they are.
  bool byte_order_;
  // Working space reused from name to name: a lowered name and the whole
  // strxfrm forms of the two names being compared.
  std::string lowered_;
  std::string transformed_a_;
  std::string transformed_b_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_SORT_KEYS_H_
