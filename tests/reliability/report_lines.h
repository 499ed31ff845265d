#ifndef BRACKENWOLD_TESTS_RELIABILITY_REPORT_LINES_H_
#define BRACKENWOLD_TESTS_RELIABILITY_REPORT_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace brackenwold::testing_support {

// One "old => new" line of standard output.
struct ReportedRename {
  std::string old_path;
  std::string new_path;
  bool operator==(const ReportedRename&) const = default;
  auto operator<=>(const ReportedRename&) const = default;
};

// The complete report lines of a run's standard output, in order. A last
// line without its CR LF, cut off by a failing write, is left out and
// returned in `*cut_off` when that is given.
std::vector<ReportedRename> ParseReport(std::string_view output,
                                        std::string* cut_off = nullptr);

// A rename that standard error says failed.
struct FailedRename {
  ReportedRename rename;
  std::string reason;
};

// The "cannot rename OLD to NEW: REASON" lines of a run's standard error, in
// order. Every other line is returned in `*other_lines`.
std::vector<FailedRename> ParseFailedRenames(
    std::string_view errors, std::vector<std::string>* other_lines);

// The lines of `text`, each without its CR LF.
std::vector<std::string> Lines(std::string_view text);

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_RELIABILITY_REPORT_LINES_H_
