#include "app/captured_output.h"

#include "walk/report_line.h"

namespace brackenwold::app {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
// How the program starts each line it writes to standard error.
constexpr std::string_view kProblemLineStart = "brackenwold: ";
// Two paths of a tree thousands of folders deep, each with the longest name
// a file system allows, fit in a line this long; a longer one is no line of
// a run, and is not searched for its arrow.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;
// The most lines a name's CR LF pairs may spread a rename over.
constexpr std::size_t kMostLinesJoined = 16;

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

class CaptureReader {
 public:
  CaptureReader(std::string_view text, char separator,
                const platform::LeadBytes& lead_bytes, CapturedReading& reading)
      : text_(text),
        separator_(separator),
        lead_bytes_(lead_bytes),
        lines_(SplitLines(text)),
        reading_(reading) {}

  void ReadAll() {
    std::size_t complete = lines_.size();
    if (complete != 0 && !lines_.back().terminated) --complete;
    for (std::size_t i = 0; i < complete;) i += ReadFrom(i, complete);
    if (complete != lines_.size()) {
      reading_.refusals.push_back(
          LineLabel(complete) +
          ": it does not end in a line end; the run ended while writing it, "
          "before its rename");
    }
  }

 private:
  std::string_view Span(std::size_t first, std::size_t last) const {
    return text_.substr(lines_[first].start,
                        lines_[last].end - lines_[first].start);
  }

  bool SplitsAlone(std::size_t index) const {
    return !walk::ReportLineSplits(Span(index, index), separator_, lead_bytes_)
                .empty();
  }

  void Take(std::size_t index, const walk::ReportPaths& paths) {
    reading_.renames.push_back(
        {index + 1, std::string(paths.old_path), std::string(paths.new_path)});
  }

  void Refuse(std::size_t first, std::size_t last, std::string_view reason) {
    std::string where = LineLabel(first);
    if (last != first)
      where = "lines " + std::to_string(first + 1) + " to " +
              std::to_string(last + 1);
    reading_.refusals.push_back(where + ": " + std::string(reason));
  }

  // Reads the rename that starts at line `first`, and says how many lines
  // it took; `end` is where the complete lines end.
  std::size_t ReadFrom(std::size_t first, std::size_t end) {
    const std::string_view line = Span(first, first);
    if (line.size() > kLongestLine) {
      Refuse(first, first, "it is longer than two paths can be");
      reading_.tampered = true;
      return 1;
    }
    const std::vector<walk::ReportPaths> splits =
        walk::ReportLineSplits(line, separator_, lead_bytes_);
    if (splits.size() == 1) {
      Take(first, splits[0]);
      return 1;
    }
    if (splits.size() > 1) {
      Refuse(first, first,
             "\" => \" splits it in more than one way into a path and the "
             "name the repair makes of it, so its two paths cannot be told "
             "apart");
      return 1;
    }
    if (line.starts_with(kProblemLineStart)) {
      reading_.notes.push_back(
          LineLabel(first) +
          ": skipped, a line the program wrote to standard error");
      return 1;
    }
    if (std::optional<std::size_t> taken = Join(first, end)) return *taken;
    Refuse(first, first,
           "no \" => \" in it splits it into a path and the name the repair "
           "makes of it");
    reading_.tampered = true;
    return 1;
  }

  // Reads a rename whose names hold CR LF from line `first` on: the lines
  // joined again, up to the first that completes a rename. Taken only where
  // no line it joins is a rename by itself, which would be another reading.
  std::optional<std::size_t> Join(std::size_t first, std::size_t end) {
    for (std::size_t last = first + 1;
         last < end && last - first < kMostLinesJoined; ++last) {
      const std::string_view joined = Span(first, last);
      if (joined.size() > kLongestLine) return std::nullopt;
      const std::vector<walk::ReportPaths> splits =
          walk::ReportLineSplits(joined, separator_, lead_bytes_);
      if (splits.empty()) continue;
      bool other_reading = splits.size() > 1;
      for (std::size_t inner = first + 1; inner <= last; ++inner) {
        other_reading = other_reading || SplitsAlone(inner);
      }
      if (other_reading) {
        Refuse(first, last,
               "they make a rename whose names hold CR LF, but can be read "
               "another way as well");
      } else {
        Take(first, splits[0]);
      }
      return last - first + 1;
    }
    return std::nullopt;
  }

  std::string_view text_;
  char separator_;
  const platform::LeadBytes& lead_bytes_;
  std::vector<Line> lines_;
  CapturedReading& reading_;
};

}  // namespace

CapturedReading ReadCapturedOutput(std::string_view text, char separator,
                                   const platform::LeadBytes& lead_bytes) {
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
  CaptureReader(text, separator, lead_bytes, reading).ReadAll();
  return reading;
}

}  // namespace brackenwold::app
