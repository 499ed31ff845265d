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
// kTransformLimit bytes (kComposedLimit where it is composed, below): the
// whole form is several times longer than the name, and keeping all of it
// would multiply a large directory's memory. Only two keys of which one is
// the start of the other, and at least as long as a cut, leave the order
// open; the whole forms of those two names are then made and compared.
//
// strxfrm costs about half a microsecond a name in glibc, more than the
// rest of a walk spends on it. So the forms of names made only of printable
// ASCII are composed from a table of each character's weights at each
// collation level, read from the locale's own strxfrm when the first key is
// asked for. The table is only used where it reproduces strxfrm byte for
// byte: every character alone and every pair of them is composed and
// compared with strxfrm's form, and a character that takes part in any
// difference (a contraction, or context the table cannot express) is left
// out. A name with a byte outside the table goes through strxfrm.
class LocaleSortKeys {
 public:
  static constexpr std::size_t kTransformLimit = 64;
  // Keys composed from the table are cut shorter: they serve to order names
  // that differ early, and the whole forms of two names whose cut keys tie
  // are composed again quickly, where strxfrm's would cost dearly.
  static constexpr std::size_t kComposedLimit = 16;

  LocaleSortKeys();

  // Appends the sort key of `name` to `keys`, followed by a NUL byte.
  void AppendKey(std::string_view name, std::string* keys);

  // Whether the keys are the lowered names, as under plain byte order.
  // Such keys need not be stored: LoweredWord gives their leading bytes,
  // and Compare reads the names themselves.
  bool KeysAreLoweredNames() const { return byte_order_; }

  // The first eight bytes of `bytes` lowered, as Prefix gives them of the
  // lowered bytes.
  std::uint64_t LoweredWord(std::string_view bytes) const;

  // A number that orders keys as Compare does wherever two keys' numbers
  // differ (their first eight bytes), so that a sort can settle most
  // comparisons without reading the keys; keys with equal numbers are
  // ordered by Compare.
  static std::uint64_t Prefix(const char* key);

  // Orders two names by the NUL-terminated keys AppendKey gave them, then,
  // when they collate equal, by their raw bytes; negative, zero or positive
  // like strcmp. Where the keys are the lowered names they are not read.
  // A key is the whole form, or its start of at least kComposedLimit bytes.
  int Compare(const char* key_a, std::string_view name_a, const char* key_b,
              std::string_view name_b);

  // Whether the key of a name holding `byte` may be composed from the
  // table rather than asked of strxfrm (never under plain byte order, which
  // needs neither).
  bool Tabulates(unsigned char byte);

 private:
  // Collation levels the table can hold, and weight bytes per character and
  // level; glibc's locales use four levels and at most a few bytes.
  static constexpr std::size_t kMaxLevels = 8;
  static constexpr std::size_t kMaxWeight = 8;

  // A weight is always copied whole, all kMaxWeight bytes in one move, and
  // the form goes on after its `size` bytes: composing then takes no loop
  // or call per weight.
  struct Weight {
    char bytes[kMaxWeight] = {};
    std::uint8_t size = 0;
  };

  // Fills the table from the locale's strxfrm and keeps the characters whose
  // composed forms it reproduces.
  void Tabulate();

  // Appends the composed form of `name`, cut at `limit` bytes, to `out`;
  // false, with nothing appended, when a byte of it is not in the table.
  bool AppendComposed(std::string_view name, std::size_t limit,
                      std::string* out) const;

  // Writes the composed form of `name`, whose bytes are all in the table,
  // from `out` on, stopping once `stop` is reached; up to kMaxWeight bytes
  // past `stop` may be written. Returns the end of what was written.
  char* Compose(std::string_view name, char* out, const char* stop) const;

  // Writes the whole strxfrm form of the lowered `name` to `transformed`,
  // composed where the table allows, and returns its length.
  std::size_t WholeForm(std::string_view name, std::string* transformed);

  // Appends the lowered form of `name` to `out`.
  void AppendLowered(std::string_view name, std::string* out) const;

  // Every byte's lowered form under the locale, looked up once per byte of
  // a name rather than asking the locale for each.
  std::array<char, 256> lower_;
  // Set when lowering changes only the ASCII letters, as in every UTF-8
  // locale and in C, so that names can be lowered a word at a time.
  bool ascii_lowering_;
  // Set when the collation is plain byte order, as in the C and C.UTF-8
  // locales, so that the lowered names serve as keys as they are.
  bool byte_order_;
  // The table, by raw byte: the weights of the byte's lowered form at each
  // level. A byte is in the table when `tabulated_` says so; the levels
  // run forward, or from the last character back where `backward_` says.
  bool tabulate_tried_ = false;
  std::size_t levels_ = 0;
  std::array<bool, kMaxLevels> backward_ = {};
  std::array<bool, 256> tabulated_ = {};
  // Set when every printable ASCII byte is in the table, so that names can
  // be checked eight bytes at a time.
  bool printable_tabulated_ = false;
  std::array<std::array<Weight, 256>, kMaxLevels> weights_;
  // Working space reused from name to name: a lowered name and the whole
  // strxfrm forms of the two names being compared.
  std::string lowered_;
  std::string transformed_a_;
  std::string transformed_b_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_SORT_KEYS_H_
