#include "app/command_line.h"
#include "app/run.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace brackenwold;
  platform::InitializeProcess();
  std::unique_ptr<platform::FileSystem> file_system =
      platform::MakeFileSystem();
  std::unique_ptr<platform::OutputStream> output =
      platform::MakeStandardOutput();
  std::unique_ptr<platform::OutputStream> errors =
      platform::MakeStandardError();
  app::RunServices services{*file_system,
                            *output,
                            *errors,
                            platform::MakeAutomation,
                            platform::ModuleFileName(),
                            platform::IsLeadByte};
  return app::Run(app::RunArguments(platform::ReadCommandLine(argc, argv),
                                    platform::IsLeadByte),
                  services);
}
