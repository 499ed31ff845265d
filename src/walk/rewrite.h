#ifndef BRACKENWOLD_WALK_REWRITE_H_
#define BRACKENWOLD_WALK_REWRITE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/lead_bytes.h"

namespace brackenwold::walk {

// Paths are read by characters from their start, a lead byte and the byte
// after it being one character (see text::LeadBytes). The rules only
// ever match a byte that is a character of its own: the second byte of a
// double-byte character is never an e, a hyphen, a dot, a separator or part
// of a suffix, whatever it looks like.

// True when the path's tail marks a file to repair: it ends in the
// characters "tmp" or "imap", compared byte for byte, but not in
// "calendar.tmp".
bool Qualifies(std::string_view path, const text::LeadBytes& lead_bytes);

// True when RewritePath leaves a file named `name` alone in whatever folder
// it lies, every byte being a character of its own (no lead bytes): the
// name does not qualify, or holds no e or E and no hyphen that cuts. Only
// the name is read, the bytes a path adds before it never matching a rule.
bool NameNeverChanges(std::string_view name);

// The repaired form of a qualifying path and the counter after it.
struct Rewrite {
  std::string new_path;
  char next_digit;
  // Where the last component starts, the same in the path and in new_path:
  // the bytes before it are the path's, unchanged.
  std::size_t name_start;
};

// Computes the repaired path for `path` without touching anything. Only the
// characters after the last `separator` change: every e or E becomes the next
// digit of the rolling counter that starts at `next_digit`, read from the
// right, and, in a path whose fifth byte from the end is a dot, the stretch
// from the first hyphen up to the last five bytes is cut. Returns nothing
// when the path does not qualify or when no rule applied, in which case the
// counter is unchanged as well.
std::optional<Rewrite> RewritePath(std::string_view path, char next_digit,
                                   char separator,
                                   const text::LeadBytes& lead_bytes);

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_REWRITE_H_
