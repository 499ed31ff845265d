#include "app/command_line.h"
#include "app/progress.h"
#include "app/read_ahead_choice.h"
#include "app/run.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  using namespace brackenwold;
  platform::InitializeProcess();
  std::unique_ptr<platform::FileSystem> file_system =
      platform::MakeFileSystem();
  std::unique_ptr<platform::OutputStream> output =
      platform::MakeStandardOutput();
  std::unique_ptr<platform::OutputStream> errors =
      platform::MakeStandardError();
  app::TerminalStreams streams(platform::OpenStandardErrorTerminal(), *output,
                               *errors, app::ProgressTiming::OfProgram());
  const platform::LeadBytes lead_bytes = platform::NameLeadBytes();
  app::RunServices services{
      *file_system,       streams.output(),         streams.errors(),
      streams.problems(), platform::MakeAutomation, platform::ModuleFileName(),
      lead_bytes,         streams.progress(),       app::ChooseReadAhead};
  return app::Run(app::RunArguments(platform::ReadCommandLine(argc, argv)),
                  services);
}
