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
// record one, which ends the rename before that name is taken and stops
// the walk.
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
               const platform::LeadBytes& lead_bytes, WalkObserver* observer,
               ReadAheadPolicy read_ahead)
    : file_system_(file_system),
      report_(report),
      problems_(problems),
      observer_(observer),
      separator_(file_system.separator()),
      lead_bytes_(lead_bytes),
      pass_over_(lead_bytes.none()
                     ? platform::PassOverFile([this](std::string_view name) {
                         return PassesOver(name);
                       })
                     : platform::PassOverFile()),
      read_ahead_(file_system, read_ahead, pass_over_) {}

WalkResult Walker::ProcessPath(std::string_view RootDir,
                               std::string_view location, char NextDigit) {
  path_.assign(RootDir);
  NextDigit_ = NextDigit;
  counts_ = WalkCounts();
  stopped_ = false;
  entries_before_call_ = WalkObserver::kEntriesPerCall;
  WalkResult result;
  try {
    if (IsRootLeftAlone(location)) {
      ReportProblem("cannot walk " + path_ + ": " + kRootIsOwnJournal);
    } else {
      result.output = EnterOrRewrite(file_system_.WorkingDirectory(), location);
      if (result.output.ok()) result.output = WalkLevels();
    }
  } catch (const std::bad_alloc&) {
    // The shortage ends the run, once no job ahead is left running on the
    // levels. What the walk only remembers goes first, so that stopping
    // the jobs finds the little memory it needs.
    ancestors_.clear();
    entered_.clear();
    EndWalk();
    throw;
  }
  EndWalk();
  if (!journal_failure_.ok()) {
    result.journal = std::exchange(journal_failure_, Status());
    result.output = Status();
  }
  result.had_problems = counts_.problems != 0;
  result.counts = counts_;
  result.stopped = stopped_;
  return result;
}

Status Walker::WalkLevels() {
  while (!levels_.empty()) {
    WalkLevel& level = levels_.back();
    const std::vector<platform::ListedEntry>& entries =
        level.listing->entries();
    if (level.next_entry == entries.size()) {
      Leave();
      continue;
    }
    if (stop_asked_ && stop_asked_()) {
      stopped_ = true;
      return Status();
    }
    const std::size_t index = level.next_entry++;
    const platform::ListedEntry& entry = entries[index];
    if (IsLeftAlone(*level.directory, entry.name)) continue;
    path_.resize(level.path_length);
    CountEntries(1);
    path_ += separator_;
    path_ += entry.name;
    // Visiting may push a level, which moves `level`; the directory and
    // the entry's name live on the heap and stay where they are.
    if (Status visited = Visit(*level.directory, index, entry); !visited.ok()) {
      return visited;
    }
  }
  return Status();
}

void Walker::EndWalk() {
  // A walk stopped by a failed report line abandons the levels still open.
  read_ahead_.Finish(levels_);
  levels_.clear();
  ancestors_.clear();
  entered_.clear();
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
  platform::Result<platform::DirectoryIdentity> identity =
      parent.EntryIdentity(name);
  return identity.ok() && identity.value() == left_alone_->identity;
}

Status Walker::Visit(Directory& parent, std::size_t index,
                     const platform::ListedEntry& entry) {
  const std::string_view name = entry.name;
  switch (entry.type) {
    case ListedType::kDirectory:
      return EnterOrRewrite(parent, name, index);
    case ListedType::kUnsettled:
      if (parent.IsDirectory(name)) return EnterOrRewrite(parent, name);
      return RewriteFile(&parent, name, /*settle_type_first=*/false);
    case ListedType::kFile:
      return RewriteFile(&parent, name, /*settle_type_first=*/true);
    case ListedType::kUnreachableDirectory:
      ReportProblem("cannot list " + path_ + ": " + kUnreachableName);
      return Status();
    case ListedType::kUnreachableFile:
      ReportProblem("cannot rename " + path_ + ": " + kUnreachableName);
      return Status();
  }
  return Status();
}

Status Walker::EnterOrRewrite(Directory& parent, std::string_view name,
                              std::optional<std::size_t> listed_index) {
  if (listed_index) {
    if (std::optional<FolderTaken> taken =
            read_ahead_.Take(levels_, *listed_index)) {
      Enter(std::move(taken->directory), std::move(taken->listing),
            std::move(taken->below));
      return Status();
    }
  }
  platform::Result<std::unique_ptr<Directory>> opened =
      read_ahead_.OpenForWalk(parent, name);
  if (opened.ok()) {
    Enter(std::move(opened.value()));
    return Status();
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
    if (levels_.empty() && !path_.empty() &&
        !RewritePath(path_, NextDigit_, separator_, lead_bytes_)) {
      ReportProblem("cannot find " + path_ + ": " + opened.error().reason);
      return Status();
    }
    return RewriteEntry(parent, name, "");
  }
  if (kind == ErrorKind::kNotDirectory) return RewriteEntry(parent, name, "");
  if (opened.error().kind == ErrorKind::kUntrustedLink) {
    // Such a link is an entry like a file: it may be renamed itself, and
    // what it leads to is never touched.
    return RewriteEntry(
        parent, name, "not following " + path_ + ": " + opened.error().reason);
  }
  ReportProblem("cannot list " + path_ + ": " + opened.error().reason);
  return Status();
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
  } abandon_below{read_ahead_, below};
  const std::optional<platform::DirectoryIdentity> identity =
      directory->identity();
  if (const auto ancestor =
          identity ? ancestors_.find(*identity) : ancestors_.end();
      ancestor != ancestors_.end()) {
    // A link back to a directory that is still being walked would repeat
    // the walk below it until the paths grow too long, renaming files under
    // ever longer aliases; it is noted and not entered.
    Note("not entering " + path_ + ": it is the same directory as " +
         path_.substr(0, ancestor->second));
    return;
  }
  if (identity && entered_.contains(*identity)) {
    // However it is reached again, as a real child or through a link, a
    // second walk would retry the renames that failed the first time.
    Note("not entering " + path_ +
         (directory->reached_through_link()
              ? ": the directory it leads to was walked already"
              : ": the same directory was walked already"));
    return;
  }
  if (listing == nullptr) {
    platform::Result<std::unique_ptr<platform::Listing>> listed =
        directory->List(pass_over_);
    if (!listed.ok()) {
      ReportProblem("cannot list " + path_ + ": " + listed.error().reason);
      return;
    }
    listing = std::move(listed.value());
  }
  ++counts_.folders;
  counts_.files += listing->files_passed_over();
  CountEntries(listing->files_passed_over());
  if (identity) {
    ancestors_.emplace(*identity, path_.size());
    entered_.insert(*identity);
  }
  WalkLevel level;
  level.directory = std::move(directory);
  level.listing = std::move(listing);
  level.path_length = path_.size();
  level.ahead = std::exchange(below, FoldersAhead());
  levels_.push_back(std::move(level));
  read_ahead_.Entered(levels_);
}

void Walker::Leave() {
  if (const auto identity = levels_.back().directory->identity()) {
    ancestors_.erase(*identity);
  }
  read_ahead_.Abandon(levels_.back().ahead);
  levels_.pop_back();
}

void Walker::CountEntries(std::uint64_t entries) {
  if (entries < entries_before_call_) {
    entries_before_call_ -= static_cast<std::uint32_t>(entries);
    return;
  }
  entries_before_call_ = WalkObserver::kEntriesPerCall;
  if (observer_ != nullptr) observer_->Progressed(counts_, path_);
}

Status Walker::RewriteFile(platform::Result<Directory*> parent,
                           std::string_view name, bool settle_type_first) {
  std::optional<Rewrite> rewrite =
      RewritePath(path_, NextDigit_, separator_, lead_bytes_);
  // A name listed as a plain file is only examined again when it is about to
  // be renamed: should it have become a directory since the listing, it is
  // walked instead.
  if (rewrite && settle_type_first && parent.value()->IsDirectory(name)) {
    return EnterOrRewrite(*parent.value(), name);
  }
  ++counts_.files;
  if (!rewrite) return Status();
  // The entry's name is the path past its folder's. A root renamed by its
  // whole path in the working directory has that path as its name. Read
  // by characters, the path's last component can only start before the
  // name where the folder's name ends in a lead byte, whose character then
  // swallows the separator: the rename would change bytes of the folder,
  // and the report line would say so, so neither is done.
  const std::size_t name_start = path_.size() - name.size();
  if (rewrite->name_start < name_start) {
    ReportProblem("cannot rename " + path_ + ": " + kHalfCharacterFolder);
    return Status();
  }
  NextDigit_ = rewrite->NextDigit;
  const std::string_view new_name =
      std::string_view(rewrite->NewName).substr(name_start);
  if (Status recorded = RecordPlanned(parent, name, new_name, rewrite->NewName);
      !recorded.ok()) {
    return recorded;
  }
  if (Status written = WriteReportLine(rewrite->NewName); !written.ok()) {
    return written;
  }
  Status renamed = parent.status();
  if (parent.ok()) {
    if (journal_ != nullptr) {
      AsideRecorder aside(*journal_);
      renamed = parent.value()->RenameTellingAside(name, new_name, aside);
      journal_failure_ = aside.failure();
    } else {
      renamed = parent.value()->Rename(name, new_name);
    }
    read_ahead_.Changed(*parent.value());
    if (!journal_failure_.ok()) return journal_failure_;
  }
  if (Status recorded = RecordFinished(parent, new_name, renamed);
      !recorded.ok()) {
    return recorded;
  }
  if (!renamed.ok()) {
    ReportProblem("cannot rename " + path_ + " to " + rewrite->NewName + ": " +
                  renamed.error().reason);
  } else {
    ++counts_.renamed;
  }
  return Status();
}

Status Walker::RewriteEntry(Directory& parent, std::string_view name,
                            const std::string& note) {
  if (levels_.empty()) return RewriteRoot(name, note);
  if (!note.empty()) Note(note);
  return RewriteFile(&parent, name, /*settle_type_first=*/false);
}

Status Walker::RewriteRoot(std::string_view location, const std::string& note) {
  Directory& working_directory = file_system_.WorkingDirectory();
  const std::size_t name_start = file_system_.RootNameStart(location);
  const std::optional<Rewrite> rewrite =
      RewritePath(path_, NextDigit_, separator_, lead_bytes_);
  // A root whose name stays as it is is not renamed, so its folder is not
  // opened either.
  if (name_start == 0 || !rewrite) {
    if (!note.empty()) Note(note);
    return RewriteFile(&working_directory, location,
                       /*settle_type_first=*/false);
  }
  platform::Result<std::unique_ptr<Directory>> opened =
      working_directory.OpenDirectory(location.substr(0, name_start));
  if (!opened.ok() && opened.error().kind == ErrorKind::kUntrustedLink) {
    // The root lies behind a link the walk does not follow: renamed, it
    // would be renamed where that link leads.
    ++counts_.files;
    ReportProblem("cannot rename " + path_ + " to " + rewrite->NewName +
                  ": its folder cannot be opened: " + opened.error().reason);
    return Status();
  }
  if (!note.empty()) Note(note);
  // A folder that is not there, or is no folder, leaves the root to a
  // rename that fails as the system's would, its line written first.
  platform::Result<Directory*> folder =
      opened.ok() ? platform::Result<Directory*>(opened.value().get())
                  : platform::Result<Directory*>(opened.error());
  return RewriteFile(folder, location.substr(name_start),
                     /*settle_type_first=*/false);
}

Status Walker::WriteReportLine(std::string_view new_path) {
  FormatReportLine(path_, new_path, &line_);
  if (Status written = report_.Write(line_); !written.ok()) return written;
  return report_.Flush();
}

Status Walker::RecordPlanned(platform::Result<Directory*>& folder,
                             std::string_view name, std::string_view new_name,
                             std::string_view new_path) {
  if (journal_ == nullptr) return Status();
  PlannedRename planned;
  planned.in_working_directory = levels_.empty();
  // Each level's path is its parent's, a separator and its name.
  for (std::size_t level = 1; level < levels_.size(); ++level) {
    const std::size_t start = levels_[level - 1].path_length + 1;
    planned.folders.push_back(std::string_view(path_).substr(
        start, levels_[level].path_length - start));
  }
  // The root is recorded by its whole path, whatever folder it was renamed
  // in.
  planned.old_name = levels_.empty() ? std::string_view(path_) : name;
  planned.new_name = levels_.empty() ? new_path : new_name;
  if (folder.ok()) {
    if (platform::Result<platform::EntryStamp> stamp =
            folder.value()->StampOf(name);
        stamp.ok()) {
      planned.identity = stamp.value().identity;
      planned.born = stamp.value().born;
    }
  }
  journal_failure_ = journal_->Planned(planned);
  return journal_failure_;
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
  journal_failure_ = journal_->Finished(renamed, stamp);
  return journal_failure_;
}

void Walker::ReportProblem(std::string_view text) {
  ++counts_.problems;
  Note(text);
}

void Walker::Note(std::string_view text) { problems_.Write(text); }

}  // namespace brackenwold::walk
