#ifndef BRACKENWOLD_APP_UNDO_H_
#define BRACKENWOLD_APP_UNDO_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/captured_output.h"
#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "text/lead_bytes.h"
#include "walk/problem_line.h"
#include "walk/walk_observer.h"

namespace brackenwold::app {

// One rename to reverse: NEW back to OLD, in a folder reached from the
// working directory.
struct UndoStep {
  // The folders opened one inside the other from the working directory to
  // reach the one the rename is made in, under the walk's rules for links;
  // none where the names are paths in the working directory itself.
  std::vector<std::string> folders;
  // The same folder as one whole path in the working directory (empty for
  // the working directory itself), for a system that resolves paths whole.
  std::string folder_path;
  std::string old_name;
  std::string new_name;
  // The two paths as the report prints them.
  std::string old_path;
  std::string new_path;
  // Where set, NEW is renamed back only while it is this very file: while
  // it has this identity and, where both the run and the undo read one,
  // this birth time; or while it has the size and change time it had under
  // NEW just after the run renamed it (see IsTheRenamedFile in undo.cc).
  std::optional<platform::FileIdentity> identity;
  std::optional<platform::FileTime> born;
  std::optional<platform::EntryStamp> renamed;
  // False where the run ended before it recorded whether it made the
  // rename, which only the identity can then prove.
  bool outcome_recorded = true;
  // Where not empty, the rename is left alone, and this says why.
  std::string left_alone;
  // The names of the folder the run's rename took for a while, where the
  // file may be found if the run was ended in the middle of it.
  std::vector<std::string> aside_names;
};

// What a journal asks the undo to do, in the order the run renamed.
struct UndoPlan {
  std::vector<UndoStep> steps;
  // Problem lines for what was refused in reading the journal.
  std::vector<std::string> problems;
  // Lines that say what was passed over and leave the exit status alone.
  std::vector<std::string> notes;
  // True where nothing in the journal may be reversed.
  bool refused_whole = false;
};

// Reads a journal of either kind, named `journal` in messages: the
// program's own, written with --journal (see app/journal_file.h), or a
// captured standard output (see app/captured_output.h). A NUL byte refuses
// either whole. Paths are read by characters as the repair reads them,
// `lead_bytes` telling where a double-byte character starts, so that
// folders are split only at a `separator` that is a character of its own.
// Where the run recorded its working folder and `working_folder`, the
// undo's, is another (or unknown), the run's relative paths are resolved
// against the run's folder, and printed so.
// A capture's readings are told apart by `entry_is_there` where its text
// reads more than one way.
UndoPlan PlanUndo(
    std::string_view text, std::string_view journal, char separator,
    const text::LeadBytes& lead_bytes, const EntryIsThere& entry_is_there,
    const std::optional<std::string>& working_folder = std::nullopt);

// Whether an entry is there under a path a capture names, its folders
// opened from the working directory as the undo opens them to reverse a
// rename: a folder that cannot be opened holds nothing.
EntryIsThere EntriesOfCapture(platform::FileSystem& file_system,
                              const text::LeadBytes& lead_bytes);

struct UndoResult {
  // A failure here means a line could not be written; nothing after it was
  // reversed.
  platform::Status output;
  bool had_problems = false;
  // The renames to reverse as files, those reversed now as renamed, and
  // the problems; no folders.
  walk::WalkCounts counts;
  // Renames that were found reversed already: the file the run renamed is
  // back under its old name.
  std::size_t reversed_already = 0;
};

// Reverses the renames of `steps`, last first. For each it opens the folder
// from the top, checks the file where an identity is known, writes
// "NEW => OLD" to `report` and then renames NEW back to OLD relative to the
// folder it opened, never replacing a file. Where NEW is not the file but
// OLD still is, the rename was reversed already, or, where the run did not
// record its outcome, never made: neither is a problem. A step left alone
// or a rename that fails gets a line on `problems` and the undo goes on.
// Where the run took aside names for the rename, the file found under one
// of them by its recorded identity is given its old name back, printed
// "ASIDE => OLD", or only loses that name where the old one holds it
// already; the run's own empty file under such a name is removed once the
// old name holds the file, and anything else there is left alone and named.
// Where not null, `observer` hears the counts so far before each rename,
// with the path renamed back.
UndoResult ReverseRenames(const std::vector<UndoStep>& steps,
                          platform::FileSystem& file_system,
                          platform::OutputStream& report,
                          walk::ProblemLines& problems,
                          walk::WalkObserver* observer = nullptr);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_UNDO_H_
