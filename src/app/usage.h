#ifndef BRACKENWOLD_APP_USAGE_H_
#define BRACKENWOLD_APP_USAGE_H_

#include <string_view>

namespace brackenwold::app {

// The usage text, every line ended by CR LF.
extern const std::string_view kUsageText;

// What --help prints after the usage text: the options.
extern const std::string_view kOptionsText;

// True for the single arguments that ask for the usage text.
bool IsHelpRequest(std::string_view argument);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_USAGE_H_
