#include "app/run.h"

#include "app/failure.h"
#include "app/mail_dir_lookup.h"
#include "app/usage.h"
#include "platform/process.h"
#include "walk/walker.h"

namespace brackenwold::app {
namespace {

void RaiseIfWriteFailed(const platform::Status& written) {
  if (!written.ok()) Raise("EInOutError", InOutErrorMessage(written.error()));
}

void WriteUsage(platform::OutputStream& output) {
  RaiseIfWriteFailed(output.Write(kUsageText));
  RaiseIfWriteFailed(output.Flush());
}

// Removes one trailing separator: a drive or file system root keeps nothing,
// and a root that ends in two separators keeps one. The separator has to be
// a character of its own, not the second byte of a double-byte character,
// so the root is read character by character from its start.
std::string TrimmedRoot(std::string root, char separator,
                        const LeadByteTest& is_lead_byte) {
  std::size_t last_character = 0;
  for (std::size_t position = 0; position < root.size();) {
    last_character = position;
    const bool pair =
        is_lead_byte(static_cast<unsigned char>(root[position])) &&
        position + 1 < root.size();
    position += pair ? 2 : 1;
  }
  if (!root.empty() && last_character == root.size() - 1 &&
      root.back() == separator) {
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
  platform::FileSystem& file_system = services.file_system;
  const std::string RootDir =
      TrimmedRoot(written_root, file_system.separator(), services.is_lead_byte);
  walk::Walker walker(file_system, services.output, services.errors);
  const walk::WalkResult result = walker.ProcessPath(
      RootDir, file_system.RootLocation(written_root, RootDir), '0');
  RaiseIfWriteFailed(result.output);
  RaiseIfWriteFailed(services.output.Flush());
  return result.had_problems ? kExitProblems : kExitSuccess;
}

void WriteFailureReport(const Failure& failure, RunServices& services) {
  // What standard output holds goes out first, so that the report follows
  // the last line; a stream that failed once may well fail again.
  static_cast<void>(services.output.Flush());
  const std::string report =
      FormatFailureReport(failure, services.module_name,
                          platform::ReportedCodeAddress(failure.address));
  static_cast<void>(services.errors.Write(platform::ToConsoleCodePage(report)));
  static_cast<void>(services.errors.Write("\r\n"));
  static_cast<void>(services.errors.Flush());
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
