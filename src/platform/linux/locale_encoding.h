#ifndef BRACKENWOLD_PLATFORM_LINUX_LOCALE_ENCODING_H_
#define BRACKENWOLD_PLATFORM_LINUX_LOCALE_ENCODING_H_

#include "text/terminal_encoding.h"

namespace brackenwold::platform {

// How a terminal that follows the current locale reads bytes: names are
// shown in the locale's encoding, and a terminal that shows them as they
// are meant is set to it.
text::TerminalEncoding LocaleTerminalEncoding();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_LOCALE_ENCODING_H_
