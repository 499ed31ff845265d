#ifndef BRACKENWOLD_WALK_RENAME_JOURNAL_H_
#define BRACKENWOLD_WALK_RENAME_JOURNAL_H_

#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace brackenwold::walk {

// A rename the walk is about to make, told so that it can be found again:
// the folder it is made in, as the names of the folders from the root down,
// and the file's identity before it.
struct PlannedRename {
  // True where the entry is the root itself, named by its whole path in
  // the working directory; `folders` is then empty.
  bool in_working_directory = false;
  // The folders below the root, top first; empty for an entry of the root.
  std::vector<std::string_view> folders;
  std::string_view old_name;
  std::string_view new_name;
  // None where it could not be read, for an entry that vanished, say.
  std::optional<platform::FileIdentity> identity;
  // When the file was made, where its file system keeps that.
  std::optional<platform::FileTime> born;
};

// Where a walk records each rename before it is made, and its outcome
// after. A failure to record stops the walk before anything more is
// renamed, as a failed report line does.
class RenameJournal {
 public:
  virtual ~RenameJournal() = default;

  virtual platform::Status Planned(const PlannedRename& rename) = 0;
  // A name of the folder that the rename planned last takes for a while,
  // told before it does (see platform::AsideNames).
  virtual platform::Status Aside(std::string_view name) = 0;
  // The outcome of the rename planned last, and for one made, what the
  // file is under its new name just after, where that could be read: its
  // size and change time still tell it where its file system numbers inodes
  // by path, and a new identity shows that it does.
  virtual platform::Status Finished(
      const platform::Status& outcome,
      const std::optional<platform::EntryStamp>& renamed) = 0;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_RENAME_JOURNAL_H_
