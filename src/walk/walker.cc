#include "walk/walker.h"

#include <new>
#include <optional>
#include <utility>

#include "walk/problem_line.h"
#include "walk/report_line.h"
#include "walk/rewrite.h"

namespace brackenwold::walk {

using platform::Directory;
using platform::ErrorKind;
using platform::ListedType;
using platform::Status;

namespace {

// Why an entry listed as unreachable is left alone.
constexpr char kUnreachableName[] =
    "its name cannot be spelled exactly in the system code page";
// Why a file whose folder's name ends in half a double-byte character is
// left alone.
constexpr char kHalfCharacterFolder[] =
    "the name of its folder ends in the first byte of a double-byte "
    "character, which takes the separator after it";
// Why a root that is the run's own journal is not walked.
constexpr char kRootIsOwnJournal[] = "it is this run's own journal";

// Records each name a rename takes for a while, and keeps the failure to
// record one, which ends the rename before that name is taken and, handed
// on, stops the walk.
class AsideRecorder final : public platform::AsideNames {
 public:
  explicit AsideRecorder(RenameJournal& journal) : journal_(journal) {}

  Status Taking(std::string_view name) override {
    failure_ = journal_.Aside(name);
    return failure_;
  }

  const Status& failure() const { return failure_; }

 private:
  RenameJournal& journal_;
  Status failure_;
};

}  // namespace

Walker::Walker(platform::FileSystem& file_system,
               platform::OutputStream& report, ProblemLines& problems,
               const text::LeadBytes& lead_bytes, WalkObserver* observer,
               ReadAheadPolicy read_ahead)
    : file_system_(file_system),
      report_(report),
      problems_(problems),
      observer_(observer),
      separator_(file_system.separator()),
      lead_bytes_(lead_bytes),
      read_ahead_policy_(read_ahead),
      pass_over_(lead_bytes.none()
                     ? platform::PassOverFile([this](std::string_view name) {
                         return PassesOver(name);
                       })
                     : platform::PassOverFile()) {}

WalkResult Walker::ProcessPath(std::string_view RootDir,
                               std::string_view location, char NextDigit) {
  walk_ = std::make_unique<WalkState>(file_system_, read_ahead_policy_,
                                      pass_over_, RootDir, NextDigit);
  held_lines_failure_ = Status();
  WalkResult result;
  Stop stop;
  try {
    if (IsRootLeftAlone(location)) {
      ReportProblem("cannot walk " + walk_->path + ": " + kRootIsOwnJournal);
    } else {
      stop = EnterOrRewrite(file_system_.WorkingDirectory(), location);
      if (!stop) stop = WalkLevels();
    }
  } catch (const std::bad_alloc&) {
    // The shortage ends the run, once no job ahead is left running on the
    // levels. What the walk only remembers goes first, so that stopping
    // the jobs finds the little memory it needs.
    walk_->entered.Clear();
    EndWalk();
    walk_.reset();
    throw;
  }
  EndWalk();
  if (!stop && !held_lines_failure_.ok()) {
    stop = WalkStop{WalkStop::Reason::kReportLine, held_lines_failure_};
  }
  if (stop) {
    switch (stop->reason) {
      case WalkStop::Reason::kAsked:
        result.stopped = true;
        break;
      case WalkStop::Reason::kReportLine:
        result.output = stop->failure;
        break;
      case WalkStop::Reason::kJournal:
        result.journal = stop->failure;
        break;
    }
  }
  result.had_problems = walk_->counts.problems != 0;
  result.counts = walk_->counts;
  walk_.reset();
  return result;
}

Walker::Stop Walker::WalkLevels() {
  while (!walk_->levels.empty()) {
    WalkLevel& level = walk_->levels.back();
    if (level.next_entry == level.listing->size()) {
      Leave();
      continue;
    }
    if (stop_asked_ && stop_asked_()) {
      return WalkStop{WalkStop::Reason::kAsked, Status()};
    }
    const std::size_t index = level.next_entry++;
    const platform::ListedEntry entry = level.listing->entry(index);
    if (IsLeftAlone(*level.directory, entry.name)) continue;
    walk_->path.resize(level.path_length);
    CountEntries(1);
    walk_->path += separator_;
    walk_->path += entry.name;
    // Visiting may push a level, which moves `level`; the directory and
    // the entry's name live on the heap and stay where they are.
    if (Stop stop = Visit(*level.directory, index, entry)) return stop;
  }
  return std::nullopt;
}

void Walker::EndWalk() {
  // A walk that stopped abandons the levels still open.
  walk_->read_ahead.Finish(walk_->levels);
  walk_->levels.clear();
}

bool Walker::IsLeftAlone(Directory& parent, std::string_view name) {
  return left_alone_ && name == left_alone_->name &&
         HasLeftAlonesIdentity(parent, name);
}

bool Walker::PassesOver(std::string_view name) const {
  // The entry left alone is not counted, so it is listed for the walk to
  // tell it by its identity.
  return NameNeverChanges(name) && !(left_alone_ && name == left_alone_->name);
}

bool Walker::IsRootLeftAlone(std::string_view location) {
  // The root is named by a path, not by the journal's name in its folder:
  // only its identity tells.
  return left_alone_ &&
         HasLeftAlonesIdentity(file_system_.WorkingDirectory(), location);
}

bool Walker::HasLeftAlonesIdentity(Directory& parent, std::string_view name) {
  platform::Result<platform::FileIdentity> identity =
      parent.EntryIdentity(name);
  return identity.ok() && identity.value() == left_alone_->identity;
}

Walker::Stop Walker::Visit(Directory& parent, std::size_t index,
                           const platform::ListedEntry& entry) {
  const std::string_view name = entry.name;
  switch (entry.type) {
    case ListedType::kDirectory:
      return EnterOrRewrite(parent, name, index);
    case ListedType::kUnsettled:
      return VisitFile(parent, name, /*listed_as_file=*/false);
    case ListedType::kFile:
      return VisitFile(parent, name, /*listed_as_file=*/true);
    case ListedType::kUnreachableDirectory:
      ReportProblem("cannot list " + walk_->path + ": " + kUnreachableName);
      return std::nullopt;
    case ListedType::kUnreachableFile:
      ReportProblem("cannot rename " + walk_->path + ": " + kUnreachableName);
      return std::nullopt;
  }
  return std::nullopt;
}

Walker::Stop Walker::VisitFile(Directory& parent, std::string_view name,
                               bool listed_as_file) {
  std::optional<Rewrite> rewrite = RewriteOfPath();
  if (!rewrite) {
    if (!listed_as_file && parent.IsDirectory(name)) {
      return EnterOrRewrite(parent, name);
    }
    return RewriteFile(&parent, name, std::nullopt);
  }
  const platform::EntryExamination examined =
      ExamineBeforeRename(parent, name, listed_as_file);
  if (examined.is_directory) return EnterOrRewrite(parent, name);
  return RewriteFile(&parent, name, std::move(rewrite), &examined);
}

platform::EntryExamination Walker::ExamineBeforeRename(Directory& parent,
                                                       std::string_view name,
                                                       bool listed_as_file) {
  if (journal_ != nullptr) return parent.Examine(name);
  return {
      parent.IsDirectoryToRename(
          name, listed_as_file ? ListedType::kFile : ListedType::kUnsettled),
      std::nullopt};
}

Walker::Stop Walker::EnterOrRewrite(Directory& parent, std::string_view name,
                                    std::optional<std::size_t> listed_index) {
  if (listed_index) {
    if (std::optional<FolderTaken> taken =
            walk_->read_ahead.Take(walk_->levels, *listed_index)) {
      Enter(std::move(taken->directory), std::move(taken->listing),
            std::move(taken->below));
      return std::nullopt;
    }
  }
  platform::Result<std::unique_ptr<Directory>> opened =
      walk_->read_ahead.OpenForWalk(parent, name);
  if (opened.ok()) {
    Enter(std::move(opened.value()));
    return std::nullopt;
  }
  const ErrorKind kind = opened.error().kind;
  if (kind == ErrorKind::kNotFound || kind == ErrorKind::kPathNotFound) {
    // Below the root an entry that vanished since its listing is left to
    // its rename, which fails and tells where it would have changed. A
    // root that names nothing and no rename would end the run without a
    // word, as if the store had been repaired: a mistyped root is said.
    // An empty root names nothing at all (a mail server without a mail
    // directory), and walks nothing as it always has. No level is open
    // only while the root is.
    if (walk_->levels.empty() && !walk_->path.empty() && !RewriteOfPath()) {
      ReportProblem("cannot find " + walk_->path + ": " +
                    opened.error().reason);
      return std::nullopt;
    }
    return RewriteEntry(parent, name, "");
  }
  if (kind == ErrorKind::kNotDirectory) return RewriteEntry(parent, name, "");
  if (opened.error().kind == ErrorKind::kUntrustedLink) {
    // Such a link is an entry like a file: it may be renamed itself, and
    // what it leads to is never touched.
    return RewriteEntry(
        parent, name,
        "not following " + walk_->path + ": " + opened.error().reason);
  }
  ReportProblem("cannot list " + walk_->path + ": " + opened.error().reason);
  return std::nullopt;
}

void Walker::Enter(std::unique_ptr<Directory> directory,
                   std::unique_ptr<platform::Listing> listing,
                   FoldersAhead below) {
  // The folders opened ahead below a directory the walk does not enter
  // are let go before it is.
  struct AbandonBelow {
    ReadAhead& read_ahead;
    FoldersAhead& below;
    ~AbandonBelow() { read_ahead.Abandon(below); }
  } abandon_below{walk_->read_ahead, below};
  const std::optional<platform::FileIdentity> identity = directory->identity();
  // One lookup a folder: a folder is entered the first time it is reached,
  // and only one reached again is told apart as an ancestor or not.
  if (identity && !walk_->entered.Insert(*identity)) {
    if (const std::optional<std::size_t> ancestor =
            AncestorPathLength(*identity)) {
      // A link back to a directory that is still being walked would repeat
      // the walk below it until the paths grow too long, renaming files
      // under ever longer aliases; it is noted and not entered.
      Note("not entering " + walk_->path + ": it is the same directory as " +
           walk_->path.substr(0, *ancestor));
      return;
    }
    // However it is reached again, as a real child or through a link, a
    // second walk would retry the renames that failed the first time.
    Note("not entering " + walk_->path +
         (directory->reached_through_link()
              ? ": the directory it leads to was walked already"
              : ": the same directory was walked already"));
    return;
  }
  if (listing == nullptr) {
    platform::Result<std::unique_ptr<platform::Listing>> listed =
        walk_->read_ahead.ListForWalk(*directory);
    if (!listed.ok()) {
      // Not walked: reached again another way, it is tried again.
      if (identity) walk_->entered.Erase(*identity);
      ReportProblem("cannot list " + walk_->path + ": " +
                    listed.error().reason);
      return;
    }
    listing = std::move(listed.value());
  }
  ++walk_->counts.folders;
  walk_->counts.files += listing->files_passed_over();
  CountEntries(listing->files_passed_over());
  // Made in its place: a level moved there would move, and destroy, its
  // parts once more for every folder.
  WalkLevel& level = walk_->levels.emplace_back();
  level.directory = std::move(directory);
  level.listing = std::move(listing);
  level.path_length = walk_->path.size();
  level.ahead.swap(below);
  walk_->read_ahead.Entered(walk_->levels);
}

std::optional<std::size_t> Walker::AncestorPathLength(
    const platform::FileIdentity& identity) const {
  // Only a folder reached a second time is looked for, so the levels are
  // searched rather than indexed for every folder entered.
  for (const WalkLevel& level : walk_->levels) {
    if (level.directory->identity() == identity) return level.path_length;
  }
  return std::nullopt;
}

void Walker::Leave() {
  walk_->read_ahead.Abandon(walk_->levels.back().ahead);
  walk_->levels.pop_back();
}

void Walker::CountEntries(std::uint64_t entries) {
  if (entries < walk_->entries_before_call) {
    walk_->entries_before_call -= static_cast<std::uint32_t>(entries);
    return;
  }
  walk_->entries_before_call = WalkObserver::kEntriesPerCall;
  if (observer_ != nullptr) observer_->Progressed(walk_->counts, walk_->path);
}

std::optional<Rewrite> Walker::RewriteOfPath() const {
  return RewritePath(walk_->path, walk_->next_digit, separator_, lead_bytes_);
}

Walker::Stop Walker::RewriteFile(platform::Result<Directory*> parent,
                                 std::string_view name,
                                 std::optional<Rewrite> rewrite,
                                 const platform::EntryExamination* examined) {
  ++walk_->counts.files;
  if (!rewrite) return std::nullopt;
  // The entry's name is the path past its folder's. A root renamed by its
  // whole path in the working directory has that path as its name. Read
  // by characters, the path's last component can only start before the
  // name where the folder's name ends in a lead byte, whose character then
  // swallows the separator: the rename would change bytes of the folder,
  // and the report line would say so, so neither is done.
  const std::size_t name_start = walk_->path.size() - name.size();
  if (rewrite->name_start < name_start) {
    ReportProblem("cannot rename " + walk_->path + ": " + kHalfCharacterFolder);
    return std::nullopt;
  }
  walk_->next_digit = rewrite->next_digit;
  const std::string_view new_name =
      std::string_view(rewrite->new_path).substr(name_start);
  if (Status recorded =
          RecordPlanned(parent, name, new_name, rewrite->new_path, examined);
      !recorded.ok()) {
    return WalkStop{WalkStop::Reason::kJournal, std::move(recorded)};
  }
  if (Status written = WriteReportLine(rewrite->new_path); !written.ok()) {
    return WalkStop{WalkStop::Reason::kReportLine, std::move(written)};
  }
  Status renamed = parent.status();
  if (parent.ok()) {
    Status aside_unrecorded;
    if (journal_ != nullptr) {
      AsideRecorder aside(*journal_);
      renamed = parent.value()->RenameTellingAside(name, new_name, aside);
      aside_unrecorded = aside.failure();
    } else {
      renamed = parent.value()->Rename(name, new_name);
    }
    walk_->read_ahead.Changed(*parent.value());
    if (!aside_unrecorded.ok()) {
      return WalkStop{WalkStop::Reason::kJournal, std::move(aside_unrecorded)};
    }
  }
  if (Status recorded = RecordFinished(parent, new_name, renamed);
      !recorded.ok()) {
    return WalkStop{WalkStop::Reason::kJournal, std::move(recorded)};
  }
  if (!renamed.ok()) {
    ReportProblem("cannot rename " + walk_->path + " to " + rewrite->new_path +
                  ": " + renamed.error().reason);
  } else {
    ++walk_->counts.renamed;
  }
  return std::nullopt;
}

Walker::Stop Walker::RewriteEntry(Directory& parent, std::string_view name,
                                  const std::string& note) {
  if (walk_->levels.empty()) return RewriteRoot(name, note);
  if (!note.empty()) Note(note);
  return RewriteFile(&parent, name, RewriteOfPath());
}

Walker::Stop Walker::RewriteRoot(std::string_view location,
                                 const std::string& note) {
  Directory& working_directory = file_system_.WorkingDirectory();
  const std::size_t name_start = file_system_.RootNameStart(location);
  std::optional<Rewrite> rewrite = RewriteOfPath();
  // A root whose name stays as it is is not renamed, so its folder is not
  // opened either.
  if (name_start == 0 || !rewrite) {
    if (!note.empty()) Note(note);
    return RewriteFile(&working_directory, location, std::move(rewrite));
  }
  platform::Result<std::unique_ptr<Directory>> opened =
      working_directory.OpenDirectory(location.substr(0, name_start));
  if (!opened.ok() && opened.error().kind == ErrorKind::kUntrustedLink) {
    // The root lies behind a link the walk does not follow: renamed, it
    // would be renamed where that link leads.
    ++walk_->counts.files;
    ReportProblem("cannot rename " + walk_->path + " to " + rewrite->new_path +
                  ": its folder cannot be opened: " + opened.error().reason);
    return std::nullopt;
  }
  if (!note.empty()) Note(note);
  // A folder that is not there, or is no folder, leaves the root to a
  // rename that fails as the system's would, its line written first.
  platform::Result<Directory*> folder =
      opened.ok() ? platform::Result<Directory*>(opened.value().get())
                  : platform::Result<Directory*>(opened.error());
  return RewriteFile(folder, location.substr(name_start), std::move(rewrite));
}

Status Walker::WriteReportLine(std::string_view new_path) {
  if (!held_lines_failure_.ok()) return held_lines_failure_;
  FormatReportLine(walk_->path, new_path, &line_);
  if (Status written = report_.Write(line_); !written.ok()) return written;
  if (hold_report_lines_) return Status();
  return report_.Flush();
}

Status Walker::RecordPlanned(platform::Result<Directory*>& folder,
                             std::string_view name, std::string_view new_name,
                             std::string_view new_path,
                             const platform::EntryExamination* examined) {
  if (journal_ == nullptr) return Status();
  PlannedRename& planned = planned_;
  planned.folders.clear();
  planned.in_working_directory = walk_->levels.empty();
  // Each level's path is its parent's, a separator and its name.
  for (std::size_t level = 1; level < walk_->levels.size(); ++level) {
    const std::size_t start = walk_->levels[level - 1].path_length + 1;
    planned.folders.push_back(
        std::string_view(walk_->path)
            .substr(start, walk_->levels[level].path_length - start));
  }
  // The root is recorded by its whole path, whatever folder it was renamed
  // in.
  planned.old_name =
      walk_->levels.empty() ? std::string_view(walk_->path) : name;
  planned.new_name = walk_->levels.empty() ? new_path : new_name;
  // The stamp the directory test read is of the entry the rename moves:
  // nothing but the journal's record and the report line come between.
  std::optional<platform::EntryStamp> stamp;
  if (examined != nullptr) {
    stamp = examined->stamp;
  } else if (folder.ok()) {
    if (platform::Result<platform::EntryStamp> read =
            folder.value()->StampOf(name);
        read.ok()) {
      stamp = read.value();
    }
  }
  planned.identity = stamp ? std::optional(stamp->identity) : std::nullopt;
  planned.born = stamp ? stamp->born : std::nullopt;
  return journal_->Planned(planned);
}

Status Walker::RecordFinished(platform::Result<Directory*>& folder,
                              std::string_view new_name,
                              const Status& renamed) {
  if (journal_ == nullptr) return Status();
  std::optional<platform::EntryStamp> stamp;
  // A rename that succeeded was made in a folder that was opened.
  if (renamed.ok() && folder.ok()) {
    if (platform::Result<platform::EntryStamp> read =
            folder.value()->StampOf(new_name);
        read.ok()) {
      stamp = read.value();
    }
  }
  return journal_->Finished(renamed, stamp);
}

void Walker::ReportProblem(std::string_view text) {
  ++walk_->counts.problems;
  Note(text);
}

void Walker::Note(std::string_view text) {
  if (hold_report_lines_ && held_lines_failure_.ok()) {
    held_lines_failure_ = report_.Flush();
  }
  problems_.Write(text);
}

}  // namespace brackenwold::walk
