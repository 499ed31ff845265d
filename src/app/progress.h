#ifndef BRACKENWOLD_APP_PROGRESS_H_
#define BRACKENWOLD_APP_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/output_stream.h"
#include "platform/terminal.h"
#include "walk/problem_line.h"
#include "walk/walk_observer.h"

namespace brackenwold::app {

using Clock = std::chrono::steady_clock;

// What the run does, as its status line and summary name it. An undo
// counts in walk::WalkCounts the renames its journal asks to reverse as
// files, those it reversed as renamed, and its problems; it lists no
// folders.
enum class Activity { kRepair, kDryRun, kUndo };

// When the status line is drawn, and the clock it is drawn by.
struct ProgressTiming {
  // From the start of the run to the first drawing, so that a short run
  // shows nothing but its summary.
  Clock::duration delay;
  // The least time between two drawings.
  Clock::duration interval;
  std::function<Clock::time_point()> now;

  // Half a second before the first drawing, ten drawings a second at most,
  // on the steady clock.
  static ProgressTiming OfProgram();
};

// The status line a run shows on standard error's terminal while it walks,
// and the summary it ends with there. Everything else the run writes to that
// terminal has to go through an ErasingStream, so that no line of it shares
// a line with the status line.
class Progress final : public walk::WalkObserver {
 public:
  // `errors` is standard error as it is, without erasing.
  Progress(const platform::Terminal& terminal, platform::OutputStream& errors,
           ProgressTiming timing);

  // What the lines to come are about; a repair until told otherwise.
  void Describe(Activity activity) { activity_ = activity; }

  // `folder` is the folder being walked, or in an undo the path being
  // renamed back.
  void Progressed(const walk::WalkCounts& counts,
                  std::string_view folder) override;

  // Takes the status line off the terminal where one is shown, leaving the
  // cursor at the start of an empty line.
  void Erase();

  // Keeps what the walk did for the summary; a run that never walked has no
  // summary.
  void WalkEnded(const walk::WalkCounts& counts) { walked_ = counts; }

  // Erases the status line and writes the summary line, once a walk ended.
  void WriteSummary();

 private:
  void Draw(const std::string& line);
  void Put(std::string_view bytes);

  const platform::Terminal& terminal_;
  platform::OutputStream& errors_;
  ProgressTiming timing_;
  Clock::time_point started_;
  Clock::time_point next_drawing_;
  // The columns of the status line on the terminal; zero when none is shown.
  std::size_t shown_columns_ = 0;
  std::optional<walk::WalkCounts> walked_;
  Activity activity_ = Activity::kRepair;
};

// A standard stream that writes to the terminal of the status line: the
// status line is erased before any bytes of the stream go out. The run
// writes whole lines at a time, so a status line drawn between two writes
// never splits one.
class ErasingStream final : public platform::OutputStream {
 public:
  ErasingStream(platform::OutputStream& stream, Progress& progress)
      : stream_(stream), progress_(progress) {}

  platform::Status Write(std::string_view bytes) override {
    progress_.Erase();
    return stream_.Write(bytes);
  }

  platform::Status Flush() override { return stream_.Flush(); }

 private:
  platform::OutputStream& stream_;
  Progress& progress_;
};

// A run's standard streams as the run writes to them: with a status line on
// standard error where standard error is a terminal, erased before every
// write to that terminal, and problem lines escaped for it; the streams as
// they are otherwise.
class TerminalStreams {
 public:
  TerminalStreams(std::unique_ptr<platform::Terminal> terminal,
                  platform::OutputStream& output,
                  platform::OutputStream& errors, ProgressTiming timing);

  platform::OutputStream& output() { return *shown_output_; }
  platform::OutputStream& errors() { return *shown_errors_; }
  walk::ProblemLines& problems() { return *problems_; }
  // Null when standard error is not a terminal.
  Progress* progress() { return progress_ ? &*progress_ : nullptr; }

 private:
  std::unique_ptr<platform::Terminal> terminal_;
  std::optional<Progress> progress_;
  std::optional<ErasingStream> erasing_output_;
  std::optional<ErasingStream> erasing_errors_;
  platform::OutputStream* shown_output_;
  platform::OutputStream* shown_errors_;
  std::optional<walk::ProblemLines> problems_;
};

// The status line for `counts` while `folder` is walked (in an undo, the
// path renamed back), at most `columns` columns wide on a terminal that
// reads `encoding`: the folder, escaped for that terminal, loses its
// beginning first, then the line its end.
std::string StatusLine(const walk::WalkCounts& counts, std::string_view folder,
                       std::size_t columns,
                       const text::TerminalEncoding& encoding,
                       Activity activity = Activity::kRepair);

// The summary line of a run that took `elapsed`, without its line end, in
// at most `columns` columns: where the whole line does not fit, shorter
// wording, then fewer of its parts.
std::string SummaryLine(const walk::WalkCounts& counts, Clock::duration elapsed,
                        std::size_t columns,
                        Activity activity = Activity::kRepair);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_PROGRESS_H_
