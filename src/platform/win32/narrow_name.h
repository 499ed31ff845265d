#ifndef BRACKENWOLD_PLATFORM_WIN32_NARROW_NAME_H_
#define BRACKENWOLD_PLATFORM_WIN32_NARROW_NAME_H_

#include <string>
#include <string_view>

namespace brackenwold::platform {

// Text in the ANSI code page, and whether it spells the wide text it was
// converted from exactly; for a listed name, whether the walk can name the
// entry by it.
struct NarrowName {
  std::string text;
  bool exact;
};

// Converts wide text into the ANSI code page. It never maps a character to a
// look-alike (O for an omega): a character the code page lacks becomes its
// default character, '?', and leaves the text inexact. Safe on any thread.
NarrowName NarrowedText(std::wstring_view text);

// Converts a name the wide search services listed into the ANSI code page,
// in which the walk names entries, as NarrowedText does: a look-alike (a
// backslash for a full-width one) would name another entry. A name holding
// a character that Windows allows in no file name is inexact too, since
// joined into a path it would reach another entry or leave the folder. Safe
// on any thread.
NarrowName Narrowed(std::wstring_view name);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_NARROW_NAME_H_
