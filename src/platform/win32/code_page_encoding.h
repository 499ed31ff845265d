#ifndef BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_ENCODING_H_
#define BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_ENCODING_H_

#include <windows.h>

#include "platform/terminal_encoding.h"

namespace brackenwold::platform {

// How a console that writes in `code_page` reads the bytes written to it.
TerminalEncoding CodePageEncoding(UINT code_page);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_ENCODING_H_
