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
//
// Entries are reached through system paths: absolute paths in the "\\?\"
// form, which the wide services take exactly as written. The narrow
// services would trim a trailing dot or blank from a name ("d." reaches
// "d"), read "CON" or "nul.x" as a device in any folder, and refuse paths
// longer than MAX_PATH; a folder so named, or so deep, would be listed but
// never reached.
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

// The system path of a whole path as the user wrote it, in the ANSI code
// page. Only where the path starts is left to the system: a drive, a share,
// or for a relative path the working directory (or a drive's current
// directory, or the current drive's root). The names after that are taken
// as written: the system would trim "d." to "d" in the middle of a path
// too, and a journal of renames inside "d." would then be undone in "d".
// Only ".", ".." and doubled separators are resolved, against the whole
// absolute path as the system resolves them: ".." climbs above the working
// directory, up to the root of the drive or share and never past it.
// Either slash separates, in the root too ("//server/share"); "\\.\" and
// every spelling of "\\?\" but that exact one are device paths, the device
// being the first of their names. A bare drive root stands for the root of
// its drive. A path already in the "\\?\" form is taken as it is, except
// that "\\?\C:", which would name the volume rather than its root, is the
// root of C: as "C:" is, and so is a device path that ends at a drive. An
// empty path names nothing: it fails as not found. A share without a server
// or a name, and a device path without a device, fail as invalid names.
Result<std::wstring> SystemPathOf(std::string_view written);

// The system path of the entry `name`, a name as listed, of the directory
// at the system path `directory`.
std::wstring EntrySystemPath(const std::wstring& directory,
                             std::string_view name);

// The directory test: true when the entry at the system path `path` exists
// and is a directory after following links; anything that cannot be
// examined is not a directory.
bool IsDirectoryPath(const std::wstring& path);

// What opening the entry at `path` as a directory finds: its identity
// (none where the volume's file indexes tell nothing apart), and whether a
// junction or directory link (a reparse point) leads to it.
struct FoundDirectory {
  std::optional<FileIdentity> identity;
  bool through_link;
};

// Looks the entry at the system path `path` up as a directory. A file, and
// a directory removed before its identity could be read, fail with
// ErrorKind::kNotDirectory; an entry that is not there fails as not found;
// an entry whose attributes or identity cannot be read for another reason
// fails with that error, so that the walk says it left it unwalked.
Result<FoundDirectory> FindDirectory(const std::wstring& path);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_LOOKUP_H_
