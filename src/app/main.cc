#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/failure.h"
#include "app/progress.h"
#include "app/read_ahead_choice.h"
#include "app/run.h"
#include "platform/interruption.h"
#include "platform/preview_support.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "streams/holding_output_stream.h"

namespace {

using namespace brackenwold;

int RunWith(int argc, char** argv, platform::OutputStream& output,
            platform::OutputStream& errors) {
  platform::PlatformFiles files = platform::MakePlatformFiles();
  app::TerminalStreams streams(platform::OpenStandardErrorTerminal(), output,
                               errors, app::ProgressTiming::OfProgram());
  // Standard output as the run writes to it: whatever flushes every line,
  // as a run does before each rename, sees it as it is; a dry run's lines
  // go out a batch at a time. The batch lies before the terminal's
  // erasing, so that the status line is taken off only as they go out.
  ::brackenwold::streams::HoldingOutputStream report(streams.output());
  const text::LeadBytes lead_bytes = platform::NameLeadBytes();
  std::unique_ptr<platform::Interruptions> interruptions =
      platform::MakeProcessInterruptions();
  app::RunServices services{*files.file_system,
                            *files.preview_support,
                            report,
                            streams.errors(),
                            streams.problems(),
                            platform::MakeAutomation,
                            platform::ModuleFileName(),
                            lead_bytes,
                            streams.progress(),
                            app::ChooseReadAhead,
                            interruptions.get(),
                            platform::WorkingFolder(),
                            platform::CollationName()};
  return app::Run(app::RunArguments(platform::ReadCommandLine(argc, argv)),
                  services);
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitializeProcess();
  app::MemoryReserve reserve;
  if (!reserve.held()) return app::ReportOutOfMemoryWithoutMemory();
  std::unique_ptr<platform::OutputStream> output;
  std::unique_ptr<platform::OutputStream> errors;
  try {
    output = platform::MakeStandardOutput();
    errors = platform::MakeStandardError();
    return RunWith(argc, argv, *output, *errors);
  } catch (const std::bad_alloc&) {
    // Running out of memory before the run could take it over, while the
    // program sets itself up, ends it with the same report.
    reserve.Release();
    if (output == nullptr) output = platform::MakeStandardOutput();
    if (errors == nullptr) errors = platform::MakeStandardError();
    return app::ReportOutOfMemory(*output, *errors);
  }
}
