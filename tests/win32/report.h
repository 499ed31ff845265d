#ifndef BRACKENWOLD_TESTS_WIN32_REPORT_H_
#define BRACKENWOLD_TESTS_WIN32_REPORT_H_

#include <string>
#include <string_view>

#include "tests/support/expected_texts.h"

namespace brackenwold::testing_support {

// The texts the program prints word for word, as every test tree expects
// them.
inline constexpr std::string_view kExpectedUsageText =
    testing_support::kExpectedUsage;
inline constexpr std::string_view kExpectedOptionsText =
    testing_support::kExpectedOptions;

// A report line of a rename: old path, " => ", new path, CR LF.
std::string RenameLine(const std::string& old_path,
                       const std::string& new_path);

// `text` with every "{root}" replaced by `root`.
std::string FillRoot(std::string text, const std::string& root);
// The same for a wide command line; `root` is in the ANSI code page.
std::wstring FillRoot(std::wstring text, const std::string& root);

// Standard error with exactly one failure report, of the given kind and
// message, by the program under test; anything else gives the reason why
// not.
std::string CheckFailureReport(const std::string& errors,
                               const std::string& kind,
                               const std::string& message);

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_WIN32_REPORT_H_
