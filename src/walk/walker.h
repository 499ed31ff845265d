#ifndef BRACKENWOLD_WALK_WALKER_H_
#define BRACKENWOLD_WALK_WALKER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "text/lead_bytes.h"
#include "walk/folder_identities.h"
#include "walk/problem_line.h"
#include "walk/read_ahead.h"
#include "walk/rename_journal.h"
#include "walk/rewrite.h"
#include "walk/walk_observer.h"

namespace brackenwold::walk {

struct WalkResult {
  // A failure here means a report line could not be written. The walk
  // stopped right there: the file of that line was not renamed and nothing
  // after it was visited.
  platform::Status output;
  // True when a rename failed or a directory could not be listed. Each such
  // problem has its own line on standard error.
  bool had_problems = false;
  // A failure here means a rename could not be recorded in the journal.
  // The walk stopped right there, before that rename.
  platform::Status journal;
  // What the walk did up to its end or to the report line that failed.
  WalkCounts counts;
  // True where the walk was asked to stop (see Walker::StopWhen) and did,
  // with entries left to visit.
  bool stopped = false;
};

// An entry the walk passes over as if it were not there, neither renamed,
// reported nor counted: the run's own journal, should it lie in the tree.
// It is told by its identity, and the walk reads that only for an entry by
// its name.
struct EntryLeftAlone {
  std::string name;
  platform::FileIdentity identity;
};

// The depth-first walk that repairs every qualifying file name below a root.
// Report lines go to `report` and each is handed to the operating system
// before its rename is attempted; problems go to `problems`, a line each.
// Paths are read by characters, `lead_bytes` telling where a double-byte
// character of the file system's names starts.
// An `observer`, where there is one, hears how far the walk has got.
// `read_ahead` says when and how far folders are opened ahead of the walk;
// the walk's order, lines and renames are the same whatever it says.
//
// The descent is kept on a stack of levels on the heap rather than on the
// call stack, so that the depth of a tree is bounded by memory alone.
class Walker {
 public:
  Walker(platform::FileSystem& file_system, platform::OutputStream& report,
         ProblemLines& problems, const text::LeadBytes& lead_bytes,
         WalkObserver* observer = nullptr,
         ReadAheadPolicy read_ahead = ReadAheadPolicy::WhenSlow());
  // Listings hold a test that calls back into the walker.
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Records every rename in `journal` from now on, before it is made and
  // after.
  void RecordRenamesIn(RenameJournal* journal) { journal_ = journal; }

  void LeaveAlone(EntryLeftAlone entry) { left_alone_ = std::move(entry); }

  // Asks `asked` before each entry, and stops the walk where it says so,
  // as a failed report line stops it: a rename begun has ended with its
  // records by then.
  void StopWhen(std::function<bool()> asked) { stop_asked_ = std::move(asked); }

  // Leaves the report lines from now on to the report stream's buffer
  // rather than handing each to the system before its rename: for a walk
  // over a file system that renames nothing, whose lines no rename has to
  // wait for. The lines held go out before every line on `problems`, so
  // that both streams captured together read as a run writes them; where
  // they cannot, the walk stops at its next report line, or says so at
  // its end, as for a line that failed.
  void HoldReportLines() { hold_report_lines_ = true; }

  // Walks the tree whose root prints as `RootDir` and is opened at
  // `location`, numbering from `NextDigit`.
  WalkResult ProcessPath(std::string_view RootDir, std::string_view location,
                         char NextDigit);

 private:
  // Why the walk ended before its last entry. Each reason ends it the same
  // way, and says in its own field of the result why.
  struct WalkStop {
    enum class Reason {
      // The walk was asked to stop (see StopWhen).
      kAsked,
      // A report line could not be written.
      kReportLine,
      // A rename could not be recorded in the journal.
      kJournal,
    };
    Reason reason;
    // What failed, for every reason but kAsked.
    platform::Status failure;
  };
  // What a step of the walk leaves: nothing where the walk goes on.
  using Stop = std::optional<WalkStop>;

  // Visits the entries of the levels until the descent is done or the
  // walk stops.
  Stop WalkLevels();
  // Lets go of the levels still open, and of the reading ahead below them.
  void EndWalk();
  // True where the entry `name` of `parent` is the one to leave alone.
  bool IsLeftAlone(platform::Directory& parent, std::string_view name);
  // True where the root at `location` is the entry to leave alone, which
  // is then not walked at all.
  bool IsRootLeftAlone(std::string_view location);
  // Whether the entry `name` of `parent` has the identity of the entry to
  // leave alone, which is set.
  bool HasLeftAlonesIdentity(platform::Directory& parent,
                             std::string_view name);
  // Visits the entry `index` of the deepest level's listing.
  Stop Visit(platform::Directory& parent, std::size_t index,
             const platform::ListedEntry& entry);
  // Visits the entry `name` of `parent`, listed as a plain file where
  // `listed_as_file`, else of a type the listing did not settle, which is
  // tested at once. A plain file's type is only examined again when it is
  // about to be renamed: should it have become a directory since the
  // listing, it is walked instead.
  Stop VisitFile(platform::Directory& parent, std::string_view name,
                 bool listed_as_file);
  // The directory test of the entry `name` of `parent`, about to be
  // renamed, listed as a plain file where `listed_as_file`; with a journal,
  // the same look reads the stamp it records.
  platform::EntryExamination ExamineBeforeRename(platform::Directory& parent,
                                                 std::string_view name,
                                                 bool listed_as_file);
  // `listed_index` is the entry's place in the deepest level's listing
  // where it was listed as a directory there.
  Stop EnterOrRewrite(platform::Directory& parent, std::string_view name,
                      std::optional<std::size_t> listed_index = std::nullopt);
  // Makes the opened directory the deepest level, unless it is already
  // being walked, listing it where `listing` is null. `below` holds the
  // folders below it that were opened ahead.
  void Enter(std::unique_ptr<platform::Directory> directory,
             std::unique_ptr<platform::Listing> listing = nullptr,
             FoldersAhead below = FoldersAhead());
  void Leave();
  // The length of the path of the level of the current descent that is
  // the directory `identity`, if one is.
  std::optional<std::size_t> AncestorPathLength(
      const platform::FileIdentity& identity) const;
  // Whether a listing may pass over the plain file `name` (see
  // platform::PassOverFile).
  bool PassesOver(std::string_view name) const;
  // Counts `entries` more entries visited, and tells the observer how far
  // the walk has got when its turn has come. The walk's path holds the
  // directory's path.
  void CountEntries(std::uint64_t entries);
  // What the walk's path is renamed to, where it qualifies.
  std::optional<Rewrite> RewriteOfPath() const;
  // Counts `name` in `parent` as a file and renames it as `rewrite` says,
  // where there is one. Where the folder could not be reached, `parent`
  // holds why, and the rename fails with it. `examined` is the stamp the
  // directory test read of the entry just before, where it read one (see
  // ExamineBeforeRename).
  Stop RewriteFile(platform::Result<platform::Directory*> parent,
                   std::string_view name, std::optional<Rewrite> rewrite,
                   const platform::EntryExamination* examined = nullptr);
  // Renames the entry `name` of `parent`, which was not entered as a
  // directory, writing `note` first where there is one.
  Stop RewriteEntry(platform::Directory& parent, std::string_view name,
                    const std::string& note);
  // Renames the root at `location`, which is not walked as a directory, in
  // the folder its path leads to as the walk opens folders (see
  // platform::FileSystem::RootNameStart). A root behind a link the walk
  // does not follow is not renamed.
  Stop RewriteRoot(std::string_view location, const std::string& note);
  platform::Status WriteReportLine(std::string_view new_path);
  // Records the rename of `name` in `folder` to `new_name`, the path
  // `new_path`, in the journal, where there is one, with the entry's stamp
  // as `examined` holds it, or else as read now.
  platform::Status RecordPlanned(platform::Result<platform::Directory*>& folder,
                                 std::string_view name,
                                 std::string_view new_name,
                                 std::string_view new_path,
                                 const platform::EntryExamination* examined);
  platform::Status RecordFinished(
      platform::Result<platform::Directory*>& folder, std::string_view new_name,
      const platform::Status& renamed);
  // A problem that makes the run end with the problem status.
  void ReportProblem(std::string_view text);
  // A line on standard error that leaves the exit status alone.
  void Note(std::string_view text);

  // Everything one walk holds, made when it begins and gone when it
  // returns, so that nothing of one walk is left for the next.
  struct WalkState {
    WalkState(platform::FileSystem& file_system, ReadAheadPolicy policy,
              const platform::PassOverFile& pass_over, std::string_view root,
              char next_digit)
        : path(root),
          read_ahead(file_system, policy, pass_over),
          next_digit(next_digit) {}

    // The path of the entry being processed, exactly as the report prints
    // it.
    std::string path;
    std::vector<WalkLevel> levels;
    // Every directory this walk entered, so that none is walked twice
    // however it is reached again: links that lead to one folder from many
    // places, or to a folder also reached as a real child, would otherwise
    // multiply the walk below it. The folders of the current descent are
    // among them.
    FolderIdentities entered;
    ReadAhead read_ahead;
    char next_digit;
    WalkCounts counts;
    std::uint32_t entries_before_call = WalkObserver::kEntriesPerCall;
  };

  platform::FileSystem& file_system_;
  platform::OutputStream& report_;
  ProblemLines& problems_;
  WalkObserver* observer_;
  const char separator_;
  const text::LeadBytes lead_bytes_;
  const ReadAheadPolicy read_ahead_policy_;
  // Where a file's name alone tells whether it is renamed, the files whose
  // names never change are only counted: their order changes nothing.
  const platform::PassOverFile pass_over_;
  RenameJournal* journal_ = nullptr;
  std::optional<EntryLeftAlone> left_alone_;
  std::function<bool()> stop_asked_;
  bool hold_report_lines_ = false;
  // Why the report lines held before a problem line could not go out, for
  // the walk's next report line or its end to stop on.
  platform::Status held_lines_failure_;
  // The report line being written, kept to reuse its room.
  std::string line_;
  // The rename being recorded, kept to reuse the room of its folders'
  // names; they view the walk's path, and are set anew for each rename.
  PlannedRename planned_;
  // Set while ProcessPath runs.
  std::unique_ptr<WalkState> walk_;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_WALKER_H_
