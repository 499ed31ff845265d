// Checks the file-name rewrite against its properties on arbitrary paths.
// The first input byte picks the counter's starting digit and the separator;
// the rest is the path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"
#include "walk/rewrite.h"

namespace {

using brackenwold::fuzz::Require;
using brackenwold::walk::Qualifies;
using brackenwold::walk::RewritePath;

bool IsLetterE(char byte) { return byte == 'e' || byte == 'E'; }

// The longest suffix that takes part in qualification, "calendar.tmp".
constexpr std::size_t kLongestSuffix = 12;

void CheckQualification(std::string_view path, char separator) {
  const bool qualifies = Qualifies(path);
  // Only the tail decides: the last twelve bytes alone give the same
  // answer, and so does the path below any folder.
  const std::size_t tail = std::min(path.size(), kLongestSuffix);
  Require(Qualifies(path.substr(path.size() - tail)) == qualifies,
          "qualification depends on more than the tail");
  const std::string below = std::string("dir") + separator + std::string(path);
  Require(Qualifies(below) == qualifies,
          "qualification depends on the folders above");
}

void CheckRewrite(std::string_view path, char NextDigit, char separator) {
  const auto rewrite = RewritePath(path, NextDigit, separator);
  if (!Qualifies(path)) {
    Require(!rewrite, "a path that does not qualify was rewritten");
    return;
  }
  const std::size_t last_separator = path.rfind(separator);
  const std::size_t name_start =
      last_separator == std::string_view::npos ? 0 : last_separator + 1;
  const std::string_view name = path.substr(name_start);
  const std::size_t letters =
      std::count_if(name.begin(), name.end(), IsLetterE);
  const bool hyphen_cuts = path.size() >= 5 && path[path.size() - 5] == '.' &&
                           name.find('-') != std::string_view::npos;
  if (!rewrite) {
    Require(letters == 0 && !hyphen_cuts, "a rule applied but nothing changed");
    return;
  }
  Require(letters > 0 || hyphen_cuts, "changed without any rule applying");

  const std::string& result = rewrite->NewName;
  Require(result.size() <= path.size(), "the result is longer than the path");
  Require(result.size() >= name_start &&
              std::string_view(result).substr(0, name_start) ==
                  path.substr(0, name_start),
          "a byte outside the last component changed");
  Require((rewrite->NextDigit - '0') ==
              static_cast<int>((NextDigit - '0' + letters) % 10),
          "the digits consumed differ from the letters scanned");

  // The leftmost hyphen cuts everything from it up to the last five bytes.
  const std::size_t hyphen =
      hyphen_cuts ? path.find('-', name_start) : std::string_view::npos;
  const std::size_t removed =
      hyphen_cuts && hyphen + 5 < path.size() ? path.size() - hyphen - 5 : 0;
  Require(result.size() == path.size() - removed,
          "the cut removed the wrong number of bytes");
  // Every kept letter holds the digit the counter had when the right-to-left
  // scan met it; every other kept byte is unchanged.
  std::vector<char> digit_at(path.size() + 1);
  digit_at[path.size()] = NextDigit;
  for (std::size_t i = path.size(); i-- > 0;) {
    const char after = digit_at[i + 1];
    const bool counted = i >= name_start && IsLetterE(path[i]);
    digit_at[i] = counted ? (after == '9' ? '0' : after + 1) : after;
  }
  for (std::size_t j = name_start; j < result.size(); ++j) {
    const std::size_t i = removed > 0 && j >= hyphen ? j + removed : j;
    const char expected = IsLetterE(path[i]) ? digit_at[i + 1] : path[i];
    Require(result[j] == expected, "a kept byte is not what the rules make");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const char NextDigit = static_cast<char>('0' + data[0] % 10);
  const char separator = (data[0] / 10) % 2 == 0 ? '/' : '\\';
  const std::string_view path(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  CheckQualification(path, separator);
  CheckRewrite(path, NextDigit, separator);
  return 0;
}
