#ifndef BRACKENWOLD_PLATFORM_WIN32_WIDE_TEXT_H_
#define BRACKENWOLD_PLATFORM_WIN32_WIDE_TEXT_H_

#include <string>
#include <string_view>

namespace brackenwold::platform {

// Narrow text in the ANSI code page as the wide services take it, converted
// as the narrow services themselves would convert it.
std::wstring ToWide(std::string_view text);

// Narrow text in `code_page` as wide characters.
std::wstring ToWide(std::string_view text, unsigned code_page);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_WIDE_TEXT_H_
