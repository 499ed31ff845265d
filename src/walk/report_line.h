#ifndef BRACKENWOLD_WALK_REPORT_LINE_H_
#define BRACKENWOLD_WALK_REPORT_LINE_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/lead_bytes.h"

namespace brackenwold::walk {

// The line standard output gets for each rename: "OLD => NEW" and CR LF,
// the two paths exactly as they are, whatever bytes they hold.
constexpr std::string_view kReportArrow = " => ";
constexpr std::string_view kReportLineEnd = "\r\n";

// Puts the report line of the rename of `old_path` to `new_path` in `line`,
// reusing its storage.
void FormatReportLine(std::string_view old_path, std::string_view new_path,
                      std::string* line);

// A report line's two paths.
struct ReportPaths {
  std::string_view old_path;
  std::string_view new_path;
  bool operator==(const ReportPaths&) const = default;
};

// Whether the repair turns `old_path` into `new_path` for one of the ten
// digits the counter may stand at. Since it changes only the last name, a
// last name alone and what it becomes may stand for the two paths.
bool RepairMakes(std::string_view old_path, std::string_view new_path,
                 char separator, const text::LeadBytes& lead_bytes);

// Every way of splitting `line` (without its line end) at a " => " into a
// path and the path the repair makes of it, for one of the ten digits the
// counter may stand at, with `separator` between folders and paths read by
// characters as the repair reads them (see RewritePath). Since a name may
// hold " => " itself, only the repair tells where a run put the arrow: one
// way is the line a run printed, none or more than one a line nobody can
// read back for certain.
std::vector<ReportPaths> ReportLineSplits(std::string_view line, char separator,
                                          const text::LeadBytes& lead_bytes);

// A text of report lines read once for its separators and hyphens, so that
// the splits of any stretch of it are found in time linear in the stretch,
// however many " => " it holds. A stretch must start where a character
// does: at the text's start, or after a line feed, which no code page takes
// for a lead byte, and after which a character always starts.
class ReportText {
 public:
  ReportText(std::string_view text, char separator,
             const text::LeadBytes& lead_bytes);

  // ReportLineSplits of text[start, end).
  std::vector<ReportPaths> Splits(std::size_t start, std::size_t end) const;

  // The last separator before `end`, and the first separator and the
  // first hyphen in [first, end), each a character of its own, if any.
  std::optional<std::size_t> LastSeparatorBefore(std::size_t end) const;
  std::optional<std::size_t> FirstSeparatorIn(std::size_t first,
                                              std::size_t end) const;
  std::optional<std::size_t> FirstHyphenIn(std::size_t first,
                                           std::size_t end) const;
  // Every separator in [first, end), in order.
  std::span<const std::size_t> SeparatorsIn(std::size_t first,
                                            std::size_t end) const;

 private:
  std::vector<std::size_t> ArrowCandidates(std::size_t start,
                                           std::size_t end) const;

  std::string_view text_;
  char separator_;
  text::LeadBytes lead_bytes_;
  // Where the separators and the hyphens that are characters of their own
  // stand, in order.
  std::vector<std::size_t> separators_;
  std::vector<std::size_t> hyphens_;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_REPORT_LINE_H_
