#include "app/captured_output.h"

#include <algorithm>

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

// One way of reading lines of the capture, from the line it is listed at
// to `last`, as one thing the run printed: a rename, or, where `rename` is
// empty, a line the program wrote to standard error.
struct Reading {
  std::size_t last;
  std::optional<walk::ReportPaths> rename;
};

class CaptureReader {
 public:
  CaptureReader(std::string_view text, char separator,
                const platform::LeadBytes& lead_bytes, CapturedReading& reading)
      : text_(text),
        report_text_(text, separator, lead_bytes),
        lines_(SplitLines(text)),
        reading_(reading) {}

  void ReadAll() {
    std::size_t complete = lines_.size();
    if (complete != 0 && !lines_.back().terminated) --complete;
    readings_.resize(complete);
    for (std::size_t i = 0; i < complete; ++i) FindReadings(i, complete);
    for (std::size_t i = 0; i < complete;) i = ReadStretch(i);
    EndUnreadable();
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

  // Every way of reading lines from `first` on as one rename, up to
  // kMostLinesJoined lines; and the line alone as one of standard error.
  void FindReadings(std::size_t first, std::size_t end) {
    std::vector<Reading>& readings = readings_[first];
    for (std::size_t last = first;
         last < end && last - first < kMostLinesJoined; ++last) {
      if (Span(first, last).size() > kLongestLine) break;
      for (const walk::ReportPaths& paths :
           report_text_.Splits(lines_[first].start, lines_[last].end)) {
        readings.push_back({last, paths});
      }
    }
    const std::string_view line = Span(first, first);
    if (line.size() <= kLongestLine && line.starts_with(kProblemLineStart)) {
      readings.push_back({first, std::nullopt});
    }
  }

  void Take(std::size_t index, const Reading& reading) {
    if (!reading.rename) {
      reading_.notes.push_back(
          LineLabel(index) +
          ": skipped, a line the program wrote to standard error");
      return;
    }
    reading_.renames.push_back({index + 1,
                                std::string(reading.rename->old_path),
                                std::string(reading.rename->new_path)});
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
    for (std::size_t line = first; line <= last; ++line) {
      for (const Reading& reading : readings_[line]) {
        last = std::max(last, reading.last);
        ++count;
      }
    }
    if (count == 0 || !ReadsThrough(first, last)) {
      if (Span(first, first).size() > kLongestLine) {
        EndUnreadable();
        Refuse(first, first, "it is longer than two paths can be");
        reading_.tampered = true;
      } else {
        unreadable_last_ = last;
        if (!unreadable_first_) unreadable_first_ = first;
      }
      return last + 1;
    }
    EndUnreadable();
    if (count == 1) {
      Take(first, readings_[first].front());
    } else if (first != last) {
      Refuse(first, last,
             "they make a rename whose names hold CR LF, but can be read "
             "another way as well");
    } else if (readings_[first].back().rename) {
      Refuse(first, first,
             "\" => \" splits it in more than one way into a path and the "
             "name the repair makes of it, so its two paths cannot be told "
             "apart");
    } else {
      Refuse(first, first,
             "it reads both as a rename and as a line the program wrote to "
             "standard error");
    }
    return last + 1;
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
  // names; more are a rename spread over more lines than are joined.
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
           "standard error, nor as one rename whose names hold CR LF over "
           "at most " +
               std::to_string(kMostLinesJoined) + " lines");
  }

  std::string_view text_;
  walk::ReportText report_text_;
  std::vector<Line> lines_;
  CapturedReading& reading_;
  // The readings that start at each complete line.
  std::vector<std::vector<Reading>> readings_;
  // The lines no reading takes up, since the last read.
  std::optional<std::size_t> unreadable_first_;
  std::size_t unreadable_last_ = 0;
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
