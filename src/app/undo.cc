#include "app/undo.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/captured_output.h"
#include "app/journal_file.h"
#include "walk/problem_line.h"
#include "walk/report_line.h"

namespace brackenwold::app {
namespace {

// Where each separator of `path` stands, as a character of its own rather
// than the second byte of a double-byte character.
std::vector<std::size_t> Separators(std::string_view path, char separator,
                                    const text::LeadBytes& lead_bytes) {
  std::vector<std::size_t> positions;
  for (std::size_t at = 0, end; at < path.size(); at = end) {
    end = lead_bytes.CharacterEnd(path, at);
    if (end == at + 1 && path[at] == separator) positions.push_back(at);
  }
  return positions;
}

// Which separator ends the top of a path that starts with two: the one
// after the share of "\\server\share" or the drive of "\\?\C:", or the one
// after the share of "\\?\UNC\server\share".
std::size_t TopEndSeparator(std::string_view path, char separator) {
  const std::string verbatim_share =
      std::string("?") + separator + "UNC" + separator;
  return path.substr(2).starts_with(verbatim_share) ? 5 : 3;
}

// The folders to open one inside the other to reach the folder `path`
// names: its top as a whole where it starts at the top of the file system
// ("/"; a share "\\server\share"; in the "\\?\" form a drive "\\?\C:" or a
// share "\\?\UNC\server\share"), then each name, empty ones left out.
std::vector<std::string> FolderSteps(std::string_view path, char separator,
                                     const text::LeadBytes& lead_bytes) {
  const std::vector<std::size_t> positions =
      Separators(path, separator, lead_bytes);
  std::vector<std::string> steps;
  // The separator that ends the next name, and where that name starts.
  std::size_t next = 0;
  std::size_t start = 0;
  if (positions.size() >= 2 && positions[0] == 0 && positions[1] == 1) {
    const std::size_t top_end_separator = TopEndSeparator(path, separator);
    const std::size_t top_end = positions.size() > top_end_separator
                                    ? positions[top_end_separator]
                                    : path.size();
    steps.emplace_back(path.substr(0, top_end));
    next = std::min(top_end_separator + 1, positions.size());
    start = top_end + 1;
  } else if (!positions.empty() && positions[0] == 0) {
    steps.emplace_back(1, separator);
    next = 1;
    start = 1;
  }
  while (start < path.size()) {
    const std::size_t end =
        next < positions.size() ? positions[next++] : path.size();
    if (end > start) steps.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

std::string Joined(const std::string& folder, std::string_view name,
                   char separator) {
  return folder + separator + std::string(name);
}

// Where the last name of `path` starts.
std::size_t NameStart(std::string_view path, char separator,
                      const text::LeadBytes& lead_bytes) {
  const std::vector<std::size_t> positions =
      Separators(path, separator, lead_bytes);
  return positions.empty() ? 0 : positions.back() + 1;
}

// The step that renames `new_path` back to `old_path`, two paths of one
// folder, which is opened from the top one name at a time.
UndoStep StepInFolderOf(std::string old_path, std::string new_path,
                        char separator, const text::LeadBytes& lead_bytes) {
  UndoStep step;
  const std::size_t name_start = NameStart(old_path, separator, lead_bytes);
  step.folder_path = old_path.substr(0, name_start);
  step.folders = FolderSteps(step.folder_path, separator, lead_bytes);
  step.old_name = old_path.substr(name_start);
  step.new_name = new_path.substr(name_start);
  step.old_path = std::move(old_path);
  step.new_path = std::move(new_path);
  return step;
}

UndoStep StepOfCapture(const CapturedRename& rename, char separator,
                       const text::LeadBytes& lead_bytes) {
  // Both paths lie in one folder: the repair changes the last name only.
  return StepInFolderOf(rename.old_path, rename.new_path, separator,
                        lead_bytes);
}

void PlanCapture(std::string_view text, std::string_view journal,
                 char separator, const text::LeadBytes& lead_bytes,
                 const EntryIsThere& entry_is_there, UndoPlan& plan) {
  const CapturedReading reading =
      ReadCapturedOutput(text, separator, lead_bytes, entry_is_there);
  const std::string name(journal);
  if (reading.unreadable) {
    plan.problems.push_back("refusing " + name + ": " + *reading.unreadable);
    plan.refused_whole = true;
    return;
  }
  for (const std::string& refusal : reading.refusals) {
    plan.problems.push_back("refusing " + name + " " + refusal);
  }
  for (const std::string& note : reading.notes) {
    plan.notes.push_back(name + " " + note);
  }
  plan.refused_whole = reading.tampered;
  if (plan.refused_whole) return;
  for (const CapturedRename& rename : reading.renames) {
    plan.steps.push_back(StepOfCapture(rename, separator, lead_bytes));
  }
}

// Why a rename the journal records is not to be reversed, or empty.
std::string LeftAlone(const RecordedRename& rename) {
  if (rename.outcome == RecordedRename::Outcome::kFailed) {
    return "the run's rename failed: " + rename.failure;
  }
  if (!rename.identity) {
    return "the run could not tell which file it was, so neither can the "
           "undo";
  }
  return "";
}

// True where the two paths of a record whose root was a file lie in one
// folder, as the repair leaves them; any other record was edited.
bool InOneFolder(const RecordedRename& rename, char separator,
                 const text::LeadBytes& lead_bytes) {
  const std::size_t name_start =
      NameStart(rename.old_name, separator, lead_bytes);
  return NameStart(rename.new_name, separator, lead_bytes) == name_start &&
         rename.old_name.compare(0, name_start, rename.new_name, 0,
                                 name_start) == 0;
}

// True where `path` starts at the top of the file system or of a drive,
// whatever the working folder.
bool IsAbsolute(std::string_view path, char separator) {
  if (path.starts_with(separator)) return true;
  // A drive letter: "C:" names the drive's own working folder, which no
  // other folder resolves.
  return separator == '\\' && path.size() >= 2 && path[1] == ':';
}

// The paths of a run as the undo reaches them: where the run recorded its
// working folder and the undo runs in another, relative paths are resolved
// against the run's.
class RunFolder {
 public:
  RunFolder(const std::optional<std::string>& run_folder,
            const std::optional<std::string>& undo_folder, char separator)
      : folder_(run_folder != undo_folder ? run_folder : std::nullopt),
        separator_(separator) {}

  std::string Resolved(const std::string& path) const {
    if (!folder_ || IsAbsolute(path, separator_)) return path;
    // A folder at the top of the file system ends in its separator.
    if (folder_->ends_with(separator_)) return *folder_ + path;
    return Joined(*folder_, path, separator_);
  }

 private:
  std::optional<std::string> folder_;
  char separator_;
};

UndoStep StepOfRecord(const RecordedRename& rename, const JournalRoot& root,
                      const RunFolder& run_folder, char separator,
                      const text::LeadBytes& lead_bytes) {
  UndoStep step;
  if (rename.in_working_directory) {
    // The run renamed the root itself by its path; the undo still opens
    // that path's folders one at a time, so that a link swapped in on the
    // way is judged as the walk judges it.
    step = StepInFolderOf(run_folder.Resolved(rename.old_name),
                          run_folder.Resolved(rename.new_name), separator,
                          lead_bytes);
  } else {
    step.old_name = rename.old_name;
    step.new_name = rename.new_name;
    step.folders =
        FolderSteps(run_folder.Resolved(root.opened), separator, lead_bytes);
    std::string folder = run_folder.Resolved(root.printed);
    step.folder_path = run_folder.Resolved(root.opened);
    for (const std::string& name : rename.folders) {
      step.folders.push_back(name);
      folder = Joined(folder, name, separator);
      // A root of "/" is the drive's root, not the start of a share that
      // "/\\" would make of it.
      step.folder_path = step.folder_path.ends_with('/')
                             ? step.folder_path + name
                             : Joined(step.folder_path, name, separator);
    }
    step.old_path = Joined(folder, rename.old_name, separator);
    step.new_path = Joined(folder, rename.new_name, separator);
  }
  step.identity = rename.identity;
  step.born = rename.born;
  step.renamed = rename.renamed;
  step.outcome_recorded = rename.outcome != RecordedRename::Outcome::kUnknown;
  step.left_alone = LeftAlone(rename);
  step.aside_names = rename.aside_names;
  return step;
}

void PlanJournalFile(std::string_view text, std::string_view journal,
                     char separator, const text::LeadBytes& lead_bytes,
                     const std::optional<std::string>& working_folder,
                     UndoPlan& plan) {
  const JournalFileReading reading = ReadJournalFile(text);
  const std::string name(journal);
  if (!reading.refusal.empty()) {
    plan.problems.push_back("refusing " + name + " " + reading.refusal);
    plan.refused_whole = true;
    return;
  }
  if (reading.cut_off) {
    plan.notes.push_back(name +
                         ": its last record was cut off; the run ended "
                         "while writing it, before the step it records");
  }
  if (!reading.first_version && !reading.end) {
    plan.notes.push_back(name +
                         ": it has no record of how the run ended: the run "
                         "was killed, or the system stopped, before it could "
                         "write one");
  }
  const RunFolder run_folder(reading.setting.working_folder, working_folder,
                             separator);
  for (const RecordedRename& rename : reading.renames) {
    if (rename.in_working_directory &&
        !InOneFolder(rename, separator, lead_bytes)) {
      plan.problems.push_back("refusing " + name + " rename " +
                              std::to_string(rename.number) +
                              ": its two paths lie in different folders, "
                              "which no run records");
      plan.refused_whole = true;
      plan.steps.clear();
      return;
    }
    plan.steps.push_back(
        StepOfRecord(rename, reading.root, run_folder, separator, lead_bytes));
  }
}

// The folders of the last step, kept open from the working directory down,
// so that a step in the same folder, or below it, opens only what differs.
// Each folder stays open as long as those opened through it.
class OpenFolders {
 public:
  explicit OpenFolders(platform::FileSystem& file_system)
      : file_system_(file_system) {}

  platform::Result<platform::Directory*> Reach(
      const std::vector<std::string>& folders) {
    std::size_t kept = 0;
    while (kept < names_.size() && kept < folders.size() &&
           names_[kept] == folders[kept]) {
      ++kept;
    }
    while (names_.size() > kept) {
      names_.pop_back();
      opened_.pop_back();
      through_link_.pop_back();
    }
    for (std::size_t i = kept; i < folders.size(); ++i) {
      platform::Directory& parent =
          opened_.empty() ? file_system_.WorkingDirectory() : *opened_.back();
      platform::Result<std::unique_ptr<platform::Directory>> folder =
          parent.OpenDirectory(folders[i]);
      if (!folder.ok()) return folder.error();
      through_link_.push_back(DeepestThroughLink() ||
                              folder.value()->reached_through_link());
      names_.push_back(folders[i]);
      opened_.push_back(std::move(folder.value()));
    }
    return &Deepest();
  }

  // Whether a link on the way led to the last folder reached.
  bool DeepestThroughLink() const {
    return !through_link_.empty() && through_link_.back();
  }

  // The last folder reached: after a Reach that failed, the one in which
  // the next folder could not be opened.
  platform::Directory& Deepest() {
    return opened_.empty() ? file_system_.WorkingDirectory() : *opened_.back();
  }

 private:
  platform::FileSystem& file_system_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<platform::Directory>> opened_;
  std::vector<bool> through_link_;
};

// True where `now` shows the file the run was to rename, as it was before.
bool IsTheFileBefore(const platform::EntryStamp& now, const UndoStep& step) {
  if (now.identity != *step.identity) return false;
  // A new file that took a deleted one's inode number was born later.
  // Where either side knows no birth time, the identity alone tells.
  return !step.born || !now.born || now.born == step.born;
}

// True where OLD holds the file the run was to rename: the rename was
// reversed, or never made.
bool OldNameHoldsTheFile(platform::Directory& folder, const UndoStep& step) {
  platform::Result<platform::EntryStamp> stamp = folder.StampOf(step.old_name);
  return stamp.ok() && IsTheFileBefore(stamp.value(), step);
}

// The folders to open one inside the other to reach the folder of `step`:
// where the system resolves whole paths, the folder's whole path, which it
// reads as it read the run's root (".." taken back against the names before
// it, either slash a separator), rather than its names one at a time.
std::vector<std::string> WayTo(const UndoStep& step,
                               const platform::FileSystem& file_system) {
  if (!file_system.ResolvesWholePaths()) return step.folders;
  if (step.folder_path.empty()) return {};
  return {step.folder_path};
}

// True where `now`, what NEW is now, shows the file the run renamed.
bool IsTheRenamedFile(const platform::EntryStamp& now, const UndoStep& step) {
  if (step.renamed) {
    // Still what NEW held just after the rename: a file put there since has
    // a later change time, whatever number its file system gives it.
    if (step.renamed->change && now.change == step.renamed->change) {
      return true;
    }
    // The rename changed the number: the file system numbers inodes by
    // path, and may give the number the file had to whatever it meets first
    // once mounted again.
    if (step.renamed->identity != *step.identity) return false;
  }
  return IsTheFileBefore(now, step);
}

// Why the file now called NEW is not the one the run renamed, or empty.
// The entry is judged in the folder held open, where the rename follows;
// only whoever may write that folder could swap the entry in between, and
// then only for another of that folder's own entries.
std::string NotTheRenamedFile(platform::Directory& folder,
                              const UndoStep& step) {
  if (!step.identity) return "";
  platform::Result<platform::EntryStamp> stamp = folder.StampOf(step.new_name);
  std::string mismatch;
  if (!stamp.ok()) {
    mismatch =
        "cannot tell what " + step.new_path + " is: " + stamp.error().reason;
  } else if (!IsTheRenamedFile(stamp.value(), step)) {
    mismatch = step.new_path + " is not the file the run renamed";
  } else {
    return "";
  }
  if (!step.outcome_recorded) {
    mismatch += "; the run ended before it recorded whether it renamed it";
  }
  return mismatch;
}

// The undo's standard output and problem lines, and what they came to.
class UndoOutput {
 public:
  UndoOutput(platform::OutputStream& report, walk::ProblemLines& problems)
      : report_(report), problems_(problems) {}

  // Writes "FROM => TO"; false where it could not be written, which ends
  // the undo before that rename.
  bool Report(const std::string& from, const std::string& to) {
    walk::FormatReportLine(from, to, &line_);
    result_.output = report_.Write(line_);
    if (result_.output.ok()) result_.output = report_.Flush();
    return result_.output.ok();
  }

  void Problem(const std::string& text) {
    result_.had_problems = true;
    ++result_.counts.problems;
    problems_.Write(text);
  }

  // A line that leaves the exit status alone.
  void Note(const std::string& text) { problems_.Write(text); }

  // How many renames there are to reverse.
  void Expect(std::uint64_t renames) { result_.counts.files = renames; }
  // A rename that was reversed now, and one whose file OLD held already.
  void Reversed() { ++result_.counts.renamed; }
  void ReversedAlready() { ++result_.reversed_already; }

  const UndoResult& result() const { return result_; }

 private:
  platform::OutputStream& report_;
  walk::ProblemLines& problems_;
  std::string line_;
  UndoResult result_;
};

// Renames NEW back to OLD where NEW is still the file the run renamed.
// False where the report line could not be written.
bool ReverseStep(platform::Directory& folder, const UndoStep& step,
                 UndoOutput& output) {
  const std::string rename = step.new_path + " to " + step.old_path;
  if (std::string mismatch = NotTheRenamedFile(folder, step);
      !mismatch.empty()) {
    if (OldNameHoldsTheFile(folder, step)) {
      // Reversed already, or, where the run did not record its outcome,
      // never made.
      if (step.outcome_recorded) output.ReversedAlready();
    } else {
      output.Problem("not renaming " + rename + ": " + mismatch);
    }
    return true;
  }
  if (!output.Report(step.new_path, step.old_path)) return false;
  if (platform::Status renamed = folder.Rename(step.new_name, step.old_name);
      !renamed.ok()) {
    output.Problem("cannot rename " + rename + ": " + renamed.error().reason);
  } else {
    output.Reversed();
  }
  return true;
}

// The undo of a rename that took aside names, which the run may have been
// ended in the middle of: the file may be under NEW, under OLD still,
// under an aside name alone, or under NEW or OLD and an aside name at
// once. Every name is judged by what it holds now, never by how far the
// records say the run went.
class AsideReversal {
 public:
  AsideReversal(platform::Directory& folder, const UndoStep& step,
                UndoOutput& output)
      : folder_(folder), step_(step), output_(output) {}

  // False where a report line could not be written.
  bool Reverse() {
    if (!ReverseNewName()) return false;
    for (const std::string& name : step_.aside_names) {
      if (!Settle(name)) return false;
    }
    if (!at_old_ && !reported_) {
      output_.Problem("not renaming " + Rename() + ": " +
                      NotTheRenamedFile(folder_, step_));
    }
    if (moved_) {
      output_.Reversed();
    } else if (at_old_ && step_.outcome_recorded) {
      output_.ReversedAlready();
    }
    return true;
  }

 private:
  std::string Rename() const {
    return step_.new_path + " to " + step_.old_path;
  }

  std::string PathOf(const std::string& name) const {
    return step_.old_path.substr(
               0, step_.old_path.size() - step_.old_name.size()) +
           name;
  }

  // NEW back to OLD, where NEW still holds the file the run renamed.
  bool ReverseNewName() {
    at_old_ = OldNameHoldsTheFile(folder_, step_);
    platform::Result<platform::EntryStamp> now =
        folder_.StampOf(step_.new_name);
    if (at_old_ || !now.ok() || !IsTheRenamedFile(now.value(), step_)) {
      return true;
    }
    if (!output_.Report(step_.new_path, step_.old_path)) return false;
    if (platform::Status renamed =
            folder_.Rename(step_.new_name, step_.old_name);
        !renamed.ok()) {
      Problem("cannot rename " + Rename() + ": " + renamed.error().reason);
      return true;
    }
    at_old_ = true;
    moved_ = true;
    return true;
  }

  // Whatever the aside name `name` holds, judged by its identity: the file
  // gets its old name back, or loses this one where OLD holds it already;
  // the run's own empty file goes once OLD holds the renamed one.
  bool Settle(const std::string& name) {
    platform::Result<platform::EntryStamp> now = folder_.StampOf(name);
    const std::string path = PathOf(name);
    if (!now.ok()) {
      if (now.error().kind != platform::ErrorKind::kNotFound) {
        Problem("cannot tell what " + path + " is: " + now.error().reason);
      }
      return true;
    }
    if (IsTheFileBefore(now.value(), step_)) {
      return at_old_ ? Remove(name, path) : GiveOldNameBack(name, path);
    }
    const std::optional<platform::FileChange>& change = now.value().change;
    if (at_old_ && change && change->size == 0) return Remove(name, path);
    if (at_old_) {
      output_.Note("leaving " + path +
                   " as it is: it is not the file the run renamed");
    } else {
      Problem("leaving " + path + " as it is: its identity does not show " +
              "whether it is the file the run renamed");
    }
    return true;
  }

  bool GiveOldNameBack(const std::string& name, const std::string& path) {
    const std::string rename = path + " to " + step_.old_path;
    if (folder_.EntryExists(step_.old_name)) {
      Problem("not renaming " + rename + ": " + step_.old_path +
              " is taken; the file the run renamed is kept as " + path);
      return true;
    }
    if (!output_.Report(path, step_.old_path)) return false;
    if (platform::Status renamed = folder_.Rename(name, step_.old_name);
        !renamed.ok()) {
      Problem("cannot rename " + rename + ": " + renamed.error().reason);
      return true;
    }
    at_old_ = true;
    moved_ = true;
    return true;
  }

  bool Remove(const std::string& name, const std::string& path) {
    if (platform::Status removed = folder_.RemoveLink(name); !removed.ok()) {
      Problem("cannot remove " + path + ", a name the run took for " +
              step_.old_path + " for a while: " + removed.error().reason);
    }
    return true;
  }

  void Problem(const std::string& text) {
    reported_ = true;
    output_.Problem(text);
  }

  platform::Directory& folder_;
  const UndoStep& step_;
  UndoOutput& output_;
  // Set once OLD holds the file the run renamed.
  bool at_old_ = false;
  // Set once this undo gave it that name.
  bool moved_ = false;
  // Set once a problem line was written for this rename.
  bool reported_ = false;
};

// What an entry missing from `folder` tells of the readings through it.
// A folder reached through a link may not be the one the path named when
// the run printed it, whoever owns the folder the link is in having put
// it there since: what is missing there tells only of that folder.
EntryState GoneFrom(platform::Directory& folder, bool through_link) {
  switch (folder.WhoMayRemoveEntries()) {
    case platform::EntryRemovers::kOnlyWe:
      return through_link ? EntryState::kGone : EntryState::kGoneForGood;
    case platform::EntryRemovers::kItsOwner:
      return EntryState::kGone;
    case platform::EntryRemovers::kOthersToo:
      break;
  }
  // From a folder others may write in, any of them may remove an entry of
  // his own to make his own reading drop out and leave an injected one
  // standing: nothing missing from it counts as gone.
  return EntryState::kThere;
}

}  // namespace

UndoPlan PlanUndo(std::string_view text, std::string_view journal,
                  char separator, const text::LeadBytes& lead_bytes,
                  const EntryIsThere& entry_is_there,
                  const std::optional<std::string>& working_folder) {
  UndoPlan plan;
  if (IsJournalFile(text)) {
    if (text.find('\0') != std::string_view::npos) {
      plan.problems.push_back("refusing " + std::string(journal) +
                              ": it holds a NUL byte, which the program "
                              "never writes there");
      plan.refused_whole = true;
      return plan;
    }
    PlanJournalFile(text, journal, separator, lead_bytes, working_folder, plan);
  } else {
    PlanCapture(text, journal, separator, lead_bytes, entry_is_there, plan);
  }
  return plan;
}

EntryIsThere EntriesOfCapture(platform::FileSystem& file_system,
                              const text::LeadBytes& lead_bytes) {
  const char separator = file_system.separator();
  auto folders = std::make_shared<OpenFolders>(file_system);
  return [&file_system, lead_bytes, separator, folders](std::string_view path) {
    const UndoStep step = StepInFolderOf(std::string(path), std::string(path),
                                         separator, lead_bytes);
    // No entry has an empty name: a path that ends in one tells nothing.
    if (step.new_name.empty()) return EntryState::kThere;
    platform::Result<platform::Directory*> folder =
        folders->Reach(WayTo(step, file_system));
    if (folder.ok()) {
      return folder.value()->EntryExists(step.new_name)
                 ? EntryState::kThere
                 : GoneFrom(*folder.value(), folders->DeepestThroughLink());
    }
    const platform::ErrorKind kind = folder.error().kind;
    if (kind != platform::ErrorKind::kNotFound &&
        kind != platform::ErrorKind::kPathNotFound) {
      // A folder that cannot be opened for another reason may be there.
      return EntryState::kThere;
    }
    return GoneFrom(folders->Deepest(), folders->DeepestThroughLink());
  };
}

UndoResult ReverseRenames(const std::vector<UndoStep>& steps,
                          platform::FileSystem& file_system,
                          platform::OutputStream& report,
                          walk::ProblemLines& problems,
                          walk::WalkObserver* observer) {
  UndoOutput output(report, problems);
  output.Expect(static_cast<std::uint64_t>(std::count_if(
      steps.begin(), steps.end(),
      [](const UndoStep& step) { return step.old_name != step.new_name; })));
  OpenFolders folders(file_system);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (step->old_name == step->new_name) continue;
    if (observer != nullptr) {
      observer->Progressed(output.result().counts, step->new_path);
    }
    const std::string rename = step->new_path + " to " + step->old_path;
    if (!step->left_alone.empty()) {
      output.Problem("not renaming " + rename + ": " + step->left_alone);
      continue;
    }
    platform::Result<platform::Directory*> folder =
        folders.Reach(WayTo(*step, file_system));
    if (!folder.ok()) {
      output.Problem("cannot rename " + rename +
                     ": its folder cannot be opened: " + folder.error().reason);
      continue;
    }
    const bool written =
        step->aside_names.empty()
            ? ReverseStep(*folder.value(), *step, output)
            : AsideReversal(*folder.value(), *step, output).Reverse();
    if (!written) break;
  }
  return output.result();
}

}  // namespace brackenwold::app
