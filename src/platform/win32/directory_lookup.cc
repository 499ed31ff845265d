#include "platform/win32/directory_lookup.h"

#include <windows.h>

#include "platform/win32/directory_identity.h"
#include "platform/win32/system_message.h"

namespace brackenwold::platform {

namespace {

bool IsDirectoryAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What the directory test calls a file: the walk rewrites it instead.
SystemError NotADirectory(DWORD code) {
  return SystemError{ErrorKind::kNotDirectory, static_cast<int>(code),
                     "not a directory"};
}

// Reads the identity of the directory at `path`. A bare drive root names the
// drive's root directory, as it does for the listing.
Result<std::optional<DirectoryIdentity>> ReadIdentityOf(
    const std::string& path) {
  const std::string target =
      path.size() == 2 && IsBareDriveRoot(path) ? path + kPathSeparator : path;
  const HANDLE handle = ::CreateFileA(
      target.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A directory removed since the directory test is simply gone.
    if (IsGone(code)) return NotADirectory(code);
    return SystemErrorFrom(code);
  }
  Result<std::optional<DirectoryIdentity>> identity = ReadIdentity(handle);
  ::CloseHandle(handle);
  return identity;
}

}  // namespace

bool IsBareDriveRoot(std::string_view path) {
  const bool letter_colon = path.size() >= 2 && path[1] == ':' &&
                            ((path[0] >= 'A' && path[0] <= 'Z') ||
                             (path[0] >= 'a' && path[0] <= 'z'));
  return letter_colon &&
         (path.size() == 2 || (path.size() == 3 && path[2] == '\\'));
}

bool IsGone(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool IsDirectoryPath(const std::string& path) {
  return IsDirectoryAttributes(::GetFileAttributesA(path.c_str()));
}

std::string EntryPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path = directory;
  path += kPathSeparator;
  path += name;
  return path;
}

Result<FoundDirectory> FindDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing by that name, or no such folder above it: the walk tells a
    // missing root from a file by it.
    const DWORD code = ::GetLastError();
    if (IsGone(code)) return SystemErrorFrom(code);
  }
  if (!IsDirectoryAttributes(attributes)) {
    return NotADirectory(ERROR_DIRECTORY);
  }
  Result<std::optional<DirectoryIdentity>> identity = ReadIdentityOf(path);
  if (!identity.ok()) return identity.error();
  return FoundDirectory{identity.value(),
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

}  // namespace brackenwold::platform
