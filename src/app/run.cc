#include "app/run.h"

#include "app/failure.h"
#include "app/mail_dir_lookup.h"
#include "app/usage.h"
#include "platform/process.h"
#include "walk/walker.h"

namespace brackenwold::app {
namespace {

void RaiseIfWriteFailed(const std::optional<platform::WriteFailure>& failure) {
  if (failure) Raise("EInOutError", InOutErrorMessage(*failure));
}

void WriteUsage(platform::OutputStream& output) {
  RaiseIfWriteFailed(output.Write(kUsageText));
  RaiseIfWriteFailed(output.Flush());
}

// Removes one trailing separator: a drive or file system root keeps nothing,
// and a root that ends in two separators keeps one.
std::string TrimmedRoot(std::string root) {
  if (!root.empty() && root.back() == platform::kPathSeparator) {
    root.pop_back();
  }
  return root;
}

int RunWalk(const std::vector<std::string>& arguments, RunServices& services,
            std::unique_ptr<platform::Automation>& automation,
            std::unique_ptr<platform::AutomationObject>& MailApi) {
  if (arguments.size() >= 2 ||
      (arguments.size() == 1 && IsHelpRequest(arguments[0]))) {
    WriteUsage(services.output);
    return kExitSuccess;
  }
  std::string written_root;
  if (arguments.empty()) {
    automation = services.make_automation();
    written_root = LookupMailDir(*automation, &MailApi);
  } else {
    written_root = arguments[0];
  }
  const std::string RootDir = TrimmedRoot(written_root);
  walk::Walker walker(services.file_system, services.output, services.errors);
  const walk::WalkResult result = walker.ProcessPath(
      RootDir, platform::RootLocation(written_root, RootDir), '0');
  RaiseIfWriteFailed(result.output_failure);
  RaiseIfWriteFailed(services.output.Flush());
  return result.had_problems ? kExitProblems : kExitSuccess;
}

void WriteFailureReport(const Failure& failure, RunServices& services) {
  // What standard output holds goes out first, so that the report follows
  // the last line; a stream that failed once may well fail again.
  services.output.Flush();
  const std::string report =
      FormatFailureReport(failure, services.module_name,
                          platform::ReportedCodeAddress(failure.address));
  services.errors.Write(platform::ToConsoleCodePage(report));
  services.errors.Write("\r\n");
  services.errors.Flush();
}

}  // namespace

int Run(const std::vector<std::string>& arguments, RunServices& services) {
  // The automation object and its services outlive the walk, as the mail
  // server expects of a client that asked it for its directory.
  std::unique_ptr<platform::Automation> automation;
  std::unique_ptr<platform::AutomationObject> MailApi;
  try {
    return RunWalk(arguments, services, automation, MailApi);
  } catch (const Failure& failure) {
    WriteFailureReport(failure, services);
    return kExitFailure;
  }
}

}  // namespace brackenwold::app
