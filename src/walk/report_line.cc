#include "walk/report_line.h"

#include <algorithm>
#include <optional>

#include "walk/rewrite.h"

namespace brackenwold::walk {
namespace {

// A cut keeps the dot and the four characters of the extension.
constexpr std::size_t kKeptTail = 5;

// The last of the sorted `positions` in [first, end), if any.
std::optional<std::size_t> LastIn(const std::vector<std::size_t>& positions,
                                  std::size_t first, std::size_t end) {
  const auto after = std::lower_bound(positions.begin(), positions.end(), end);
  if (after == positions.begin() || *(after - 1) < first) return std::nullopt;
  return *(after - 1);
}

// The first of the sorted `positions` in [first, end), if any.
std::optional<std::size_t> FirstIn(const std::vector<std::size_t>& positions,
                                   std::size_t first, std::size_t end) {
  const auto at = std::lower_bound(positions.begin(), positions.end(), first);
  if (at == positions.end() || *at >= end) return std::nullopt;
  return *at;
}

}  // namespace

bool RepairMakes(std::string_view old_path, std::string_view new_path,
                 char separator, const text::LeadBytes& lead_bytes) {
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::optional<Rewrite> rewrite =
        RewritePath(old_path, digit, separator, lead_bytes);
    if (!rewrite) return false;
    if (rewrite->new_path == new_path) return true;
  }
  return false;
}

std::optional<std::size_t> ReportText::LastSeparatorBefore(
    std::size_t end) const {
  return LastIn(separators_, 0, end);
}

std::optional<std::size_t> ReportText::FirstSeparatorIn(std::size_t first,
                                                        std::size_t end) const {
  return FirstIn(separators_, first, end);
}

std::span<const std::size_t> ReportText::SeparatorsIn(std::size_t first,
                                                      std::size_t end) const {
  const auto from =
      std::lower_bound(separators_.begin(), separators_.end(), first);
  const auto to = std::lower_bound(from, separators_.end(), end);
  return {from, to};
}

std::optional<std::size_t> ReportText::FirstHyphenIn(std::size_t first,
                                                     std::size_t end) const {
  return FirstIn(hyphens_, first, end);
}

ReportText::ReportText(std::string_view text, char separator,
                       const text::LeadBytes& lead_bytes)
    : text_(text), separator_(separator), lead_bytes_(lead_bytes) {
  for (std::size_t at = 0, end; at < text.size(); at = end) {
    end = lead_bytes.CharacterEnd(text, at);
    if (end != at + 1) continue;
    if (text[at] == separator) {
      separators_.push_back(at);
    } else if (text[at] == '-') {
      hyphens_.push_back(at);
    }
  }
}

// The repair changes only the last name, and only one way changes its
// length: a cut from the name's first hyphen up to its last five bytes. So
// the new path repeats the old one's folders exactly, and is either as long
// as the old path or as long as the old path up to that hyphen and five
// bytes more. Each leaves one place for the arrow, found here from the
// separators and hyphens alone; the old path reads its characters as the
// stretch does up to its last byte, which a qualifying path ends in a
// character of its own, and no code page makes a lead byte of a blank, "="
// or ">", so the new path reads them as the stretch does as well.
std::vector<std::size_t> ReportText::ArrowCandidates(std::size_t start,
                                                     std::size_t end) const {
  const std::size_t length = end - start;
  const std::optional<std::size_t> last_separator =
      LastIn(separators_, start, end);
  if (!last_separator) {
    // Two names of the working folder.
    std::vector<std::size_t> arrows;
    if (length >= kReportArrow.size() &&
        (length - kReportArrow.size()) % 2 == 0) {
      arrows.push_back(start + (length - kReportArrow.size()) / 2);
    }
    if (const std::optional<std::size_t> hyphen =
            FirstIn(hyphens_, start, end)) {
      const std::size_t new_length = *hyphen - start + kKeptTail;
      if (length >= new_length + kReportArrow.size()) {
        const std::size_t arrow = end - new_length - kReportArrow.size();
        if (arrow > *hyphen + kKeptTail) arrows.push_back(arrow);
      }
    }
    return arrows;
  }
  // The new path holds the last separator, and the old path's last one
  // stands as far from the stretch's start as that one from the arrow's
  // end: the old path's folders end at the last separator before the
  // middle of the two, whatever the names hold. Any separator before it
  // would leave one between itself and its arrow.
  const std::size_t sum = *last_separator + start;
  if (sum < kReportArrow.size()) return {};
  const std::size_t bound = sum - kReportArrow.size();
  const std::optional<std::size_t> folder_end =
      LastIn(separators_, start, (bound + 1) / 2);
  if (!folder_end) return {};
  const std::size_t arrow = bound - *folder_end;
  if (FirstIn(separators_, *folder_end + 1, arrow + 1)) return {};
  // Most stretches that are no rename differ already in the folders, which
  // settles them before the repair is tried.
  const std::size_t folders = *folder_end + 1 - start;
  if (arrow + kReportArrow.size() + folders > end ||
      text_.compare(start, folders, text_, arrow + kReportArrow.size(),
                    folders) != 0) {
    return {};
  }
  return {arrow};
}

std::vector<ReportPaths> ReportText::Splits(std::size_t start,
                                            std::size_t end) const {
  std::vector<ReportPaths> splits;
  std::optional<std::size_t> previous;
  for (const std::size_t arrow : ArrowCandidates(start, end)) {
    if (arrow == previous || arrow < start ||
        arrow + kReportArrow.size() > end ||
        text_.substr(arrow, kReportArrow.size()) != kReportArrow) {
      continue;
    }
    previous = arrow;
    const ReportPaths paths{text_.substr(start, arrow - start),
                            text_.substr(arrow + kReportArrow.size(),
                                         end - arrow - kReportArrow.size())};
    if (RepairMakes(paths.old_path, paths.new_path, separator_, lead_bytes_)) {
      splits.push_back(paths);
    }
  }
  return splits;
}

void FormatReportLine(std::string_view old_path, std::string_view new_path,
                      std::string* line) {
  line->assign(old_path);
  line->append(kReportArrow);
  line->append(new_path);
  line->append(kReportLineEnd);
}

std::vector<ReportPaths> ReportLineSplits(std::string_view line, char separator,
                                          const text::LeadBytes& lead_bytes) {
  return ReportText(line, separator, lead_bytes).Splits(0, line.size());
}

}  // namespace brackenwold::walk
