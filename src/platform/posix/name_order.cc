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
    : multi_byte_(MB_CUR_MAX > 1),
      byte_order_(CollatesByBytes(std::setlocale(LC_COLLATE, nullptr))) {}

void NameOrder::AppendKey(std::string_view name, std::string* keys) const {
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (multi_byte_) {
      keys->push_back(byte >= 'A' && byte <= 'Z' ? c + ('a' - 'A') : c);
    } else {
      keys->push_back(static_cast<char>(std::tolower(byte)));
    }
  }
  keys->push_back('\0');
}

int NameOrder::Compare(const char* key_a, std::string_view name_a,
                       const char* key_b, std::string_view name_b) const {
  const int by_key =
      byte_order_ ? std::strcmp(key_a, key_b) : std::strcoll(key_a, key_b);
  if (by_key != 0) return by_key;
  return name_a.compare(name_b);
}

}  // namespace brackenwold::platform
