#include "platform/linux/sort_keys.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace brackenwold::platform {
namespace {

bool CollatesByBytes(const char* collation) {
  if (collation == nullptr) return true;
  for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
    if (std::strcmp(collation, name) == 0) return true;
  }
  return false;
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
}

void LocaleSortKeys::AppendLowered(std::string_view name,
                                   std::string* out) const {
  const std::size_t start = out->size();
  out->resize(start + name.size());
  char* lowered = out->data() + start;
  for (char c : name) *lowered++ = lower_[static_cast<unsigned char>(c)];
}

std::size_t LocaleSortKeys::Transform(std::string_view name,
                                      std::string* transformed) {
  lowered_.clear();
  AppendLowered(name, &lowered_);
  // The form is made whole: strxfrm leaves the buffer's contents unspecified
  // when the form does not fit, so a cut cannot be asked of it.
  std::size_t length =
      std::strxfrm(transformed->data(), lowered_.c_str(), transformed->size());
  if (length >= transformed->size()) {
    transformed->resize(length + 1);
    length = std::strxfrm(transformed->data(), lowered_.c_str(),
                          transformed->size());
  }
  return length;
}

void LocaleSortKeys::AppendKey(std::string_view name, std::string* keys) {
  if (byte_order_) {
    AppendLowered(name, keys);
  } else {
    const std::size_t length = Transform(name, &transformed_a_);
    keys->append(transformed_a_.data(), std::min(length, kTransformLimit));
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

int LocaleSortKeys::Compare(const char* key_a, std::string_view name_a,
                            const char* key_b, std::string_view name_b) {
  int by_key = std::strcmp(key_a, key_b);
  // Keys that differ before a cut order as the whole forms do, and a key
  // shorter than the limit is whole. Two equal keys at the limit may both
  // have been cut, and only the whole forms can tell them apart. Those are
  // compared rather than collating the names with strcoll, so that every
  // comparison rests on the same forms and the sort's order stays
  // consistent even where the locale's two functions might disagree.
  if (by_key == 0 && !byte_order_ && std::strlen(key_a) == kTransformLimit) {
    Transform(name_a, &transformed_a_);
    Transform(name_b, &transformed_b_);
    by_key = std::strcmp(transformed_a_.c_str(), transformed_b_.c_str());
  }
  if (by_key != 0) return by_key;
  return name_a.compare(name_b);
}

}  // namespace brackenwold::platform
