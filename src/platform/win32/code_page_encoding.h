#ifndef BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_ENCODING_H_
#define BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_ENCODING_H_

#include <windows.h>

#include "text/terminal_encoding.h"

namespace brackenwold::platform {

// How text in `code_page` shows: which bytes are characters, which act on
// the console, which are none, and which start a double-byte character.
text::TerminalEncoding CodePageEncoding(UINT code_page);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_ENCODING_H_
