#ifndef BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LOOKUP_H_
#define BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LOOKUP_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

// Finding directories by the paths the walk builds. A directory is reached
// by its path on every call: nothing here holds a handle between calls, so
// every function may run on several threads at once.
namespace brackenwold::platform {

constexpr char kPathSeparator = '\\';

// True for a path that is a drive letter and a colon, with or without the
// backslash after it ("C:", "C:\"). Without the backslash such a path means
// the drive's current directory to the system, but the walk takes it, as
// written, for the root of the drive.
bool IsBareDriveRoot(std::string_view path);

// True for an error code that says the entry or a part of its path does
// not exist (any more).
bool IsGone(unsigned long code);

// The directory test: true when the entry at `path` exists and is a
// directory after following links; anything that cannot be examined is not
// a directory.
bool IsDirectoryPath(const std::string& path);

// The path of the entry `name` of the directory at `directory`; the working
// directory has the empty path, so that a root is reached by its path as
// written.
std::string EntryPath(const std::string& directory, std::string_view name);

// What opening the entry at `path` as a directory finds: its identity
// (none where the volume's file indexes tell nothing apart), and whether a
// junction or directory link (a reparse point) leads to it.
struct FoundDirectory {
  std::optional<DirectoryIdentity> identity;
  bool through_link;
};

// Looks the entry at `path` up as a directory. Everything the directory
// test calls a file, and a directory removed before its identity could be
// read, fails with ErrorKind::kNotDirectory; a directory whose identity
// cannot be read for another reason fails with that error.
Result<FoundDirectory> FindDirectory(const std::string& path);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LOOKUP_H_
