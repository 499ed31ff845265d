#include "platform/posix/name_order.h"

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

NameOrder::NameOrder()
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

void NameOrder::AppendKey(std::string_view name, std::string* keys) const {
  const std::size_t start = keys->size();
  keys->resize(start + name.size() + 1);
  char* key = keys->data() + start;
  for (char c : name) *key++ = lower_[static_cast<unsigned char>(c)];
  *key = '\0';
}

std::uint64_t NameOrder::Prefix(const char* key) {
  if (!byte_order_) {
    const std::size_t length =
        std::strxfrm(transformed_.data(), key, transformed_.size());
    if (length >= transformed_.size()) {
      transformed_.resize(length + 1);
      std::strxfrm(transformed_.data(), key, transformed_.size());
    }
    key = transformed_.c_str();
  }
  // The bytes up to the terminating NUL, most significant first, and zero
  // after it: numbers compare as the bytes do under strcmp.
  std::uint64_t prefix = 0;
  int shift = 56;
  for (; shift >= 0 && *key != '\0'; shift -= 8, ++key) {
    prefix |= std::uint64_t{static_cast<unsigned char>(*key)} << shift;
  }
  return prefix;
}

int NameOrder::Compare(const char* key_a, std::string_view name_a,
                       const char* key_b, std::string_view name_b) const {
  const int by_key =
      byte_order_ ? std::strcmp(key_a, key_b) : std::strcoll(key_a, key_b);
  if (by_key != 0) return by_key;
  return name_a.compare(name_b);
}

}  // namespace brackenwold::platform
