#include "app/run.h"

#include <new>
#include <optional>
#include <string_view>

#include "app/failure.h"
#include "app/invocation.h"
#include "app/journal_file.h"
#include "app/mail_dir_lookup.h"
#include "app/progress.h"
#include "app/undo.h"
#include "app/usage.h"
#include "platform/preview_file_system.h"
#include "platform/process.h"
#include "walk/walker.h"

namespace brackenwold::app {
namespace {

void RaiseIfWriteFailed(const platform::Status& written) {
  if (!written.ok()) Raise("EInOutError", InOutErrorMessage(written.error()));
}

void WriteText(platform::OutputStream& output, std::string_view text) {
  RaiseIfWriteFailed(output.Write(text));
  RaiseIfWriteFailed(output.Flush());
}

// Removes one trailing separator: a drive or file system root keeps nothing,
// and a root that ends in two separators keeps one. The separator has to be
// a character of its own, not the second byte of a double-byte character,
// so the root is read character by character from its start.
std::string TrimmedRoot(std::string root, char separator,
                        const platform::LeadBytes& lead_bytes) {
  std::size_t last_character = 0;
  for (std::size_t position = 0; position < root.size();
       position = lead_bytes.CharacterEnd(root, position)) {
    last_character = position;
  }
  if (!root.empty() && last_character == root.size() - 1 &&
      root.back() == separator) {
    root.pop_back();
  }
  return root;
}

// Opens the journal a run records its renames in, and writes its header;
// nothing where it cannot, with the problem said.
std::optional<platform::CreatedJournal> StartJournal(
    const std::string& path, const JournalRoot& root,
    platform::FileSystem& file_system, RunServices& services) {
  platform::Result<platform::CreatedJournal> created =
      file_system.CreateJournal(path);
  platform::Status begun = created.status();
  if (begun.ok()) begun = JournalWriter(*created.value().stream).Begin(root);
  if (begun.ok()) return std::move(created.value());
  services.problems.Write("cannot write the journal " + path + ": " +
                          begun.error().reason);
  return std::nullopt;
}

// Walks the tree below the root the invocation names, or the mail server
// reports, through `file_system`: the real one, or one that only pretends
// to rename. Where `journal` names a file, every rename is recorded there
// as well.
int RunWalk(const Invocation& invocation, platform::FileSystem& file_system,
            RunServices& services,
            std::unique_ptr<platform::Automation>& automation,
            std::unique_ptr<platform::AutomationObject>& MailApi) {
  std::string written_root;
  if (invocation.operand) {
    written_root = *invocation.operand;
  } else {
    automation = services.make_automation();
    written_root = LookupMailDir(*automation, &MailApi);
  }
  const std::string RootDir =
      TrimmedRoot(written_root, file_system.separator(), services.lead_bytes);
  const std::string location = file_system.RootLocation(written_root, RootDir);
  walk::Walker walker(file_system, services.output, services.problems,
                      services.lead_bytes, services.progress,
                      services.read_ahead(location));
  std::optional<platform::CreatedJournal> journal_file;
  std::optional<JournalWriter> journal;
  if (invocation.journal) {
    // Without its journal the run is not started: its renames could then
    // be undone from standard output alone.
    journal_file =
        StartJournal(*invocation.journal, {written_root, RootDir, location},
                     file_system, services);
    if (!journal_file) return kExitFailure;
    journal.emplace(*journal_file->stream);
    walker.RecordRenamesIn(&*journal);
    // A journal in the tree is no file of the store: the run goes on as it
    // would without it.
    if (journal_file->identity) {
      walker.LeaveAlone({journal_file->name, *journal_file->identity});
    }
  }
  const walk::WalkResult result = walker.ProcessPath(RootDir, location, '0');
  if (services.progress != nullptr) services.progress->WalkEnded(result.counts);
  RaiseIfWriteFailed(result.output);
  RaiseIfWriteFailed(services.output.Flush());
  if (!result.journal.ok()) {
    services.problems.Write("cannot write the journal " + *invocation.journal +
                            ": " + result.journal.error().reason +
                            "; the walk stopped before its next rename");
    return kExitFailure;
  }
  return result.had_problems ? kExitProblems : kExitSuccess;
}

// Reverses the renames of a journal of either kind, once every line has
// been read. A journal that was edited, or cannot be read, reverses
// nothing.
int RunUndo(const std::string& journal, RunServices& services) {
  platform::FileSystem& file_system = services.file_system;
  platform::Result<std::string> text = file_system.ReadFile(journal);
  if (!text.ok()) {
    services.problems.Write("cannot read the journal " + journal + ": " +
                            text.error().reason);
    return kExitProblems;
  }
  const UndoPlan plan = PlanUndo(text.value(), journal, file_system.separator(),
                                 services.lead_bytes);
  for (const std::string& note : plan.notes) {
    services.problems.Write(note);
  }
  for (const std::string& problem : plan.problems) {
    services.problems.Write(problem);
  }
  if (plan.refused_whole) return kExitProblems;
  if (services.progress != nullptr) {
    services.progress->Describe(Activity::kUndo);
  }
  UndoResult result = ReverseRenames(plan.steps, file_system, services.output,
                                     services.problems, services.progress);
  if (services.progress != nullptr) {
    result.counts.problems += plan.problems.size();
    services.progress->WalkEnded(result.counts);
  }
  RaiseIfWriteFailed(result.output);
  RaiseIfWriteFailed(services.output.Flush());
  const bool problems = result.had_problems || !plan.problems.empty();
  return problems ? kExitProblems : kExitSuccess;
}

int Dispatch(const std::vector<std::string>& arguments, RunServices& services,
             std::unique_ptr<platform::Automation>& automation,
             std::unique_ptr<platform::AutomationObject>& MailApi) {
  const Invocation invocation = ReadInvocation(arguments);
  switch (invocation.mode) {
    case Invocation::Mode::kUsage:
      WriteText(services.output, kUsageText);
      return kExitSuccess;
    case Invocation::Mode::kHelp:
      WriteText(services.output,
                std::string(kUsageText) + std::string(kOptionsText));
      return kExitSuccess;
    case Invocation::Mode::kVersion:
      WriteText(services.output, VersionText());
      return kExitSuccess;
    case Invocation::Mode::kRepair:
      return RunWalk(invocation, services.file_system, services, automation,
                     MailApi);
    case Invocation::Mode::kDryRun: {
      if (services.progress != nullptr) {
        services.progress->Describe(Activity::kDryRun);
      }
      platform::PreviewFileSystem preview(services.file_system);
      return RunWalk(invocation, preview, services, automation, MailApi);
    }
    case Invocation::Mode::kUndo:
      return RunUndo(*invocation.operand, services);
  }
  return kExitSuccess;
}

void WriteFailureReport(const Failure& failure, platform::OutputStream& output,
                        platform::OutputStream& errors,
                        std::string_view module_name) {
  // What standard output holds goes out first, so that the report follows
  // the last line; a stream that failed once may well fail again.
  static_cast<void>(output.Flush());
  const std::string report = FormatFailureReport(
      failure, module_name, platform::ReportedCodeAddress(failure.address));
  static_cast<void>(errors.Write(platform::ToStandardErrorCodePage(report)));
  static_cast<void>(errors.Write("\r\n"));
  static_cast<void>(errors.Flush());
}

}  // namespace

int Run(const std::vector<std::string>& arguments, RunServices& services) {
  // The automation object and its services outlive the walk, as the mail
  // server expects of a client that asked it for its directory.
  std::unique_ptr<platform::Automation> automation;
  std::unique_ptr<platform::AutomationObject> MailApi;
  MemoryReserve reserve;
  int status = kExitFailure;
  try {
    status = Dispatch(arguments, services, automation, MailApi);
  } catch (const Failure& failure) {
    WriteFailureReport(failure, services.output, services.errors,
                       services.module_name);
  } catch (const std::bad_alloc&) {
    // The walk let go of its levels on the way here; every report line
    // and journal record up to the last rename is out already.
    reserve.Release();
    WriteFailureReport(OutOfMemoryFailure(), services.output, services.errors,
                       services.module_name);
  }
  // The summary comes last, after the failure report too, and tells what
  // was done up to the end.
  if (services.progress != nullptr) services.progress->WriteSummary();
  return status;
}

int ReportOutOfMemory(platform::OutputStream& output,
                      platform::OutputStream& errors) {
  WriteFailureReport(OutOfMemoryFailure(), output, errors,
                     platform::ModuleFileName());
  return kExitFailure;
}

}  // namespace brackenwold::app
