#include "app/progress.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace brackenwold::app {
namespace {

using Redraw = platform::Terminal::Redraw;
using walk::WalkCounts;

constexpr std::string_view kProgram = "brackenwold: ";
constexpr std::string_view kEraseToLineEnd = "\x1b[K";
constexpr std::string_view kEllipsis = "...";
// The folder is left out rather than shortened to less than this.
constexpr std::size_t kShortestFolder = 12;

// The number with a comma between every three digits.
std::string WithSeparators(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Counted(std::uint64_t number, std::string_view one,
                    std::string_view many) {
  return WithSeparators(number) + " " + std::string(number == 1 ? one : many);
}

// The end of the escaped `folder` in at most `room` columns, its cut
// beginning marked. The cut falls between two characters.
std::string FolderTail(const std::string& folder, std::size_t room,
                       const text::TerminalEncoding& encoding) {
  if (encoding.Columns(folder) <= room) return folder;
  return std::string(kEllipsis) +
         folder.substr(encoding.TailStart(folder, room - kEllipsis.size()));
}

// What the run changed and what it could not, as the status line and the
// summary say it.
std::string Outcome(const WalkCounts& counts, Activity activity) {
  const std::string problems = Counted(counts.problems, "problem", "problems");
  switch (activity) {
    case Activity::kDryRun:
      return WithSeparators(counts.renamed) + " would be renamed, " + problems;
    case Activity::kUndo:
      return WithSeparators(counts.renamed) + " of " +
             Counted(counts.files, "rename", "renames") + " undone, " +
             problems;
    case Activity::kRepair:
      break;
  }
  return WithSeparators(counts.renamed) + " renamed, " + problems;
}

// The summary lines of an undo, from the fullest to the shortest.
std::vector<std::string> UndoSummaries(const WalkCounts& counts,
                                       const std::string& time) {
  const std::string outcome = Outcome(counts, Activity::kUndo);
  return {
      std::string(kProgram) + outcome + ", " + time,
      outcome + ", " + time,
      outcome,
      WithSeparators(counts.renamed) + " undone, " +
          Counted(counts.problems, "problem", "problems"),
  };
}

// The summary lines of a walk, from the fullest to the shortest: the
// wording goes first, then the program's name, the time, and what was
// looked at; what the run changed and what it could not goes last.
std::vector<std::string> WalkSummaries(const WalkCounts& counts,
                                       const std::string& time,
                                       Activity activity) {
  const std::string program(kProgram);
  const std::string folders = Counted(counts.folders, "folder", "folders");
  const std::string files = Counted(counts.files, "file", "files");
  const std::string outcome = Outcome(counts, activity);
  return {
      program + folders + ", " + files + " examined, " + outcome + ", " + time,
      program + folders + ", " + files + ", " + outcome + ", " + time,
      folders + ", " + files + ", " + outcome + ", " + time,
      folders + ", " + files + ", " + outcome,
      outcome,
  };
}

}  // namespace

ProgressTiming ProgressTiming::OfProgram() {
  using std::chrono::milliseconds;
  return {milliseconds(500), milliseconds(100), [] { return Clock::now(); }};
}

std::string StatusLine(const WalkCounts& counts, std::string_view folder,
                       std::size_t columns,
                       const text::TerminalEncoding& encoding,
                       Activity activity) {
  // The counts are ASCII, a column a byte.
  std::string line(kProgram);
  if (activity != Activity::kUndo) {
    line += Counted(counts.folders, "folder", "folders") + ", " +
            Counted(counts.files, "file", "files") + ", ";
  }
  line += Outcome(counts, activity);
  const std::string_view join = activity == Activity::kUndo ? ", at " : ", in ";
  if (line.size() + join.size() + kShortestFolder > columns) {
    line.resize(std::min(line.size(), columns));
    return line;
  }
  line += join;
  line += FolderTail(encoding.Escaped(folder), columns - line.size(), encoding);
  return line;
}

std::string SummaryLine(const WalkCounts& counts, Clock::duration elapsed,
                        std::size_t columns, Activity activity) {
  const auto tenths =
      std::chrono::round<std::chrono::duration<std::int64_t, std::deci>>(
          elapsed)
          .count();
  const std::string time =
      std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  const std::vector<std::string> lines =
      activity == Activity::kUndo ? UndoSummaries(counts, time)
                                  : WalkSummaries(counts, time, activity);
  // The line is ASCII, a column a byte.
  for (const std::string& line : lines) {
    if (line.size() <= columns) return line;
  }
  return lines.back().substr(0, columns);
}

Progress::Progress(const platform::Terminal& terminal,
                   platform::OutputStream& errors, ProgressTiming timing)
    : terminal_(terminal),
      errors_(errors),
      timing_(std::move(timing)),
      started_(timing_.now()),
      next_drawing_(started_ + timing_.delay) {}

void Progress::Progressed(const WalkCounts& counts, std::string_view folder) {
  if (terminal_.redraw() == Redraw::kNone) return;
  const Clock::time_point now = timing_.now();
  if (now < next_drawing_) return;
  next_drawing_ = now + timing_.interval;
  // The last column stays free: a line that fills it makes some terminals
  // wrap, and a wrapped line could no longer be erased in place.
  const int columns = terminal_.Width() - 1;
  if (columns <= 0) return;
  Draw(StatusLine(counts, folder, static_cast<std::size_t>(columns),
                  terminal_.encoding(), activity_));
}

void Progress::Draw(const std::string& line) {
  const std::size_t line_columns = terminal_.encoding().Columns(line);
  std::string drawn = "\r" + line;
  if (terminal_.redraw() == Redraw::kEraseSequence) {
    drawn += kEraseToLineEnd;
  } else if (shown_columns_ > line_columns) {
    // Blanks cover the rest of the longer line drawn before.
    drawn.append(shown_columns_ - line_columns, ' ');
  }
  Put(drawn);
  shown_columns_ = line_columns;
}

void Progress::Erase() {
  if (shown_columns_ == 0) return;
  if (terminal_.redraw() == Redraw::kEraseSequence) {
    Put("\r" + std::string(kEraseToLineEnd));
  } else {
    Put("\r" + std::string(shown_columns_, ' ') + "\r");
  }
  shown_columns_ = 0;
}

void Progress::WriteSummary() {
  if (!walked_) return;
  Erase();
  // The last column stays free, as for the status line: a line that fills
  // it would wrap on some terminals and leave an empty line under it.
  const int columns = std::max(terminal_.Width() - 1, 0);
  Put(SummaryLine(*walked_, timing_.now() - started_,
                  static_cast<std::size_t>(columns), activity_) +
      "\r\n");
}

void Progress::Put(std::string_view bytes) {
  // The status line and the summary are a courtesy to whoever watches; a
  // standard error that fails cannot be told about anyway.
  static_cast<void>(errors_.Write(bytes));
  static_cast<void>(errors_.Flush());
}

TerminalStreams::TerminalStreams(std::unique_ptr<platform::Terminal> terminal,
                                 platform::OutputStream& output,
                                 platform::OutputStream& errors,
                                 ProgressTiming timing)
    : terminal_(std::move(terminal)),
      shown_output_(&output),
      shown_errors_(&errors) {
  if (!terminal_) {
    problems_.emplace(errors);
    return;
  }
  progress_.emplace(*terminal_, errors, std::move(timing));
  erasing_errors_.emplace(errors, *progress_);
  shown_errors_ = &*erasing_errors_;
  problems_.emplace(*shown_errors_, &terminal_->encoding());
  if (terminal_->ShowsStandardOutput()) {
    erasing_output_.emplace(output, *progress_);
    shown_output_ = &*erasing_output_;
  }
}

}  // namespace brackenwold::app
