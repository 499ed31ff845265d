#ifndef BRACKENWOLD_APP_RUN_H_
#define BRACKENWOLD_APP_RUN_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/invocation.h"
#include "app/read_ahead_choice.h"
#include "platform/automation.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/output_stream.h"
#include "platform/preview_support.h"
#include "text/lead_bytes.h"
#include "walk/problem_line.h"

namespace brackenwold::app {

class Progress;

// Exit statuses of a run.
constexpr int kExitSuccess = 0;
// A failure ended the run through the failure report.
constexpr int kExitFailure = 1;
// The walk completed, but a rename or a directory listing failed, or the
// run was refused before it started; each problem has its line on standard
// error.
constexpr int kExitProblems = 2;

// The platform services a run works through.
struct RunServices {
  platform::FileSystem& file_system;
  // What a dry run over `file_system` needs of the platform.
  platform::PreviewSupport& preview_support;
  platform::OutputStream& output;
  // Takes the failure report.
  platform::OutputStream& errors;
  // Takes the lines of problems and notes, which name files.
  walk::ProblemLines& problems;
  // Made only when the run asks the mail server for its directory.
  std::function<std::unique_ptr<platform::Automation>()> make_automation;
  std::string module_name;
  // The bytes that start a double-byte character in the encoding of names,
  // whose second byte may look like a separator or a letter.
  text::LeadBytes lead_bytes;
  // The status line and summary on standard error's terminal; null where
  // standard error is not a terminal.
  Progress* progress = nullptr;
  // How the walk opens folders ahead of itself.
  ReadAheadChoice read_ahead = [](std::string_view) {
    return walk::ReadAheadPolicy::WhenSlow();
  };
  // Caught while the walk runs, so that a request to stop ends the run
  // between two renames; none where nothing asks (a test).
  platform::Interruptions* interruptions = nullptr;
  // Where the run runs, as its journal records it.
  std::optional<std::string> working_folder = std::nullopt;
  std::string collation = "";
};

// One run with the given arguments (the program itself not among them).
// Returns the exit status.
int Run(const std::vector<Argument>& arguments, RunServices& services);

// Ends a run that ran out of memory before Run could take it over: writes
// the failure report to `errors`, after what `output` holds, and returns
// the failure status.
int ReportOutOfMemory(platform::OutputStream& output,
                      platform::OutputStream& errors);

// Ends a run that could not get any memory at all, not even its reserve,
// before anything was written: the failure report is made in place and
// written straight to standard error, since throwing, buffering or building
// a text would each take memory there is none of. Returns the failure
// status.
int ReportOutOfMemoryWithoutMemory();

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_RUN_H_
