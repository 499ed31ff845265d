#include "app/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "dry_run/preview_file_system.h"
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
                        const text::LeadBytes& lead_bytes) {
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

// What a run keeps of its walk until its end is recorded: after a failure
// report too, which leaves the walk behind.
struct WalkRecord {
  // The journal, where the run keeps one, and its path as messages name it.
  std::optional<platform::CreatedJournal> journal_file;
  std::optional<JournalWriter> journal;
  std::string journal_path;
  // Set once the journal failed, which stopped the walk.
  std::string journal_failure;
  walk::WalkCounts counts;
  // The request that stopped the walk.
  std::optional<platform::Interruption> interruption;
};

// Opens the journal a run records its renames in, and writes its header;
// false where it cannot, with the problem said.
bool StartJournal(const std::string& path, const JournalRoot& root,
                  platform::FileSystem& file_system, RunServices& services,
                  WalkRecord& record) {
  const auto now = std::chrono::system_clock::now();
  platform::Result<platform::CreatedJournal> created =
      file_system.CreateJournal(path, [now](unsigned attempt) {
        return DatedJournalName(now, attempt);
      });
  platform::Status begun = created.status();
  if (begun.ok()) {
    record.journal_file = std::move(created.value());
    record.journal_path = record.journal_file->path;
    record.journal.emplace(*record.journal_file->stream);
    begun = record.journal->Begin(
        root, {services.working_folder, services.collation});
  }
  if (begun.ok()) return true;
  services.problems.Write(
      "cannot write the journal " +
      (record.journal_path.empty() ? path : record.journal_path) + ": " +
      begun.error().reason);
  record.journal.reset();
  return false;
}

// Whether a walk's renames are made, or only predicted.
enum class Renames { kMade, kPredicted };

// Walks the tree below the root the invocation names, or the mail server
// reports, through `file_system`: the real one, or one that only pretends
// to rename. Where `journal` names a file, every rename is recorded there
// as well.
int RunWalk(const Invocation& invocation, platform::FileSystem& file_system,
            Renames renames, RunServices& services,
            std::unique_ptr<platform::Automation>& automation,
            std::unique_ptr<platform::AutomationObject>& MailApi,
            WalkRecord& record) {
  std::string written_root;
  if (invocation.operand) {
    written_root = invocation.operand->text;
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
  // No line of a dry run has a rename to go out before, so they wait in
  // standard output's buffer; whatever ends the run flushes it.
  if (renames == Renames::kPredicted) walker.HoldReportLines();
  if (invocation.journal) {
    // Without its journal the run is not started: its renames could then
    // be undone from standard output alone.
    if (!StartJournal(invocation.journal->text,
                      {written_root, RootDir, location}, file_system, services,
                      record)) {
      return kExitFailure;
    }
    walker.RecordRenamesIn(&*record.journal);
    // A journal in the tree is no file of the store: the run goes on as it
    // would without it.
    if (record.journal_file->identity) {
      walker.LeaveAlone(
          {record.journal_file->name, *record.journal_file->identity});
    }
  }
  if (platform::Interruptions* interruptions = services.interruptions) {
    interruptions->Catch();
    walker.StopWhen(
        [interruptions] { return interruptions->Caught().has_value(); });
  }
  const walk::WalkResult result = walker.ProcessPath(RootDir, location, '0');
  // The outcome of the last rename goes out before anything of the run's
  // end is said; where it cannot, the journal failed at its last step.
  platform::Status journaled = result.journal;
  if (journaled.ok() && record.journal) journaled = record.journal->WriteHeld();
  record.counts = result.counts;
  if (services.progress != nullptr) services.progress->WalkEnded(result.counts);
  RaiseIfWriteFailed(result.output);
  RaiseIfWriteFailed(services.output.Flush());
  if (!journaled.ok()) {
    record.journal_failure = "cannot write the journal " + record.journal_path +
                             ": " + journaled.error().reason +
                             "; the walk stopped before its next rename";
    services.problems.Write(record.journal_failure);
    return kExitFailure;
  }
  if (result.stopped) {
    record.interruption = services.interruptions->Caught();
    return static_cast<int>(record.interruption->exit_status);
  }
  return result.had_problems ? kExitProblems : kExitSuccess;
}

// Says that the journal could not be written, unless it has said so
// already.
void NoteJournalFailure(WalkRecord& record, const platform::Status& written,
                        RunServices& services) {
  if (written.ok() || !record.journal_failure.empty()) return;
  record.journal_failure = "cannot write the journal " + record.journal_path +
                           ": " + written.error().reason;
  services.problems.Write(record.journal_failure);
}

// The last record of the journal: how the run ended, after what it did.
void RecordEnd(WalkRecord& record, int status, const Failure* failure,
               std::chrono::steady_clock::duration elapsed,
               RunServices& services) {
  RunEnd end;
  if (failure != nullptr) {
    end.how = RunEnd::How::kFailure;
    end.kind = failure->kind;
    end.message = failure->message;
  } else if (!record.journal_failure.empty()) {
    end.how = RunEnd::How::kFailure;
    end.kind = "-";
    end.message = record.journal_failure;
  } else if (record.interruption) {
    end.how = RunEnd::How::kInterrupted;
    end.kind = record.interruption->name;
  }
  end.status = static_cast<std::uint32_t>(status);
  end.counts = record.counts;
  end.duration = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  NoteJournalFailure(record, record.journal->End(end), services);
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
  const UndoPlan plan = PlanUndo(
      text.value(), journal, file_system.separator(), services.lead_bytes,
      EntriesOfCapture(file_system, services.lead_bytes),
      services.working_folder);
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
  // Once said for them all: a second undo finds every file back already.
  if (result.reversed_already != 0) {
    services.problems.Write(
        result.counts.renamed == 0 && !result.had_problems
            ? journal + ": every rename it records is reversed already"
            : journal + ": " + std::to_string(result.reversed_already) +
                  " of the renames it records were reversed already");
  }
  const bool problems = result.had_problems || !plan.problems.empty();
  return problems ? kExitProblems : kExitSuccess;
}

// Says so of each file the invocation names that cannot be spelled exactly
// in the encoding of names: the run would act on another file, such as the
// one a look-alike names. True where there was one; the run is then not
// started at all.
bool RefusedUnspelled(const Invocation& invocation,
                      walk::ProblemLines& problems) {
  bool refused = false;
  const auto refuse = [&](const std::optional<Argument>& operand,
                          std::string_view what) {
    if (!operand || operand->exact) return;
    problems.Write("cannot take the " + std::string(what) + " " +
                   operand->text +
                   ": it cannot be spelled exactly in the system code page");
    refused = true;
  };
  refuse(invocation.journal, "journal");
  refuse(invocation.operand,
         invocation.mode == Invocation::Mode::kUndo ? "journal" : "root");
  return refused;
}

int Dispatch(const std::vector<Argument>& arguments, RunServices& services,
             std::unique_ptr<platform::Automation>& automation,
             std::unique_ptr<platform::AutomationObject>& MailApi,
             WalkRecord& record) {
  const Invocation invocation = ReadInvocation(arguments);
  if (RefusedUnspelled(invocation, services.problems)) return kExitProblems;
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
      return RunWalk(invocation, services.file_system, Renames::kMade, services,
                     automation, MailApi, record);
    case Invocation::Mode::kDryRun: {
      if (services.progress != nullptr) {
        services.progress->Describe(Activity::kDryRun);
      }
      dry_run::PreviewFileSystem preview(services.file_system,
                                         services.preview_support);
      return RunWalk(invocation, preview, Renames::kPredicted, services,
                     automation, MailApi, record);
    }
    case Invocation::Mode::kUndo:
      return RunUndo(invocation.operand->text, services);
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

int Run(const std::vector<Argument>& arguments, RunServices& services) {
  // The automation object and its services outlive the walk, as the mail
  // server expects of a client that asked it for its directory.
  std::unique_ptr<platform::Automation> automation;
  std::unique_ptr<platform::AutomationObject> MailApi;
  MemoryReserve reserve;
  const auto started = std::chrono::steady_clock::now();
  WalkRecord record;
  std::optional<Failure> failed;
  int status = kExitFailure;
  try {
    status = Dispatch(arguments, services, automation, MailApi, record);
  } catch (const Failure& failure) {
    WriteFailureReport(failure, services.output, services.errors,
                       services.module_name);
    failed = failure;
  } catch (const std::bad_alloc&) {
    // The walk let go of its levels on the way here; every report line
    // and journal record up to the last rename is out already.
    reserve.Release();
    // The outcome of the last rename goes out before the report.
    if (record.journal) {
      NoteJournalFailure(record, record.journal->WriteHeld(), services);
    }
    failed = OutOfMemoryFailure();
    WriteFailureReport(*failed, services.output, services.errors,
                       services.module_name);
  }
  // The summary comes last, after the failure report too, and tells what
  // was done up to the end.
  if (services.progress != nullptr) services.progress->WriteSummary();
  if (record.journal) {
    RecordEnd(record, status, failed ? &*failed : nullptr,
              std::chrono::steady_clock::now() - started, services);
  }
  // A run stopped by a request ends as the request ends a program, once
  // everything is said; a failure on the way ends it with the failure's
  // status instead.
  if (record.interruption && !failed) {
    services.interruptions->EndAs(*record.interruption);
  }
  return status;
}

int ReportOutOfMemory(platform::OutputStream& output,
                      platform::OutputStream& errors) {
  WriteFailureReport(OutOfMemoryFailure(), output, errors,
                     platform::ModuleFileName());
  return kExitFailure;
}

int ReportOutOfMemoryWithoutMemory() {
  // The failure's texts and the program's name are short enough to be held
  // inside their strings, with nothing allocated.
  const Failure failure = OutOfMemoryFailure();
  const std::string module = platform::ModuleFileName();
  char report[192];
  const int length = std::snprintf(
      report, sizeof(report),
      "Exception %s in module %s at %08X.\r\n%s.\r\n\r\n", failure.kind.c_str(),
      module.c_str(), platform::ReportedCodeAddress(failure.address),
      failure.message.c_str());
  if (length > 0) {
    platform::WriteToStandardErrorUnbuffered(std::string_view(
        report,
        std::min(static_cast<std::size_t>(length), sizeof(report) - 1)));
  }
  return kExitFailure;
}

}  // namespace brackenwold::app
