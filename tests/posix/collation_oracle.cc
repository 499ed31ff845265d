/*
 * Folds a name's case and builds its strxfrm sort key, both under the locale in force at the call.
 */
#include "posix/collation_oracle.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace brackenwold::testing_support {

std::string Lowered(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (MB_CUR_MAX > 1) {
      if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
    } else {
      c = static_cast<char>(std::tolower(byte));
    }
  }
  return name;
}

std::string StrxfrmForm(const std::string& text) {
  std::string form(std::strxfrm(nullptr, text.c_str(), 0) + 1, '\0');
  // The second call returns the length without the terminator, so this resize drops the extra byte
  // made room for above.
  form.resize(std::strxfrm(form.data(), text.c_str(), form.size()));
  return form;
}

}  // namespace brackenwold::testing_support
