#include "walk/rewrite.h"

namespace brackenwold::walk {
namespace {

constexpr std::string_view kExcludedSuffix = "calendar.tmp";
constexpr std::string_view kQualifyingSuffixes[] = {"tmp", "imap"};

// A hyphen only cuts in names whose fifth byte from the end is a dot, the
// shape of a name with a four-character extension such as ".imap".
bool HasFourCharacterExtension(std::string_view path) {
  return path.size() >= 5 && path[path.size() - 5] == '.';
}

char Advance(char digit) { return digit == '9' ? '0' : digit + 1; }

// Whether any rule applies to the last component, found without copying the
// path: most files of a store qualify by their suffix and need nothing.
bool NeedsRewrite(std::string_view path, char separator, bool hyphen_cuts) {
  for (std::size_t i = path.size(); i-- > 0;) {
    const char byte = path[i];
    if (byte == separator) return false;
    if (byte == 'e' || byte == 'E' || (byte == '-' && hyphen_cuts)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool Qualifies(std::string_view path) {
  if (path.ends_with(kExcludedSuffix)) return false;
  for (std::string_view suffix : kQualifyingSuffixes) {
    if (path.ends_with(suffix)) return true;
  }
  return false;
}

std::optional<Rewrite> RewritePath(std::string_view path, char NextDigit,
                                   char separator) {
  if (!Qualifies(path)) return std::nullopt;
  const bool hyphen_cuts = HasFourCharacterExtension(path);
  if (!NeedsRewrite(path, separator, hyphen_cuts)) return std::nullopt;
  Rewrite result{std::string(path), NextDigit};
  // The scan reads the original path from right to left. A cut only removes
  // bytes at and right of the current position, so every position still to
  // be visited is the same in NewName as in the path.
  for (std::size_t i = path.size(); i-- > 0;) {
    const char byte = path[i];
    if (byte == separator) break;
    if (byte == 'e' || byte == 'E') {
      result.NewName[i] = result.NextDigit;
      result.NextDigit = Advance(result.NextDigit);
    } else if (byte == '-' && hyphen_cuts) {
      const std::size_t kept_tail = 5;
      if (result.NewName.size() > i + kept_tail) {
        result.NewName.erase(i, result.NewName.size() - i - kept_tail);
      }
    }
  }
  return result;
}

}  // namespace brackenwold::walk
