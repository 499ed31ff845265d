#include "app/undo.h"

#include <algorithm>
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
                                    const platform::LeadBytes& lead_bytes) {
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
                                     const platform::LeadBytes& lead_bytes) {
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
                      const platform::LeadBytes& lead_bytes) {
  const std::vector<std::size_t> positions =
      Separators(path, separator, lead_bytes);
  return positions.empty() ? 0 : positions.back() + 1;
}

// The step that renames `new_path` back to `old_path`, two paths of one
// folder, which is opened from the top one name at a time.
UndoStep StepInFolderOf(std::string old_path, std::string new_path,
                        char separator, const platform::LeadBytes& lead_bytes) {
  UndoStep step;
  const std::size_t name_start = NameStart(old_path, separator, lead_bytes);
  step.folders = FolderSteps(std::string_view(old_path).substr(0, name_start),
                             separator, lead_bytes);
  step.old_name = old_path.substr(name_start);
  step.new_name = new_path.substr(name_start);
  step.old_path = std::move(old_path);
  step.new_path = std::move(new_path);
  return step;
}

UndoStep StepOfCapture(const CapturedRename& rename, char separator,
                       const platform::LeadBytes& lead_bytes) {
  // Both paths lie in one folder: the repair changes the last name only.
  return StepInFolderOf(rename.old_path, rename.new_path, separator,
                        lead_bytes);
}

void PlanCapture(std::string_view text, std::string_view journal,
                 char separator, const platform::LeadBytes& lead_bytes,
                 UndoPlan& plan) {
  const CapturedReading reading =
      ReadCapturedOutput(text, separator, lead_bytes);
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
                 const platform::LeadBytes& lead_bytes) {
  const std::size_t name_start =
      NameStart(rename.old_name, separator, lead_bytes);
  return NameStart(rename.new_name, separator, lead_bytes) == name_start &&
         rename.old_name.compare(0, name_start, rename.new_name, 0,
                                 name_start) == 0;
}

UndoStep StepOfRecord(const RecordedRename& rename, const JournalRoot& root,
                      char separator, const platform::LeadBytes& lead_bytes) {
  UndoStep step;
  if (rename.in_working_directory) {
    // The run renamed the root itself by its path; the undo still opens
    // that path's folders one at a time, so that a link swapped in on the
    // way is judged as the walk judges it.
    step =
        StepInFolderOf(rename.old_name, rename.new_name, separator, lead_bytes);
  } else {
    step.old_name = rename.old_name;
    step.new_name = rename.new_name;
    step.folders = FolderSteps(root.opened, separator, lead_bytes);
    std::string folder = root.printed;
    for (const std::string& name : rename.folders) {
      step.folders.push_back(name);
      folder = Joined(folder, name, separator);
    }
    step.old_path = Joined(folder, rename.old_name, separator);
    step.new_path = Joined(folder, rename.new_name, separator);
  }
  step.identity = rename.identity;
  step.born = rename.born;
  step.renamed = rename.renamed;
  step.outcome_recorded = rename.outcome != RecordedRename::Outcome::kUnknown;
  step.left_alone = LeftAlone(rename);
  return step;
}

void PlanJournalFile(std::string_view text, std::string_view journal,
                     char separator, const platform::LeadBytes& lead_bytes,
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
        StepOfRecord(rename, reading.root, separator, lead_bytes));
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
    }
    for (std::size_t i = kept; i < folders.size(); ++i) {
      platform::Directory& parent =
          opened_.empty() ? file_system_.WorkingDirectory() : *opened_.back();
      platform::Result<std::unique_ptr<platform::Directory>> folder =
          parent.OpenDirectory(folders[i]);
      if (!folder.ok()) return folder.error();
      names_.push_back(folders[i]);
      opened_.push_back(std::move(folder.value()));
    }
    return opened_.empty() ? &file_system_.WorkingDirectory()
                           : opened_.back().get();
  }

 private:
  platform::FileSystem& file_system_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<platform::Directory>> opened_;
};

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
  if (now.identity != *step.identity) return false;
  // A new file that took a deleted one's inode number was born later.
  // Where either side knows no birth time, the identity alone tells.
  return !step.born || !now.born || now.born == step.born;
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

}  // namespace

UndoPlan PlanUndo(std::string_view text, std::string_view journal,
                  char separator, const platform::LeadBytes& lead_bytes) {
  UndoPlan plan;
  if (IsJournalFile(text)) {
    if (text.find('\0') != std::string_view::npos) {
      plan.problems.push_back("refusing " + std::string(journal) +
                              ": it holds a NUL byte, which the program "
                              "never writes there");
      plan.refused_whole = true;
      return plan;
    }
    PlanJournalFile(text, journal, separator, lead_bytes, plan);
  } else {
    PlanCapture(text, journal, separator, lead_bytes, plan);
  }
  return plan;
}

UndoResult ReverseRenames(const std::vector<UndoStep>& steps,
                          platform::FileSystem& file_system,
                          platform::OutputStream& report,
                          walk::ProblemLines& problems,
                          walk::WalkObserver* observer) {
  UndoResult result;
  OpenFolders folders(file_system);
  std::string line;
  const auto problem = [&](const std::string& text) {
    result.had_problems = true;
    ++result.counts.problems;
    problems.Write(text);
  };
  result.counts.files = static_cast<std::uint64_t>(std::count_if(
      steps.begin(), steps.end(),
      [](const UndoStep& step) { return step.old_name != step.new_name; }));
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (step->old_name == step->new_name) continue;
    if (observer != nullptr) {
      observer->Progressed(result.counts, step->new_path);
    }
    const std::string rename = step->new_path + " to " + step->old_path;
    if (!step->left_alone.empty()) {
      problem("not renaming " + rename + ": " + step->left_alone);
      continue;
    }
    platform::Result<platform::Directory*> folder =
        folders.Reach(step->folders);
    if (!folder.ok()) {
      problem("cannot rename " + rename +
              ": its folder cannot be opened: " + folder.error().reason);
      continue;
    }
    if (std::string mismatch = NotTheRenamedFile(*folder.value(), *step);
        !mismatch.empty()) {
      problem("not renaming " + rename + ": " + mismatch);
      continue;
    }
    walk::FormatReportLine(step->new_path, step->old_path, &line);
    result.output = report.Write(line);
    if (result.output.ok()) result.output = report.Flush();
    if (!result.output.ok()) return result;
    if (platform::Status renamed =
            folder.value()->Rename(step->new_name, step->old_name);
        !renamed.ok()) {
      problem("cannot rename " + rename + ": " + renamed.error().reason);
    } else {
      ++result.counts.renamed;
    }
  }
  return result;
}

}  // namespace brackenwold::app
