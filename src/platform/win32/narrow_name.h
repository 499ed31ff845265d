#ifndef BRACKENWOLD_PLATFORM_WIN32_NARROW_NAME_H_
#define BRACKENWOLD_PLATFORM_WIN32_NARROW_NAME_H_

#include <string>
#include <string_view>

namespace brackenwold::platform {

// A listed name in the ANSI code page, and whether the narrow services
// reach the entry by it.
struct NarrowName {
  std::string text;
  bool exact;
};

// Converts a name the wide search services listed into the ANSI code page,
// the way the walk names entries to the narrow services. It never maps a
// character to a look-alike (O for an omega, a backslash for a full-width
// one), which would name another entry: a character the code page lacks
// becomes its default character, '?', and leaves the name inexact. A name
// holding a character that Windows allows in no file name is inexact too,
// since joined into a path it would reach another entry or leave the
// folder. Safe on any thread.
NarrowName Narrowed(std::wstring_view name);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_NARROW_NAME_H_
