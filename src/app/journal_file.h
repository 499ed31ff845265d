#ifndef BRACKENWOLD_APP_JOURNAL_FILE_H_
#define BRACKENWOLD_APP_JOURNAL_FILE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "walk/rename_journal.h"
#include "walk/walk_observer.h"

namespace brackenwold::app {

// The journal a run writes with --journal, made for its undo. Lines end in
// LF; every name and path is encoded so that any byte round-trips (see
// EncodeName), and fields are separated by one space:
//
//   brackenwold journal 2
//   program VERSION
//   root ROOT            the root as given, or as the mail server said
//   printed ROOT         the root as the report prints it
//   opened ROOT          the root as the walk opened it
//   cwd FOLDER           the working folder, an absolute path, or "-"
//   collation LOCALE     the locale whose collation ordered the names
//   rename N FOLDER OLD NEW IDENTITY BORN
//   aside N NAME
//   done N IDENTITY SIZE CHANGED
//   failed N REASON
//   end HOW [CAUSE...] STATUS FOLDERS FILES RENAMED PROBLEMS SECONDS
//
// Each rename is recorded before it is made, numbered from 1, and followed
// by its outcome. FOLDER is "." where the root itself was renamed (OLD and
// NEW are then paths in the working folder), else "/" and the folders below
// the root, each encoded, with "/" between them. IDENTITY is the file's
// before the rename, "DEVICE:INDEX:INDEX_HIGH" in decimal (device and inode
// on Linux, volume serial number and file index or id on Windows), or "-"
// where it could not be read. BORN is the file's birth time, "SECONDS.NANO"
// (seconds since 1970 and nine digits of nanoseconds), or "-" where its file
// system keeps none. The outcome of a rename made tells the file under its
// new name just after: IDENTITY as above, SIZE in bytes and its change
// time CHANGED in BORN's form, or "- - -" where nothing could be read and
// "- -" for SIZE and CHANGED where they could not.
//
// Where the file system cannot rename without replacing, the rename moves
// the file through hidden names of its own in FOLDER: each is recorded in
// an aside record before the rename takes it, between the rename and its
// outcome, so that the undo finds a file a killed run left there.
//
// The working folder is the one relative roots, and the paths of a root
// renamed itself, are resolved against; "-" where it could not be read or
// spelled. The end record comes last, once the rename under way has its
// outcome: HOW is "completed" (no CAUSE), "failure" (CAUSE the failure
// report's kind and message, two fields; "-" and the problem line where the
// journal itself failed) or "interrupted" (CAUSE the signal's or console
// event's name), STATUS the exit status, then the counts of the summary
// and the run's duration in seconds with three decimals. A run killed
// outright has no end record.
//
// Version 1, which earlier runs wrote, has no BORN, no working folder,
// collation or end record, and tells nothing after "done N"; it is read and
// undone by the identity alone.
constexpr std::string_view kJournalFormatLine = "brackenwold journal 2";
constexpr std::string_view kFirstJournalFormatLine = "brackenwold journal 1";

// Every byte from '!' to '~' stands for itself except '%' and '/'; every
// other byte, space, controls and bytes above 127 included, is written as
// '%' and two upper-case hexadecimal digits.
std::string EncodeName(std::string_view name);
// The bytes an encoded name stands for, or nothing where it is not one that
// EncodeName writes.
std::optional<std::string> DecodeName(std::string_view encoded);

// The roots a journal's header names.
struct JournalRoot {
  std::string given;
  std::string printed;
  std::string opened;
};

// Where the run ran: what its journal's header records besides the roots.
struct JournalSetting {
  // Absolute; none where it could not be read.
  std::optional<std::string> working_folder;
  std::string collation;
};

// How a run ended, as its journal's last record tells.
struct RunEnd {
  enum class How {
    kCompleted,
    kFailure,
    kInterrupted,
  };
  How how = How::kCompleted;
  // kFailure: the failure report's kind and message; kInterrupted: the
  // signal's name in `kind`.
  std::string kind;
  std::string message;
  std::uint32_t status = 0;
  walk::WalkCounts counts;
  std::chrono::milliseconds duration{0};

  bool operator==(const RunEnd&) const = default;
};

// Writes the journal of a run to `file`, each record handed to the
// operating system before the walk takes its next step. The one exception
// is the record of a rename done: sparing a write for every rename, it
// waits for the record after it (the next rename's, or the end) and goes
// out in the same write, or on WriteHeld. A run killed before then leaves
// the rename without its outcome, as one killed in the middle of it does,
// and the undo settles it by what it finds under either name.
class JournalWriter final : public walk::RenameJournal {
 public:
  explicit JournalWriter(platform::OutputStream& file) : file_(file) {}

  platform::Status Begin(const JournalRoot& root,
                         const JournalSetting& setting);
  platform::Status Planned(const walk::PlannedRename& rename) override;
  platform::Status Aside(std::string_view name) override;
  platform::Status Finished(
      const platform::Status& outcome,
      const std::optional<platform::EntryStamp>& renamed) override;
  // The last record.
  platform::Status End(const RunEnd& end);
  // Hands the record of the last rename done to the operating system now,
  // where it waits for the next record: before the run says anything of
  // how it ends.
  platform::Status WriteHeld();

 private:
  // Hands the records not yet written to the operating system, in one
  // write where the stream's buffer holds them.
  platform::Status WriteOut();

  platform::OutputStream& file_;
  std::uint64_t renames_ = 0;
  // The records not yet written: between calls, the record of the rename
  // done last until it goes out, or nothing. Its room is kept from one
  // record to the next.
  std::string unwritten_;
};

// A rename a journal records, with what is known of its outcome.
struct RecordedRename {
  enum class Outcome {
    // The run ended before it recorded the outcome.
    kUnknown,
    kDone,
    kFailed,
  };

  std::uint64_t number = 0;
  bool in_working_directory = false;
  std::vector<std::string> folders;
  std::string old_name;
  std::string new_name;
  std::optional<platform::FileIdentity> identity;
  std::optional<platform::FileTime> born;
  Outcome outcome = Outcome::kUnknown;
  // kDone: the file's identity, size and change time under its new name
  // just after; no birth time.
  std::optional<platform::EntryStamp> renamed;
  // kFailed: why.
  std::string failure;
  // The names of the folder the rename took for a while, in their order.
  std::vector<std::string> aside_names;
};

struct JournalFileReading {
  JournalRoot root;
  // Version 1 records none.
  JournalSetting setting;
  // None where the run wrote no end record: killed, or version 1.
  std::optional<RunEnd> end;
  bool first_version = false;
  std::vector<RecordedRename> renames;
  // Why nothing in the journal may be trusted, or empty. A run writes
  // nothing else than the records above, in their order; anything else
  // means the file was edited.
  std::string refusal;
  // Set where the last record lacks its line end: the run ended while
  // writing it, before the step it records.
  bool cut_off = false;
};

// The name of a journal made in a folder at `at`, in UTC, for the
// `attempt`th try (from 1): "brackenwold-YYYYMMDD-HHMMSS.journal", and
// "-2", "-3", ... before ".journal" where the names before were taken.
std::string DatedJournalName(std::chrono::system_clock::time_point at,
                             unsigned attempt);

// True where `text` starts as a journal of the program's own does.
bool IsJournalFile(std::string_view text);

JournalFileReading ReadJournalFile(std::string_view text);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_JOURNAL_FILE_H_
