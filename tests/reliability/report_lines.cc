/*
 * Splits captured program output at CR LF and cuts each piece at fixed separators to get the old
 * path, the new path and, for a failure, the reason. Both parsers go through Lines, but they treat
 * odd input differently: ParseReport sets an unfinished tail aside and throws on a complete line
 * without an arrow, while ParseFailedRenames hands unmatched lines back to the caller.
 */
#include "reliability/report_lines.h"

#include <stdexcept>

namespace brackenwold::testing_support {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kArrow = " => ";
constexpr std::string_view kFailedPrefix = "brackenwold: cannot rename ";
constexpr std::string_view kTo = " to ";
constexpr std::string_view kReasonSeparator = ": ";

}  // namespace

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end = text.find(kLineEnd); end != std::string_view::npos;
       end = text.find(kLineEnd)) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + kLineEnd.size());
  }
  // A tail without CR LF still counts as a line, but an empty one does not: "a\r\nb\r\n" gives two
  // lines, and empty text gives none.
  if (!text.empty()) lines.emplace_back(text);
  return lines;
}

std::vector<ReportedRename> ParseReport(std::string_view output,
                                        std::string* cut_off) {
  std::vector<ReportedRename> report;
  const std::size_t complete = output.rfind(kLineEnd);
  // With no CR LF at all the length is 0 and the whole output is the cut-off part. For "a =>
  // b\r\nc", rfind gives 6, the length is 8 and "c" is cut off.
  const std::size_t complete_length =
      complete == std::string_view::npos ? 0 : complete + kLineEnd.size();
  if (cut_off != nullptr) *cut_off = output.substr(complete_length);
  for (const std::string& line : Lines(output.substr(0, complete_length))) {
    const std::size_t arrow = line.find(kArrow);
    if (arrow == std::string::npos) {
      throw std::runtime_error("not a report line: " + line);
    }
    report.push_back(
        {line.substr(0, arrow), line.substr(arrow + kArrow.size())});
  }
  return report;
}

std::vector<FailedRename> ParseFailedRenames(
    std::string_view errors, std::vector<std::string>* other_lines) {
  std::vector<FailedRename> failed;
  for (const std::string& line : Lines(errors)) {
    const std::size_t to = line.find(kTo);
    // The reason starts after the last ": ". The prefix has a ": " of its own, so a line without a
    // reason finds that one, which lies before " to " and is rejected below.
    const std::size_t reason = line.rfind(kReasonSeparator);
    if (!line.starts_with(kFailedPrefix) || to == std::string::npos ||
        reason == std::string::npos || reason < to) {
      // Unlike `cut_off` in ParseReport, `other_lines` is written without a null test, so the
      // caller must pass a vector.
      other_lines->push_back(line);
      continue;
    }
    const std::size_t old_start = kFailedPrefix.size();
    failed.push_back({{line.substr(old_start, to - old_start),
                       line.substr(to + kTo.size(), reason - to - kTo.size())},
                      line.substr(reason + kReasonSeparator.size())});
  }
  return failed;
}

}  // namespace brackenwold::testing_support
