#ifndef BRACKENWOLD_WALK_WALKER_H_
#define BRACKENWOLD_WALK_WALKER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"

namespace brackenwold::walk {

struct WalkResult {
  // Set when a report line could not be written. The walk stopped right
  // there: the file of that line was not renamed and nothing after it was
  // visited.
  std::optional<platform::WriteFailure> output_failure;
  // True when a rename failed or a directory could not be listed. Each such
  // problem has its own line on standard error.
  bool had_problems = false;
};

// The depth-first walk that repairs every qualifying file name below a root.
// Report lines go to `report` and each is handed to the operating system
// before its rename is attempted; problems go to `problems`, a line each.
class Walker {
 public:
  Walker(platform::FileSystem& file_system, platform::OutputStream& report,
         platform::OutputStream& problems);

  // Walks the tree whose root prints as `RootDir` and is opened at
  // `location`, numbering from `NextDigit`.
  WalkResult ProcessPath(std::string_view RootDir, std::string_view location,
                         char NextDigit);

 private:
  // Thrown to leave every level of the descent at once when a report line
  // cannot be written.
  struct ReportWriteFailed {
    platform::WriteFailure failure;
  };

  struct Ancestor {
    platform::DirectoryIdentity identity;
    std::size_t path_length;
  };

  void ProcessEntry(const platform::Directory* parent, std::string_view name,
                    platform::ListedType type);
  void EnterOrRewrite(const platform::Directory* parent, std::string_view name);
  void WalkDirectory(platform::Directory& directory);
  void RewriteFile(const platform::Directory* parent, std::string_view name,
                   bool settle_type_first);
  void WriteReportLine(std::string_view new_path);
  // A problem that makes the run end with the problem status.
  void ReportProblem(std::string_view text);
  // A line on standard error that leaves the exit status alone.
  void Note(std::string_view text);

  platform::FileSystem& file_system_;
  platform::OutputStream& report_;
  platform::OutputStream& problems_;
  // The path of the entry being processed, exactly as the report prints it.
  std::string path_;
  std::string line_;
  std::vector<Ancestor> ancestors_;
  char NextDigit_ = '0';
  bool had_problems_ = false;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_WALKER_H_
