#include "app/captured_output.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <ranges>
#include <span>
#include <unordered_map>

#include "walk/report_line.h"
#include "walk/rewrite.h"

namespace brackenwold::app {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
// How the program starts each line it writes to standard error.
constexpr std::string_view kProblemLineStart = "brackenwold: ";
// A cut keeps the dot and the four characters of the extension.
constexpr std::size_t kKeptTail = 5;
// No system a run renames on names a file with more bytes: Linux takes no
// path of more than 4096 bytes, Windows no name of more than 255 UTF-16
// units, three bytes each at most in any code page. Where the bytes before
// an arrow make a longer last name, no rename was split at that arrow, and
// the name is not read for its repair.
constexpr std::size_t kLongestName = 4096;

constexpr char kReadAnotherWay[] =
    "they make a rename whose names hold CR LF, but can be read another way "
    "as well";

constexpr char kUtf16Refusal[] =
    "it was saved as UTF-16 (as PowerShell's \">\" saves what a program "
    "prints), and holds characters that cannot be turned back into the bytes "
    "the run printed for certain; record a run with --journal FILE instead, "
    "or capture it through cmd /c \"brackenwold ROOT > FILE\"";

bool LooksLikeUtf16(std::string_view text) {
  return text.starts_with(kUtf16Mark) ||
         (text.size() >= 2 && text[0] != '\0' && text[1] == '\0');
}

// The bytes of UTF-16LE text that holds ASCII only, each character being
// its own byte; nothing where it holds anything else.
std::optional<std::string> Utf16AsciiBytes(std::string_view text) {
  if (text.starts_with(kUtf16Mark)) text.remove_prefix(kUtf16Mark.size());
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (static_cast<unsigned char>(text[i]) >= 0x80 || text[i + 1] != '\0') {
      return std::nullopt;
    }
    bytes += text[i];
  }
  return bytes;
}

// A line of the file: where its content begins and ends, and whether a line
// end follows it.
struct Line {
  std::size_t start;
  std::size_t end;
  bool terminated;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back({start, text.size(), false});
      break;
    }
    const bool crlf = feed > start && text[feed - 1] == '\r';
    lines.push_back({start, crlf ? feed - 1 : feed, true});
    start = feed + 1;
  }
  // Empty lines at the end are what an editor or a shell adds.
  while (!lines.empty() && lines.back().terminated &&
         lines.back().start == lines.back().end) {
    lines.pop_back();
  }
  return lines;
}

std::string LineLabel(std::size_t index) {
  return "line " + std::to_string(index + 1);
}

// Polynomial hashes of stretches of the text modulo the prime 2^61 - 1,
// with a base drawn for each reading, so that no name can be shaped to
// collide with another. A hash only tells where a rename may lie: the
// rename acted on is compared byte for byte, so that a collision could
// only ever refuse lines.
class TextHashes {
 public:
  // `fold` says what byte each byte of the text stands for in it.
  template <typename Fold>
  TextHashes(std::string_view text, Fold fold) : base_(RandomBase()) {
    prefix_.reserve(text.size() + 1);
    prefix_.push_back(0);
    for (const char byte : text) {
      prefix_.push_back(Append(prefix_.back(), fold(byte)));
    }
  }

  std::uint64_t Of(std::size_t start, std::size_t end) const {
    return Reduce(prefix_[end] + kPrime -
                  Multiply(prefix_[start], Power(end - start)));
  }

  // The hash of text[first_start, first_end) followed by
  // text[second_start, second_end).
  std::uint64_t OfJoined(std::size_t first_start, std::size_t first_end,
                         std::size_t second_start,
                         std::size_t second_end) const {
    return Reduce(
        Multiply(Of(first_start, first_end), Power(second_end - second_start)) +
        Of(second_start, second_end));
  }

  std::uint64_t OfBytes(std::string_view bytes) const {
    std::uint64_t hash = 0;
    for (const char byte : bytes) hash = Append(hash, byte);
    return hash;
  }

 private:
  static constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;

  static std::uint64_t RandomBase() {
    std::random_device device;
    const std::uint64_t drawn =
        (std::uint64_t{device()} << 32 | device()) % (kPrime - 256);
    return drawn + 256;
  }

  static std::uint64_t Reduce(std::uint64_t value) {
    value = (value & kPrime) + (value >> 61);
    value = (value & kPrime) + (value >> 61);
    return value >= kPrime ? value - kPrime : value;
  }

  // a * b mod 2^61 - 1 from 31-bit halves, for builds without 128-bit
  // integers: 2^62 leaves 2 and 2^61 leaves 1.
  static std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kLow31 = (std::uint64_t{1} << 31) - 1;
    constexpr std::uint64_t kLow30 = (std::uint64_t{1} << 30) - 1;
    const std::uint64_t a_high = a >> 31, a_low = a & kLow31;
    const std::uint64_t b_high = b >> 31, b_low = b & kLow31;
    const std::uint64_t middle = a_high * b_low + a_low * b_high;
    return Reduce(2 * a_high * b_high + (middle >> 30) +
                  ((middle & kLow30) << 31) + a_low * b_low);
  }

  std::uint64_t Power(std::size_t exponent) const {
    std::uint64_t result = 1;
    for (std::uint64_t square = base_; exponent != 0; exponent >>= 1) {
      if (exponent & 1) result = Multiply(result, square);
      square = Multiply(square, square);
    }
    return result;
  }

  std::uint64_t Append(std::uint64_t hash, char byte) const {
    return Reduce(Multiply(hash, base_) + static_cast<unsigned char>(byte) + 1);
  }

  std::uint64_t base_;
  std::vector<std::uint64_t> prefix_;
};

char FoldedForTheRepair(char byte) {
  return byte == 'e' || byte == 'E' || (byte >= '0' && byte <= '9') ? '0'
                                                                    : byte;
}

// One way of reading lines of the capture, from the line it is listed at
// to `last`, as one thing the run printed: a rename split at `arrow`, a
// line the program wrote to standard error, or lines that might be one
// rename of many ways no search tried to the end. Of those untried ways,
// the ones split at `arrow` whose folders are not there are listed apart,
// with where their new paths first name an entry that is not there:
// text[arrow + 4, gone_folder_end) is the folder it is missing from.
struct Reading {
  enum class Kind { kRename, kProblemLine, kUntried, kUntriedGone };
  std::size_t last;
  Kind kind;
  std::size_t arrow = 0;
  std::size_t gone_folder_end = 0;
};

// How many ways of joining lines around one " => " into a rename are
// tried. A name holding CR LF repeats its folders' lines in every line of a
// file below them, so that one line may stand at the start of thousands of
// renames; where neither end of the rename narrows the ways to this many,
// someone made his lines repeat on purpose, and the lines those ways could
// take up are refused rather than searched.
constexpr std::size_t kWaysTried = 64;

// How many bytes of paths, for each byte of the capture, may be asked
// after to tell which of the ways not tried have their folders there:
// enough that asking costs time linear in the capture, however many ways
// lines repeated on purpose make.
constexpr std::size_t kProbedBytesPerByte = 4;

class CaptureReader {
 public:
  CaptureReader(std::string_view text, char separator,
                const text::LeadBytes& lead_bytes,
                const EntryIsThere& entry_is_there, CapturedReading& reading)
      : text_(text),
        separator_(separator),
        lead_bytes_(lead_bytes),
        report_text_(text, separator, lead_bytes),
        lines_(SplitLines(text)),
        hashes_(text, [](char byte) { return byte; }),
        folded_hashes_(text, FoldedForTheRepair),
        entry_is_there_(entry_is_there),
        reading_(reading),
        probe_bytes_left_(kProbedBytesPerByte * text.size()) {}

  void ReadAll() {
    complete_ = lines_.size();
    if (complete_ != 0 && !lines_.back().terminated) --complete_;
    complete_end_ = complete_ == 0 ? 0 : lines_[complete_ - 1].end;
    readings_.resize(complete_);
    IndexLines();
    for (std::size_t arrow = text_.find(walk::kReportArrow);
         arrow != std::string_view::npos;
         arrow = text_.find(walk::kReportArrow, arrow + 1)) {
      ReadArrow(arrow);
    }
    // The walk takes no limit of the system's on whole paths, so that no
    // length tells a line no run printed.
    for (std::size_t i = 0; i < complete_; ++i) {
      if (Span(i, i).starts_with(kProblemLineStart)) {
        readings_[i].push_back({i, Reading::Kind::kProblemLine});
      }
    }
    for (std::size_t i = 0; i < complete_;) i = ReadStretch(i);
    EndUnreadable();
    if (complete_ != lines_.size()) {
      reading_.refusals.push_back(
          LineLabel(complete_) +
          ": it does not end in a line end; the run ended while writing it, "
          "before its rename");
    }
  }

 private:
  std::string_view Span(std::size_t first, std::size_t last) const {
    return text_.substr(lines_[first].start,
                        lines_[last].end - lines_[first].start);
  }

  // Each complete line by its text, and by its tail: what follows the last
  // separator before its end, the new name of a rename ending there.
  void IndexLines() {
    for (std::size_t i = 0; i < complete_; ++i) {
      lines_by_text_[hashes_.Of(lines_[i].start, lines_[i].end)].push_back(i);
      if (const std::optional<std::size_t> separator =
              report_text_.LastSeparatorBefore(lines_[i].end)) {
        lines_by_tail_[hashes_.Of(*separator + 1, lines_[i].end)].push_back(i);
      }
    }
  }

  // The line `position` lies on, or on whose line end it lies.
  std::size_t LineAt(std::size_t position) const {
    const auto after = std::upper_bound(
        lines_.begin(), lines_.end(), position,
        [](std::size_t at, const Line& line) { return at < line.start; });
    return static_cast<std::size_t>(after - lines_.begin()) - 1;
  }

  // The complete line that ends at `end`, if any.
  std::optional<std::size_t> LineEndingAt(std::size_t end) const {
    const auto end_of_complete = lines_.begin() + complete_;
    const auto at = std::lower_bound(
        lines_.begin(), end_of_complete, end,
        [](const Line& line, std::size_t at) { return line.end < at; });
    if (at == end_of_complete || at->end != end) return std::nullopt;
    return static_cast<std::size_t>(at - lines_.begin());
  }

  // The lengths the repair may give the name text[start, end): its own, or,
  // where it holds a hyphen before its last five bytes, the cut one.
  std::vector<std::size_t> RepairedLengths(std::size_t start,
                                           std::size_t end) const {
    std::vector<std::size_t> lengths = {end - start};
    if (end - start > kKeptTail) {
      if (const std::optional<std::size_t> hyphen =
              report_text_.FirstHyphenIn(start, end - kKeptTail)) {
        lengths.push_back(*hyphen - start + kKeptTail);
      }
    }
    return lengths;
  }

  // Finds every rename split at `arrow`. Its old path starts at a line
  // start; its last name runs from the last separator before the arrow (no
  // name holds one) or, without one, from the line start; and the new path
  // repeats the old one's folders, so that where it starts says where it
  // ends.
  void ReadArrow(std::size_t arrow) {
    if (arrow + walk::kReportArrow.size() > complete_end_) return;
    const std::optional<std::size_t> separator =
        report_text_.LastSeparatorBefore(arrow);
    const std::size_t name_start = separator ? *separator + 1 : 0;
    // The old path of a name of the working folder starts at a line start
    // after the separator, and no further off than the longest name.
    const std::size_t earliest =
        std::max(name_start, arrow - std::min(arrow, kLongestName));
    const std::size_t line = LineAt(earliest);
    ReadNamesAlone(arrow, lines_[line].start < earliest ? line + 1 : line,
                   LineAt(arrow));
    if (separator && arrow - name_start <= kLongestName) {
      ReadFoldered(arrow, *separator);
    }
  }

  // Renames of a name of the working folder that starts at one of the
  // lines `first` to `last`, nearest the arrow first.
  void ReadNamesAlone(std::size_t arrow, std::size_t first, std::size_t last) {
    if (first > last) return;
    const std::size_t after = arrow + walk::kReportArrow.size();
    for (std::size_t line = last + 1, tried = 0; line-- > first; ++tried) {
      if (tried == kWaysTried) {
        // The rename from `first` ends furthest off.
        const std::size_t furthest = after + (arrow - lines_[first].start);
        Untried(first, LineAt(std::min(furthest, complete_end_)));
        return;
      }
      const std::size_t start = lines_[line].start;
      for (const std::size_t length : RepairedLengths(start, arrow)) {
        const std::optional<std::size_t> end_line =
            LineEndingAt(after + length);
        if (end_line && MayBeRepaired(start, arrow, after, length) &&
            walk::RepairMakes(text_.substr(start, arrow - start),
                              text_.substr(after, length), separator_,
                              lead_bytes_)) {
          AddRename(line, *end_line, arrow);
        }
      }
    }
  }

  // Whether text[after, after + length) holds the name text[start, end),
  // its letters and digits aside, as the repair would have cut it to
  // `length`: a check in constant time before the repair is tried.
  bool MayBeRepaired(std::size_t start, std::size_t end, std::size_t after,
                     std::size_t length) const {
    const std::uint64_t repaired = folded_hashes_.Of(after, after + length);
    if (length == end - start) {
      return folded_hashes_.Of(start, end) == repaired;
    }
    const std::size_t kept = length - kKeptTail;
    return folded_hashes_.OfJoined(start, start + kept, end - kKeptTail, end) ==
           repaired;
  }

  // What the renames split at one arrow after a folder share.
  struct Arrow {
    std::size_t at;
    std::size_t separator;
    std::vector<std::size_t> lengths;
    // The hashes of the names the repair makes of the last name, worked
    // out once some way needs them.
    std::optional<std::vector<std::uint64_t>> repaired;
  };

  const std::vector<std::uint64_t>& RepairedNames(Arrow& arrow) const {
    if (!arrow.repaired) {
      arrow.repaired.emplace();
      const std::string_view name =
          text_.substr(arrow.separator + 1, arrow.at - arrow.separator - 1);
      for (char digit = '0'; digit <= '9'; ++digit) {
        const std::optional<walk::Rewrite> rewrite =
            walk::RewritePath(name, digit, separator_, lead_bytes_);
        if (!rewrite) break;
        const std::uint64_t hash = hashes_.OfBytes(rewrite->new_path);
        if (std::find(arrow.repaired->begin(), arrow.repaired->end(), hash) ==
            arrow.repaired->end()) {
          arrow.repaired->push_back(hash);
        }
      }
    }
    return *arrow.repaired;
  }

  // Renames split at `at` whose old path's last name follows `separator`.
  // Without CR LF in the folders the old path starts on the separator's
  // line. With it, the folders' first line is a whole line before that one
  // and the new path starts with it, up to its own line end; and the last
  // line ends in a new name the repair makes. Of the two ends, the one
  // fewer lines fit is searched.
  void ReadFoldered(std::size_t at, std::size_t separator) {
    Arrow arrow{at, separator, RepairedLengths(separator + 1, at), {}};
    const std::size_t separator_line = LineAt(separator);
    TryFolders(arrow, separator_line);
    const std::size_t after = at + walk::kReportArrow.size();
    const std::size_t after_line = LineAt(after);
    if (lines_[after_line].end < after) return;
    const auto starts =
        lines_by_text_.find(hashes_.Of(after, lines_[after_line].end));
    if (starts == lines_by_text_.end()) return;
    // An old path starting earlier would make a new path run past the
    // capture's end.
    const std::size_t reach = after + separator + 1 + arrow.lengths.back();
    const std::size_t earliest =
        reach > complete_end_ ? LineAt(reach - complete_end_ - 1) + 1 : 0;
    const auto first = std::lower_bound(starts->second.begin(),
                                        starts->second.end(), earliest);
    const auto end =
        std::lower_bound(first, starts->second.end(), separator_line);
    if (static_cast<std::size_t>(end - first) <= kWaysTried) {
      for (auto line = first; line != end; ++line) TryFolders(arrow, *line);
      return;
    }
    const std::vector<std::span<const std::size_t>> ends =
        NewNameEnds(arrow, after_line);
    std::size_t ways = 0;
    for (const std::span<const std::size_t> lines : ends) ways += lines.size();
    if (ways <= kWaysTried) {
      TryFoldersEndingAt(arrow, ends, separator_line);
      return;
    }
    for (auto line = end - kWaysTried; line != end; ++line) {
      TryFolders(arrow, *line);
    }
    AddUntried(arrow, ends, std::span(first, end - kWaysTried));
  }

  // Lists the renames split at the arrow whose old paths start at the lines
  // `starts` and were not tried. Their new paths all start after the arrow
  // and repeat their old paths' folders, so that the earlier one starts,
  // the deeper its folder lies along the one path the text after the arrow
  // names. Those whose folder is not there are listed apart: they may not
  // be taken for renames the run made, but a user whose lines repeat one
  // of another user's cannot make them cost that user's line, since the
  // entry missing from that user's folder is one only he could take away.
  void AddUntried(const Arrow& arrow,
                  const std::vector<std::span<const std::size_t>>& ends,
                  std::span<const std::size_t> starts) {
    const std::size_t after = arrow.at + walk::kReportArrow.size();
    // The separator that ends a start's folder after the arrow lies this far
    // before the arrow's separator as the start lies before the arrow's.
    const std::size_t reflected = after + arrow.separator;
    const std::optional<Gone> gone =
        FirstGone(after, reflected + 1 - lines_[starts.front()].start,
                  /*budgeted=*/true);
    auto viable = starts.begin();
    if (gone) {
      viable = std::partition_point(
          starts.begin(), starts.end(), [&](std::size_t line) {
            return lines_[line].start + gone->at <= reflected;
          });
    }
    // Ways through an entry gone for good were never renames of the run.
    if (viable != starts.begin() && gone->state != EntryState::kGoneForGood) {
      if (const std::optional<std::size_t> last =
              FurthestEnd(arrow, ends, starts.front())) {
        const std::optional<std::size_t> folder_end =
            report_text_.LastSeparatorBefore(gone->at);
        readings_[starts.front()].push_back(
            {*last, Reading::Kind::kUntriedGone, arrow.at,
             folder_end && *folder_end >= after ? *folder_end + 1 : after});
      }
    }
    if (viable != starts.end()) {
      if (const std::optional<std::size_t> last =
              FurthestEnd(arrow, ends, *viable)) {
        Untried(*viable, *last);
      }
    }
  }

  // The last line a rename split at the arrow from line `first` may end
  // at: the one that ends in a repaired name no further off than the new
  // path that long old path makes.
  std::optional<std::size_t> FurthestEnd(
      const Arrow& arrow, const std::vector<std::span<const std::size_t>>& ends,
      std::size_t first) const {
    const std::size_t furthest =
        arrow.at + walk::kReportArrow.size() +
        (arrow.separator + 1 - lines_[first].start) +
        *std::max_element(arrow.lengths.begin(), arrow.lengths.end());
    const std::size_t furthest_line = LineAt(std::min(furthest, complete_end_));
    std::optional<std::size_t> last;
    for (const std::span<const std::size_t> lines : ends) {
      const auto after_furthest =
          std::upper_bound(lines.begin(), lines.end(), furthest_line);
      if (after_furthest != lines.begin()) {
        last = std::max(last.value_or(0), *(after_furthest - 1));
      }
    }
    return last;
  }

  // Where a path first names an entry that is not there, and what is
  // known of it.
  struct Gone {
    std::size_t at;
    EntryState state;
  };

  // The first separator in (start, end) before which text[start, ...)
  // names an entry that is not there, searched in widening steps from the
  // start, since entries past one not there are not there either: the
  // cost stays near the length of the path up to it. A budgeted search
  // stops, saying none is gone, once the capture's share of asking is
  // spent.
  std::optional<Gone> FirstGone(std::size_t start, std::size_t end,
                                bool budgeted) {
    const std::span<const std::size_t> separators =
        report_text_.SeparatorsIn(start + 1, end);
    std::size_t there = 0;
    std::size_t gone = separators.size();
    EntryState gone_state = EntryState::kGone;
    for (std::size_t step = 1; there < gone;) {
      const std::size_t probe = std::min(there + step, gone) - 1;
      const std::size_t length = separators[probe] - start;
      if (budgeted) {
        if (length > probe_bytes_left_) return std::nullopt;
        probe_bytes_left_ -= length;
      }
      const EntryState state = entry_is_there_(text_.substr(start, length));
      if (state == EntryState::kThere) {
        there = probe + 1;
        step *= 2;
      } else {
        gone = probe;
        gone_state = state;
        step = 1;
      }
    }
    if (gone == separators.size()) return std::nullopt;
    return Gone{separators[gone], gone_state};
  }

  // The lines from `from` on that end in a name the repair makes of the
  // arrow's last name, in order for each name.
  std::vector<std::span<const std::size_t>> NewNameEnds(
      Arrow& arrow, std::size_t from) const {
    std::vector<std::span<const std::size_t>> ends;
    for (const std::uint64_t hash : RepairedNames(arrow)) {
      const auto lines = lines_by_tail_.find(hash);
      if (lines == lines_by_tail_.end()) continue;
      const std::span<const std::size_t> all(lines->second);
      ends.push_back(all.subspan(static_cast<std::size_t>(
          std::lower_bound(all.begin(), all.end(), from) - all.begin())));
    }
    return ends;
  }

  // Tries the old paths that the renames ending at `ends` start with.
  void TryFoldersEndingAt(Arrow& arrow,
                          const std::vector<std::span<const std::size_t>>& ends,
                          std::size_t separator_line) {
    const std::size_t after = arrow.at + walk::kReportArrow.size();
    std::vector<std::size_t> starts;
    for (const std::size_t line : ends | std::views::join) {
      const std::optional<std::size_t> last_separator =
          report_text_.LastSeparatorBefore(lines_[line].end);
      if (!last_separator || *last_separator < after) continue;
      const std::size_t folders = *last_separator + 1 - after;
      if (folders > arrow.separator + 1) continue;
      const std::size_t start = arrow.separator + 1 - folders;
      const std::size_t start_line = LineAt(start);
      if (lines_[start_line].start == start && start_line < separator_line) {
        starts.push_back(start_line);
      }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (const std::size_t line : starts) TryFolders(arrow, line);
  }

  // Renames whose old path starts at line `first` and takes up the
  // folders up to the arrow's separator.
  void TryFolders(Arrow& arrow, std::size_t first) {
    const std::size_t start = lines_[first].start;
    const std::size_t folders_end = arrow.separator + 1;
    const std::size_t new_name_start =
        arrow.at + walk::kReportArrow.size() + (folders_end - start);
    for (const std::size_t length : arrow.lengths) {
      const std::optional<std::size_t> last =
          LineEndingAt(new_name_start + length);
      if (!last) continue;
      if (hashes_.Of(start, folders_end) !=
          hashes_.Of(new_name_start - (folders_end - start), new_name_start)) {
        return;
      }
      const std::vector<std::uint64_t>& repaired = RepairedNames(arrow);
      if (std::find(repaired.begin(), repaired.end(),
                    hashes_.Of(new_name_start, new_name_start + length)) !=
          repaired.end()) {
        AddRename(first, *last, arrow.at);
      }
    }
  }

  void AddRename(std::size_t first, std::size_t last, std::size_t arrow) {
    readings_[first].push_back({last, Reading::Kind::kRename, arrow});
  }

  void Untried(std::size_t first, std::size_t last) {
    readings_[first].push_back({last, Reading::Kind::kUntried});
  }

  // The rename `reading` of the lines from `first`, compared byte for
  // byte, since only hashes found it.
  std::optional<walk::ReportPaths> Confirmed(std::size_t first,
                                             const Reading& reading) const {
    const std::size_t start = lines_[first].start;
    const std::size_t after = reading.arrow + walk::kReportArrow.size();
    const walk::ReportPaths paths{
        text_.substr(start, reading.arrow - start),
        text_.substr(after, lines_[reading.last].end - after)};
    if (!walk::RepairMakes(paths.old_path, paths.new_path, separator_,
                           lead_bytes_)) {
      return std::nullopt;
    }
    return paths;
  }

  void Take(std::size_t index, const std::optional<walk::ReportPaths>& rename) {
    if (!rename) {
      reading_.notes.push_back(
          LineLabel(index) +
          ": skipped, a line the program wrote to standard error");
      return;
    }
    reading_.renames.push_back({index + 1, std::string(rename->old_path),
                                std::string(rename->new_path)});
  }

  void Refuse(std::size_t first, std::size_t last, std::string_view reason) {
    std::string where = LineLabel(first);
    if (last != first)
      where = "lines " + std::to_string(first + 1) + " to " +
              std::to_string(last + 1);
    reading_.refusals.push_back(where + ": " + std::string(reason));
  }

  // Reads the stretch of lines from `first` that no reading crosses the
  // end of, and says where the next one starts. Only a stretch that reads
  // one way is acted on: the lines of a rename whose names hold CR LF must
  // not also be read as renames of their own.
  std::size_t ReadStretch(std::size_t first) {
    std::size_t last = first;
    std::size_t count = 0;
    bool untried = false;
    for (std::size_t line = first; line <= last; ++line) {
      for (const Reading& reading : readings_[line]) {
        last = std::max(last, reading.last);
        ++count;
        untried = untried || reading.kind == Reading::Kind::kUntried;
      }
    }
    if (!untried && (count == 0 || !ReadsThrough(first, last))) {
      Unreadable(first, last);
      return last + 1;
    }
    const Reading& only = readings_[first].front();
    if (count == 1 && only.kind == Reading::Kind::kProblemLine) {
      EndUnreadable();
      Take(first, std::nullopt);
      return last + 1;
    }
    if (count == 1 && only.kind == Reading::Kind::kRename) {
      const std::optional<walk::ReportPaths> rename = Confirmed(first, only);
      // Hashes that matched where the bytes differ: nothing reads here.
      if (!rename) {
        Unreadable(first, last);
        return last + 1;
      }
      EndUnreadable();
      Take(first, rename);
      return last + 1;
    }
    EndUnreadable();
    ReadByWhatIsThere(first, last);
    return last + 1;
  }

  void Unreadable(std::size_t first, std::size_t last) {
    unreadable_last_ = last;
    if (!unreadable_first_) unreadable_first_ = first;
  }

  void RefuseAsReadMoreThanOneWay(std::size_t first, std::size_t last,
                                  bool renames_only) {
    if (first != last) {
      Refuse(first, last, kReadAnotherWay);
    } else if (renames_only) {
      Refuse(first, first,
             "\" => \" splits it in more than one way into a path and the "
             "name the repair makes of it, so its two paths cannot be told "
             "apart");
    } else {
      Refuse(first, first,
             "it reads both as a rename and as a line the program wrote to "
             "standard error");
    }
  }

  void RefuseAsUntried(std::size_t first, std::size_t last) {
    Refuse(first, last,
           "their names repeat lines so often that not every way of joining "
           "them into one rename whose names hold CR LF was tried");
  }

  // A reading of a stretch read more than one way, with its paths where it
  // is a rename, and whether it stays once what is there is asked. Untried
  // ways stay, since they may be renames that are there, but are never
  // taken.
  struct Candidate {
    std::size_t first;
    std::size_t last;
    std::optional<walk::ReportPaths> rename;
    std::size_t new_path_start = 0;
    bool stays = true;
    bool untried = false;
    // Whether it may end at any line up to its last, as untried ways do.
    bool open_ended = false;
    // What is there under its new path, where it is a rename.
    EntryState state = EntryState::kThere;
    // Of one that does not stay, the folder from which the first entry its
    // new path names that is not there is missing, once asked; none where
    // that entry is gone for good or no way of reading all the lines takes
    // it, so that it can never have been printed.
    std::optional<std::optional<std::string_view>> gone_in = std::nullopt;
  };

  std::vector<Candidate> CandidatesOf(std::size_t first, std::size_t last) {
    std::vector<Candidate> candidates;
    for (std::size_t line = first; line <= last; ++line) {
      for (const Reading& reading : readings_[line]) {
        Candidate candidate{line, reading.last, std::nullopt};
        const std::size_t after = reading.arrow + walk::kReportArrow.size();
        if (reading.kind == Reading::Kind::kRename) {
          candidate.rename = Confirmed(line, reading);
          // Hashes that matched where the bytes differ: no reading at all.
          if (!candidate.rename) continue;
          candidate.new_path_start = after;
          candidate.state = entry_is_there_(candidate.rename->new_path);
          candidate.stays = candidate.state == EntryState::kThere;
        } else if (reading.kind == Reading::Kind::kUntried) {
          candidate.untried = true;
          candidate.open_ended = true;
        } else if (reading.kind == Reading::Kind::kUntriedGone) {
          candidate.stays = false;
          candidate.open_ended = true;
          candidate.gone_in = std::optional<std::string_view>(
              text_.substr(after, reading.gone_folder_end - after));
        }
        candidates.push_back(std::move(candidate));
      }
    }
    return candidates;
  }

  // Decides the stretch from `first` to `last`, which reads more than one
  // way, by the readings whose new paths are there. Those must still take
  // up every line; each stretch of them is then decided as a whole
  // capture's would be, except that a reading left alone on its lines
  // stands only where every rename dropped from them first names an entry
  // that is not there in its folder: whoever could have taken that entry
  // away could as well have renamed the file the reading names.
  void ReadByWhatIsThere(std::size_t first, std::size_t last) {
    std::vector<Candidate> candidates = CandidatesOf(first, last);
    const bool all_stay =
        std::all_of(candidates.begin(), candidates.end(),
                    [](const Candidate& candidate) { return candidate.stays; });
    if (all_stay || !TakeUp(candidates, first, last)) {
      if (std::any_of(
              candidates.begin(), candidates.end(),
              [](const Candidate& candidate) { return candidate.untried; })) {
        RefuseAsUntried(first, last);
      } else {
        RefuseAsReadMoreThanOneWay(first, last, AllRenames(candidates));
      }
      return;
    }
    for (Candidate& candidate : candidates) {
      if (!candidate.stays && !candidate.gone_in) {
        candidate.gone_in = GoneIn(candidate);
      }
    }
    ForgetWhatReadsNoWay(candidates, first, last);
    DroppedAcross dropped;
    auto next = candidates.begin();
    for (std::size_t part = first; part <= last;) {
      std::size_t part_last = part;
      std::vector<const Candidate*> staying;
      for (; next != candidates.end() && next->first <= part_last; ++next) {
        if (!next->stays) {
          if (*next->gone_in) dropped.Add(**next->gone_in, next->last);
          continue;
        }
        part_last = std::max(part_last, next->last);
        staying.push_back(&*next);
      }
      dropped.LeaveBefore(part);
      if (std::any_of(
              staying.begin(), staying.end(),
              [](const Candidate* candidate) { return candidate->untried; })) {
        RefuseAsUntried(part, part_last);
      } else if (staying.size() != 1) {
        std::vector<Candidate> here;
        for (const Candidate* candidate : staying) here.push_back(*candidate);
        RefuseAsReadMoreThanOneWay(part, part_last, AllRenames(here));
      } else if (dropped.AllGoneIn(*staying.front(),
                                   FolderOf(*staying.front()))) {
        Take(part, staying.front()->rename);
      } else {
        Refuse(part, part_last, kReadAnotherWay);
      }
      part = part_last + 1;
    }
  }

  // The dropped candidates that run on into the part being decided, told
  // by the folder their first missing entry is missing from, so that a
  // part is decided in time that does not grow with how many stretch over
  // it.
  class DroppedAcross {
   public:
    void Add(std::string_view gone_in, std::size_t last) {
      ++in_[gone_in];
      by_last_.emplace(last, gone_in);
    }

    // Forgets those that end before line `line`.
    void LeaveBefore(std::size_t line) {
      while (!by_last_.empty() && by_last_.top().first < line) {
        const auto found = in_.find(by_last_.top().second);
        if (--found->second == 0) in_.erase(found);
        by_last_.pop();
      }
    }

    // Whether `kept`, whose new path's folder is `folder`, may stand
    // against every one of them.
    bool AllGoneIn(const Candidate& kept, std::string_view folder) const {
      if (by_last_.empty()) return true;
      if (!kept.rename) return false;
      const auto found = in_.find(folder);
      return found != in_.end() && found->second == by_last_.size();
    }

   private:
    using Entry = std::pair<std::size_t, std::string_view>;
    std::unordered_map<std::string_view, std::size_t> in_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>>
        by_last_;
  };

  static bool AllRenames(const std::vector<Candidate>& candidates) {
    return std::all_of(candidates.begin(), candidates.end(),
                       [](const Candidate& candidate) {
                         return candidate.rename.has_value();
                       });
  }

  // Whether the staying candidates, one after the other, take up lines
  // `first` to `last` exactly.
  static bool TakeUp(const std::vector<Candidate>& candidates,
                     std::size_t first, std::size_t last) {
    std::vector<bool> reached(last - first + 2, false);
    reached[0] = true;
    for (const Candidate& candidate : candidates) {
      if (candidate.stays && reached[candidate.first - first]) {
        reached[candidate.last + 1 - first] = true;
      }
    }
    return reached.back();
  }

  // Whether the candidate may have been printed: it is there, or gone
  // where its owner may have taken it away.
  static bool MayBePrinted(const Candidate& candidate) {
    return candidate.stays || (candidate.gone_in && *candidate.gone_in);
  }

  // Forgets, of the dropped candidates, those that no way of reading lines
  // `first` to `last`, one candidate that may have been printed after the
  // other, takes: the run printed every line of what it printed, and
  // nothing else but lines that read alone, so that those were never
  // printed, and whatever took their entries away shuts no other reading
  // out. An open-ended candidate stands for ways not tried that start at
  // any line from its first on and end at any line up to its last.
  static void ForgetWhatReadsNoWay(std::vector<Candidate>& candidates,
                                   std::size_t first, std::size_t last) {
    // Position p stands before line first + p; the candidates come in the
    // order of their first lines.
    const std::size_t end = last + 1 - first;
    const auto start_of = [first](const Candidate& candidate) {
      return candidate.first - first;
    };
    const auto after = [first](const Candidate& candidate) {
      return candidate.last + 1 - first;
    };
    // The furthest an open-ended candidate starting at or before each
    // position may reach.
    std::vector<std::size_t> open_reach(end + 1, 0);
    for (const Candidate& candidate : candidates) {
      if (candidate.open_ended && MayBePrinted(candidate)) {
        std::size_t& reach = open_reach[start_of(candidate)];
        reach = std::max(reach, after(candidate));
      }
    }
    for (std::size_t at = 1; at <= end; ++at) {
      open_reach[at] = std::max(open_reach[at], open_reach[at - 1]);
    }
    std::vector<bool> reached(end + 1, false);
    reached[0] = true;
    std::size_t reached_openly = 0;
    auto next = candidates.begin();
    for (std::size_t at = 0; at < end; ++at) {
      reached[at] = reached[at] || at <= reached_openly;
      for (; next != candidates.end() && start_of(*next) == at; ++next) {
        if (reached[at] && !next->open_ended && MayBePrinted(*next)) {
          reached[after(*next)] = true;
        }
      }
      if (reached[at])
        reached_openly = std::max(reached_openly, open_reach[at]);
    }
    reached[end] = reached[end] || end <= reached_openly;
    // From each position on, the first reached, and the first from which
    // the rest reads through.
    std::vector<std::size_t> next_reached(end + 2, end + 1);
    std::vector<std::size_t> next_finishing(end + 2, end + 1);
    std::vector<bool> finishes(end + 1, false);
    finishes[end] = true;
    next_finishing[end] = end;
    next_reached[end] = reached[end] ? end : end + 1;
    auto previous = candidates.rbegin();
    for (std::size_t at = end; at-- > 0;) {
      finishes[at] = next_finishing[at + 1] <= open_reach[at];
      for (; previous != candidates.rend() && start_of(*previous) == at;
           ++previous) {
        finishes[at] =
            finishes[at] || (!previous->open_ended && MayBePrinted(*previous) &&
                             finishes[after(*previous)]);
      }
      next_finishing[at] = finishes[at] ? at : next_finishing[at + 1];
      next_reached[at] = reached[at] ? at : next_reached[at + 1];
    }
    for (Candidate& candidate : candidates) {
      if (!MayBePrinted(candidate) || candidate.stays) continue;
      const std::size_t at = candidate.open_ended
                                 ? next_reached[start_of(candidate)]
                                 : start_of(candidate);
      const bool taken =
          at < after(candidate) && reached[at] &&
          (candidate.open_ended ? next_finishing[at + 1] <= after(candidate)
                                : finishes[after(candidate)]);
      if (!taken) candidate.gone_in = std::optional<std::string_view>();
    }
  }

  // The folder of the candidate's new path, up to its last separator.
  std::string_view FolderOf(const Candidate& candidate) const {
    if (!candidate.rename) return {};
    const std::string_view new_path = candidate.rename->new_path;
    const std::optional<std::size_t> separator =
        report_text_.LastSeparatorBefore(candidate.new_path_start +
                                         new_path.size());
    if (!separator || *separator < candidate.new_path_start) return {};
    return new_path.substr(0, *separator + 1 - candidate.new_path_start);
  }

  // The folder from which the first entry the new path of `dropped` names
  // that is not there is missing: where every folder on its way is there,
  // its own.
  std::optional<std::string_view> GoneIn(const Candidate& dropped) {
    const std::size_t start = dropped.new_path_start;
    const std::size_t end = start + dropped.rename->new_path.size();
    const Gone gone = FirstGone(start, end, /*budgeted=*/false)
                          .value_or(Gone{end, dropped.state});
    if (gone.state == EntryState::kGoneForGood) return std::nullopt;
    const std::optional<std::size_t> separator =
        report_text_.LastSeparatorBefore(gone.at);
    if (!separator || *separator < start) return std::string_view();
    return text_.substr(start, *separator + 1 - start);
  }

  // Whether some readings, one after the other, take up lines `first` to
  // `last` exactly.
  bool ReadsThrough(std::size_t first, std::size_t last) const {
    std::vector<bool> reached(last - first + 2, false);
    reached[0] = true;
    for (std::size_t line = first; line <= last; ++line) {
      if (!reached[line - first]) continue;
      for (const Reading& reading : readings_[line]) {
        reached[reading.last + 1 - first] = true;
      }
    }
    return reached.back();
  }

  // Refuses the lines that no reading takes up, gathered since the last
  // that was read. One such line alone no run printed, whatever its
  // names.
  void EndUnreadable() {
    if (!unreadable_first_) return;
    const std::size_t first = *unreadable_first_;
    unreadable_first_.reset();
    if (first == unreadable_last_) {
      Refuse(first, first,
             "no \" => \" in it splits it into a path and the name the "
             "repair makes of it");
      reading_.tampered = true;
      return;
    }
    Refuse(first, unreadable_last_,
           "they read as no renames and no lines the program wrote to "
           "standard error, nor as one rename whose names hold CR LF");
  }

  std::string_view text_;
  char separator_;
  text::LeadBytes lead_bytes_;
  walk::ReportText report_text_;
  std::vector<Line> lines_;
  TextHashes hashes_;
  // Hashes of the text with every byte the repair may turn into a digit,
  // and every digit, folded into one, which the repair makes of a name
  // and the name itself share.
  TextHashes folded_hashes_;
  const EntryIsThere& entry_is_there_;
  CapturedReading& reading_;
  // The lines that end the capture's line ends: those after them are cut
  // off, and where the last of them ends.
  std::size_t complete_ = 0;
  std::size_t complete_end_ = 0;
  // Complete lines by the hash of their text and of their tail.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> lines_by_text_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> lines_by_tail_;
  // The readings that start at each complete line.
  std::vector<std::vector<Reading>> readings_;
  // The lines no reading takes up, since the last read.
  std::optional<std::size_t> unreadable_first_;
  std::size_t unreadable_last_ = 0;
  // What is left of the bytes of paths that may be asked after for the
  // ways not tried.
  std::size_t probe_bytes_left_;
};

}  // namespace

CapturedReading ReadCapturedOutput(std::string_view text, char separator,
                                   const text::LeadBytes& lead_bytes,
                                   const EntryIsThere& entry_is_there) {
  CapturedReading reading;
  std::optional<std::string> converted;
  if (LooksLikeUtf16(text)) {
    converted = Utf16AsciiBytes(text);
    if (!converted) {
      reading.unreadable = kUtf16Refusal;
      return reading;
    }
    text = *converted;
  }
  if (text.find('\0') != std::string_view::npos) {
    reading.unreadable = "it holds a NUL byte, which no path holds";
    return reading;
  }
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  CaptureReader(text, separator, lead_bytes, entry_is_there, reading).ReadAll();
  return reading;
}

}  // namespace brackenwold::app
