#ifndef BRACKENWOLD_WALK_REWRITE_H_
#define BRACKENWOLD_WALK_REWRITE_H_

#include <optional>
#include <string>
#include <string_view>

namespace brackenwold::walk {

// True when the path's tail marks a file to repair: it ends in "tmp" or
// "imap", compared byte for byte, but not in "calendar.tmp".
bool Qualifies(std::string_view path);

// The repaired form of a qualifying path and the counter after it.
struct Rewrite {
  std::string NewName;
  char NextDigit;
};

// Computes the repaired path for `path` without touching anything. Only the
// bytes after the last `separator` change: every e or E becomes the next digit
// of the rolling counter that starts at `NextDigit`, and, in a name whose
// fifth byte from the end is a dot, the stretch from a hyphen up to the last
// five bytes is cut. Returns nothing when the path does not qualify or when
// no rule applied, in which case the counter is unchanged as well.
std::optional<Rewrite> RewritePath(std::string_view path, char NextDigit,
                                   char separator);

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_REWRITE_H_
