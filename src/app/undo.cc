#include "app/undo.h"

#include <optional>

#include "walk/problem_line.h"
#include "walk/rewrite.h"

namespace brackenwold::app {
namespace {

constexpr std::string_view kArrow = " => ";
constexpr std::string_view kLineEnd = "\r\n";

// The path up to its last separator, read by characters as the repair
// reads it: a separator that is the second byte of a double-byte character
// ends no folder.
std::string_view FolderOf(std::string_view path, char separator,
                          const platform::LeadBytes& lead_bytes) {
  std::size_t folder_end = 0;
  for (std::size_t at = 0, end; at < path.size(); at = end) {
    end = lead_bytes.CharacterEnd(path, at);
    if (end == at + 1 && path[at] == separator) folder_end = end;
  }
  return path.substr(0, folder_end);
}

// Whether the repair turns `old_path` into `new_path` for one of the ten
// digits the counter may stand at.
bool RepairMakes(std::string_view old_path, std::string_view new_path,
                 char separator, const platform::LeadBytes& lead_bytes) {
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::optional<walk::Rewrite> rewrite =
        walk::RewritePath(old_path, digit, separator, lead_bytes);
    if (!rewrite) return false;
    if (rewrite->NewName == new_path) return true;
  }
  return false;
}

// Why a complete line cannot be a rename a run recorded, or nothing.
std::optional<std::string> Refusal(std::string_view line, char separator,
                                   const platform::LeadBytes& lead_bytes,
                                   JournalEntry* entry) {
  const std::size_t arrow = line.find(kArrow);
  if (arrow == std::string_view::npos) {
    return "it holds no \" => \" between two paths";
  }
  if (line.find(kArrow, arrow + 1) != std::string_view::npos) {
    return "\" => \" appears in it more than once, so its two paths cannot be "
           "told apart";
  }
  const std::string_view old_path = line.substr(0, arrow);
  const std::string_view new_path = line.substr(arrow + kArrow.size());
  if (FolderOf(old_path, separator, lead_bytes) !=
      FolderOf(new_path, separator, lead_bytes)) {
    return "its two paths do not lie in the same folder";
  }
  if (!RepairMakes(old_path, new_path, separator, lead_bytes)) {
    return "its new name is not what the repair makes of the old one";
  }
  entry->old_path = old_path;
  entry->new_path = new_path;
  return std::nullopt;
}

}  // namespace

JournalReading ReadJournal(std::string_view text, char separator,
                           const platform::LeadBytes& lead_bytes) {
  JournalReading reading;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos) {
      reading.refusals.push_back(
          "line " + std::to_string(number) +
          ": it does not end in CR LF; the run ended while writing it, "
          "before its rename");
      break;
    }
    JournalEntry entry{number, "", ""};
    if (std::optional<std::string> refusal =
            Refusal(text.substr(0, end), separator, lead_bytes, &entry)) {
      reading.refusals.push_back("line " + std::to_string(number) + ": " +
                                 *refusal);
      reading.tampered = true;
    } else {
      reading.entries.push_back(std::move(entry));
    }
    text.remove_prefix(end + kLineEnd.size());
  }
  return reading;
}

UndoResult ReverseRenames(const std::vector<JournalEntry>& entries,
                          platform::FileSystem& file_system,
                          platform::OutputStream& report,
                          walk::ProblemLines& problems) {
  UndoResult result;
  platform::Directory& working_directory = file_system.WorkingDirectory();
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->old_path == entry->new_path) continue;
    const std::string line =
        entry->new_path + std::string(kArrow) + entry->old_path + "\r\n";
    result.output = report.Write(line);
    if (result.output.ok()) result.output = report.Flush();
    if (!result.output.ok()) return result;
    if (platform::Status renamed =
            working_directory.Rename(entry->new_path, entry->old_path);
        !renamed.ok()) {
      result.had_problems = true;
      problems.Write("cannot rename " + entry->new_path + " to " +
                     entry->old_path + ": " + renamed.error().reason);
    }
  }
  return result;
}

}  // namespace brackenwold::app
