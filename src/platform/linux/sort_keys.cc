#include "platform/linux/sort_keys.h"

#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brackenwold::platform {
namespace {

bool CollatesByBytes(const char* collation) {
  if (collation == nullptr) return true;
  for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
    if (std::strcmp(collation, name) == 0) return true;
  }
  return false;
}

// Eight bytes at once: a byte from 'A' to 'Z' gains the 0x20 bit. Each test
// adds to the low seven bits of every byte at once, where no sum can carry
// into the next byte, and reads the result in the top bit.
std::uint64_t LowerAsciiLetters(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  const std::uint64_t low = word & ~kTops;
  const std::uint64_t above_z = low + kOnes * (0x7f - 'Z');
  const std::uint64_t from_a = low + kOnes * (0x80 - 'A');
  const std::uint64_t upper = ~word & (from_a ^ above_z) & kTops;
  return word | (upper >> 2);
}

// Whether all eight bytes are printable ASCII, 0x20 to 0x7e: none has the
// top bit, none is below the space (the subtraction borrows from a byte
// only when some byte below it is), and none is 0x7f (the only one that
// reaches the top bit when one is added to its low seven bits).
bool AllPrintableAscii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  const std::uint64_t low = word & ~kTops;
  const std::uint64_t below_space = (low - kOnes * 0x20) & ~low & kTops;
  const std::uint64_t del = (low + kOnes) & kTops;
  return ((word & kTops) | below_space | del) == 0;
}

// The byte strxfrm puts between the weights of one level and the next.
constexpr char kLevelSeparator = '\1';

// The printable ASCII characters, the ones tabulated.
constexpr int kFirstTabulated = 0x20;
constexpr int kLastTabulated = 0x7e;

// The whole strxfrm form of `text`.
std::string StrxfrmForm(const std::string& text) {
  std::string form(text.size() * 16 + 16, '\0');
  std::size_t length = std::strxfrm(form.data(), text.c_str(), form.size());
  if (length >= form.size()) {
    form.resize(length + 1);
    length = std::strxfrm(form.data(), text.c_str(), form.size());
  }
  form.resize(length);
  return form;
}

}  // namespace

LocaleSortKeys::LocaleSortKeys()
    : byte_order_(CollatesByBytes(std::setlocale(LC_COLLATE, nullptr))) {
  // In a multi-byte locale a byte may be part of a longer character, so
  // only the ASCII letters are lowered; a single-byte locale lowers every
  // byte that is a letter in it.
  const bool multi_byte = MB_CUR_MAX > 1;
  for (int byte = 0; byte < 256; ++byte) {
    const int lowered =
        multi_byte ? (byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte)
                   : std::tolower(byte);
    lower_[static_cast<std::size_t>(byte)] = static_cast<char>(lowered);
  }
  ascii_lowering_ = true;
  for (int byte = 0; byte < 256; ++byte) {
    const int ascii = byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
    if (lower_[static_cast<std::size_t>(byte)] != static_cast<char>(ascii)) {
      ascii_lowering_ = false;
    }
  }
}

void LocaleSortKeys::AppendLowered(std::string_view name,
                                   std::string* out) const {
  const std::size_t start = out->size();
  out->resize(start + name.size());
  char* lowered = out->data() + start;
  std::size_t done = 0;
  if (ascii_lowering_) {
    for (; done + 8 <= name.size(); done += 8) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + done, 8);
      word = LowerAsciiLetters(word);
      std::memcpy(lowered + done, &word, 8);
    }
  }
  for (; done < name.size(); ++done) {
    lowered[done] = lower_[static_cast<unsigned char>(name[done])];
  }
}

void LocaleSortKeys::Tabulate() {
  tabulate_tried_ = true;
  if (byte_order_) return;
#ifdef __GLIBC__
  // glibc tells how many levels the collation has and which of them run
  // backward; what each character weighs at each level is read from its
  // strxfrm form, which holds the levels in turn, split by a separator.
  // The level count is a 32-bit word that nl_langinfo hands back in the
  // storage of a pointer, whose other bytes are left as they were: only the
  // word's own bytes, at the start, are read.
  const char* level_item = nl_langinfo(_NL_COLLATE_NRULES);
  std::uint32_t levels = 0;
  std::memcpy(&levels, &level_item, sizeof levels);
  const auto* rules =
      reinterpret_cast<const unsigned char*>(nl_langinfo(_NL_COLLATE_RULESETS));
  if (levels == 0 || levels > kMaxLevels || rules == nullptr) return;
  constexpr unsigned char kBackward = 2;
  levels_ = levels;
  for (std::size_t level = 0; level < levels_; ++level) {
    backward_[level] = (rules[level] & kBackward) != 0;
  }

  // Weights are first tabulated by lowered character, which is what the
  // locale collates; the characters that can be split into one weight per
  // level are the candidates.
  std::array<std::array<Weight, 256>, kMaxLevels> by_lowered;
  std::vector<unsigned char> candidates;
  for (int c = kFirstTabulated; c <= kLastTabulated; ++c) {
    if (lower_[static_cast<std::size_t>(c)] != static_cast<char>(c)) continue;
    const std::string form = StrxfrmForm(std::string(1, static_cast<char>(c)));
    std::size_t at = 0;
    bool split = true;
    for (std::size_t level = 0; level < levels_ && split; ++level) {
      const std::size_t end =
          level + 1 < levels_ ? form.find(kLevelSeparator, at) : form.size();
      if (end == std::string::npos || end - at > kMaxWeight) {
        split = false;
        break;
      }
      Weight& weight = by_lowered[level][static_cast<std::size_t>(c)];
      weight.size = static_cast<std::uint8_t>(end - at);
      std::memcpy(weight.bytes, form.data() + at, end - at);
      at = end + 1;
    }
    if (split) candidates.push_back(static_cast<unsigned char>(c));
  }

  // Every candidate and every pair of candidates is composed and compared
  // with strxfrm's form; a character in any pair that differs is dropped.
  weights_ = by_lowered;
  for (unsigned char c : candidates) tabulated_[c] = true;
  std::array<bool, 256> differs = {};
  std::string composed;
  const auto reproduced = [&](const std::string& text) {
    composed.clear();
    return AppendComposed(text, std::string::npos, &composed) &&
           composed == StrxfrmForm(text);
  };
  for (unsigned char a : candidates) {
    if (!reproduced(std::string(1, static_cast<char>(a)))) differs[a] = true;
    for (unsigned char b : candidates) {
      if (!reproduced({static_cast<char>(a), static_cast<char>(b)})) {
        differs[a] = differs[b] = true;
      }
    }
  }

  // The table proper is by raw byte, so that names need not be lowered
  // before their keys are composed.
  tabulated_ = {};
  for (int byte = 0; byte < 256; ++byte) {
    const auto lowered =
        static_cast<unsigned char>(lower_[static_cast<std::size_t>(byte)]);
    if (lowered < kFirstTabulated || lowered > kLastTabulated ||
        differs[lowered] ||
        std::find(candidates.begin(), candidates.end(), lowered) ==
            candidates.end()) {
      continue;
    }
    tabulated_[static_cast<std::size_t>(byte)] = true;
    for (std::size_t level = 0; level < levels_; ++level) {
      weights_[level][static_cast<std::size_t>(byte)] =
          by_lowered[level][lowered];
    }
  }
  printable_tabulated_ = std::all_of(tabulated_.begin() + kFirstTabulated,
                                     tabulated_.begin() + kLastTabulated + 1,
                                     [](bool in) { return in; });
#endif
}

bool LocaleSortKeys::Tabulates(unsigned char byte) {
  if (!tabulate_tried_) Tabulate();
  return !byte_order_ && tabulated_[byte];
}

char* LocaleSortKeys::Compose(std::string_view name, char* out,
                              const char* stop) const {
  for (std::size_t level = 0; level < levels_; ++level) {
    if (level > 0) {
      if (out >= stop) return out;
      *out++ = kLevelSeparator;
    }
    const auto& weights = weights_[level];
    const auto put = [&](char c) {
      const Weight& weight = weights[static_cast<unsigned char>(c)];
      std::memcpy(out, weight.bytes, kMaxWeight);
      out += weight.size;
      return out < stop;
    };
    if (backward_[level]) {
      for (auto c = name.rbegin(); c != name.rend(); ++c) {
        if (!put(*c)) return out;
      }
    } else {
      for (char c : name) {
        if (!put(c)) return out;
      }
    }
  }
  return out;
}

bool LocaleSortKeys::AppendComposed(std::string_view name, std::size_t limit,
                                    std::string* out) const {
  if (name.empty()) return false;
  std::size_t checked = 0;
  if (printable_tabulated_) {
    for (; checked + 8 <= name.size(); checked += 8) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + checked, 8);
      if (!AllPrintableAscii(word)) break;
    }
  }
  for (; checked < name.size(); ++checked) {
    if (!tabulated_[static_cast<unsigned char>(name[checked])]) return false;
  }
  // Keys are cut short, and are composed on the stack; a whole form may be
  // longer and is composed in place, with room for the last weight's move.
  if (limit <= kTransformLimit) {
    char form[kTransformLimit + kMaxWeight];
    const char* end = Compose(name, form, form + limit);
    out->append(form, std::min<std::size_t>(end - form, limit));
    return true;
  }
  const std::size_t start = out->size();
  const std::size_t most = levels_ * (name.size() * kMaxWeight + 1);
  out->resize(start + most + kMaxWeight);
  char* const begin = out->data() + start;
  const char* end = Compose(name, begin, begin + most);
  out->resize(std::min<std::size_t>(start + (end - begin), start + limit));
  return true;
}

std::size_t LocaleSortKeys::WholeForm(std::string_view name,
                                      std::string* transformed) {
  transformed->clear();
  if (AppendComposed(name, std::string::npos, transformed)) {
    return transformed->size();
  }
  lowered_.clear();
  AppendLowered(name, &lowered_);
  // The form is made whole: strxfrm leaves the buffer's contents unspecified
  // when the form does not fit, so a cut cannot be asked of it.
  transformed->resize(std::max<std::size_t>(transformed->capacity(), 64));
  std::size_t length =
      std::strxfrm(transformed->data(), lowered_.c_str(), transformed->size());
  if (length >= transformed->size()) {
    transformed->resize(length + 1);
    length = std::strxfrm(transformed->data(), lowered_.c_str(),
                          transformed->size());
  }
  transformed->resize(length);
  return length;
}

void LocaleSortKeys::AppendKey(std::string_view name, std::string* keys) {
  if (byte_order_) {
    AppendLowered(name, keys);
  } else {
    if (!tabulate_tried_) Tabulate();
    if (!AppendComposed(name, kComposedLimit, keys)) {
      const std::size_t length = WholeForm(name, &transformed_a_);
      keys->append(transformed_a_.data(), std::min(length, kTransformLimit));
    }
  }
  keys->push_back('\0');
}

std::uint64_t LocaleSortKeys::Prefix(const char* key) {
  // The bytes up to the terminating NUL, most significant first, and zero
  // after it: numbers compare as the bytes do under strcmp.
  std::uint64_t prefix = 0;
  int shift = 56;
  for (; shift >= 0 && *key != '\0'; shift -= 8, ++key) {
    prefix |= std::uint64_t{static_cast<unsigned char>(*key)} << shift;
  }
  return prefix;
}

std::uint64_t LocaleSortKeys::LoweredWord(std::string_view bytes) const {
  if (bytes.size() >= 8 && ascii_lowering_) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    word = LowerAsciiLetters(word);
    if constexpr (std::endian::native == std::endian::little) {
      word = __builtin_bswap64(word);
    }
    return word;
  }
  std::uint64_t word = 0;
  int shift = 56;
  for (std::size_t i = 0; shift >= 0 && i < bytes.size(); shift -= 8, ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(
                lower_[static_cast<unsigned char>(bytes[i])])}
            << shift;
  }
  return word;
}

int LocaleSortKeys::Compare(const char* key_a, std::string_view name_a,
                            const char* key_b, std::string_view name_b) {
  if (byte_order_) {
    // The keys are the lowered names, lowered again here as they are read:
    // a listing under byte order does not store them.
    const std::size_t common = std::min(name_a.size(), name_b.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto a = static_cast<unsigned char>(
          lower_[static_cast<unsigned char>(name_a[i])]);
      const auto b = static_cast<unsigned char>(
          lower_[static_cast<unsigned char>(name_b[i])]);
      if (a != b) return a < b ? -1 : 1;
    }
    if (name_a.size() != name_b.size()) {
      return name_a.size() < name_b.size() ? -1 : 1;
    }
    return name_a.compare(name_b);
  }
  const std::size_t length_a = std::strlen(key_a);
  const std::size_t length_b = std::strlen(key_b);
  const std::size_t shorter = std::min(length_a, length_b);
  int by_key = std::memcmp(key_a, key_b, shorter);
  // Keys that differ where both have bytes order as the whole forms do.
  // Where one is the start of the other, a shorter key than any cut is
  // whole and goes first. Otherwise either may have been cut, and only the
  // whole forms can tell. Those are compared rather than collating the
  // names with strcoll, so that every comparison rests on the same forms
  // and the sort's order stays consistent even where the locale's two
  // functions disagree.
  if (by_key == 0 && shorter < kComposedLimit) {
    by_key = length_a == length_b ? 0 : (length_a < length_b ? -1 : 1);
  } else if (by_key == 0) {
    WholeForm(name_a, &transformed_a_);
    WholeForm(name_b, &transformed_b_);
    by_key = std::strcmp(transformed_a_.c_str(), transformed_b_.c_str());
  }
  if (by_key != 0) return by_key;
  return name_a.compare(name_b);
}

}  // namespace brackenwold::platform
