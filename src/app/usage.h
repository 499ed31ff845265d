#ifndef BRACKENWOLD_APP_USAGE_H_
#define BRACKENWOLD_APP_USAGE_H_

#include <string>
#include <string_view>

namespace brackenwold::app {

// The usage text, every line ended by CR LF.
extern const std::string_view kUsageText;

// What --help prints after the usage text: the options.
extern const std::string_view kOptionsText;

// What --version prints: the program's name and version.
std::string VersionText();

// True for the single arguments that ask for the usage text.
bool IsHelpRequest(std::string_view argument);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_USAGE_H_
