/*
 * Builds report lines, and splits them again by trying each arrow and keeping the splits that the
 * rewrite reproduces. The paths returned are views into the caller's line, which must outlive
 * them.
 */
#include "walk/report_line.h"

#include <optional>

#include "walk/rewrite.h"

namespace brackenwold::walk {
namespace {

// Whether the repair turns `old_path` into `new_path` for one of the ten
// digits the counter may stand at.
bool RepairMakes(std::string_view old_path, std::string_view new_path,
                 char separator, const platform::LeadBytes& lead_bytes) {
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::optional<Rewrite> rewrite =
        RewritePath(old_path, digit, separator, lead_bytes);
    // No rewrite for one digit is taken to mean none for the digits after it.
    if (!rewrite) return false;
    if (rewrite->NewName == new_path) return true;
  }
  return false;
}

}  // namespace

void FormatReportLine(std::string_view old_path, std::string_view new_path,
                      std::string* line) {
  line->assign(old_path);
  line->append(kReportArrow);
  line->append(new_path);
  line->append(kReportLineEnd);
}

std::vector<ReportPaths> ReportLineSplits(
    std::string_view line, char separator,
    const platform::LeadBytes& lead_bytes) {
  std::vector<ReportPaths> splits;
  // Searching on from one byte past the last match also finds arrows that share a space: in "a =>
  // => b" they start at 1 and 4.
  for (std::size_t arrow = line.find(kReportArrow);
       arrow != std::string_view::npos;
       arrow = line.find(kReportArrow, arrow + 1)) {
    const ReportPaths paths{line.substr(0, arrow),
                            line.substr(arrow + kReportArrow.size())};
    if (RepairMakes(paths.old_path, paths.new_path, separator, lead_bytes)) {
      splits.push_back(paths);
    }
  }
  return splits;
}

}  // namespace brackenwold::walk
