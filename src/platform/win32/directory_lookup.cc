#include "platform/win32/directory_lookup.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/win32/directory_identity.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"

namespace brackenwold::platform {

namespace {

constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";
constexpr std::wstring_view kVerbatimNetworkPrefix = L"\\\\?\\UNC\\";

bool IsDirectoryAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What the directory test calls a file: the walk rewrites it instead.
SystemError NotADirectory(DWORD code) {
  return SystemError{ErrorKind::kNotDirectory, static_cast<int>(code),
                     "not a directory"};
}

// `path` made absolute by the system, or the system's error.
Result<std::wstring> FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(
        path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return SystemErrorFrom(::GetLastError());
    const bool fits = length < full.size();
    full.resize(length);
    if (fits) return full;
  }
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the name that begins at `position` of `path` ends.
std::size_t NameEnd(const std::wstring& path, std::size_t position) {
  return std::min(path.find_first_of(L"\\/", position), path.size());
}

// A drive or share names its root with a path that starts with two
// separators, or with a drive letter, a colon and a separator: the system
// takes it as it is. Any other path starts where the system says.
bool IsAbsolute(const std::wstring& path) {
  const bool two_separators =
      path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  const bool drive_root =
      path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]);
  return two_separators || drive_root;
}

// The root of an absolute path in the "\\?\" form, which ".." never climbs
// past, and where the names after it begin. The separators of the root may
// be either slash, as the system takes them.
struct Root {
  std::wstring start;
  std::size_t names;
  // A device path: its first name is the device, and a path without one
  // names nothing.
  bool device;
};

Result<Root> RootOf(const std::wstring& path) {
  // A drive letter, a colon and a separator.
  if (!IsSeparator(path[0])) {
    return Root{std::wstring(kVerbatimPrefix) + path.substr(0, 2), 3, false};
  }
  // "\\.\" and any spelling of "\\?\" but this exact one (taken as it is
  // before this) are device paths the system resolves, the device's name
  // too. The root is the prefix without its last separator, which each
  // name appended brings.
  if (path.size() >= 3 && (path[2] == L'.' || path[2] == L'?') &&
      (path.size() == 3 || IsSeparator(path[3]))) {
    return Root{std::wstring(kVerbatimPrefix.substr(0, 3)), 3, true};
  }
  // A share: its server and its name.
  const std::size_t server_end = NameEnd(path, 2);
  if (server_end == 2 || server_end == path.size()) {
    return SystemErrorFrom(ERROR_INVALID_NAME);
  }
  const std::size_t share_end = NameEnd(path, server_end + 1);
  if (share_end == server_end + 1) return SystemErrorFrom(ERROR_INVALID_NAME);
  return Root{std::wstring(kVerbatimNetworkPrefix) +
                  path.substr(2, server_end - 2) + L'\\' +
                  path.substr(server_end + 1, share_end - server_end - 1),
              share_end, false};
}

// Appends the names of `path` from `position` on to `resolved`, dropping
// "." and empty names and taking ".." back, never past the first
// `root_length` characters.
void AppendNames(const std::wstring& path, std::size_t position,
                 std::size_t root_length, std::wstring& resolved) {
  while (position < path.size()) {
    const std::size_t end = NameEnd(path, position);
    const std::wstring_view name(path.data() + position, end - position);
    if (name == L"..") {
      if (resolved.size() > root_length) {
        resolved.resize(resolved.rfind(L'\\'));
      }
    } else if (!name.empty() && name != L".") {
      resolved += L'\\';
      resolved += name;
    }
    position = end + 1;
  }
}

// True for the "\\?\" form of a drive without its root ("\\?\C:"), which
// names the volume itself.
bool IsVerbatimBareDrive(std::wstring_view path) {
  return path.size() == kVerbatimPrefix.size() + 2 &&
         path.starts_with(kVerbatimPrefix) && path.back() == L':';
}

// The system path of an absolute path. A root with no names after it, and
// a device path that names a drive and nothing after it, stand for the root
// of the drive or share.
Result<std::wstring> Resolved(const std::wstring& path) {
  Result<Root> root = RootOf(path);
  if (!root.ok()) return root.error();
  std::wstring resolved = root.value().start;
  AppendNames(path, root.value().names, resolved.size(), resolved);
  if (resolved.size() == root.value().start.size()) {
    if (root.value().device) return SystemErrorFrom(ERROR_INVALID_NAME);
    resolved += L'\\';
  } else if (IsVerbatimBareDrive(resolved)) {
    resolved += L'\\';
  }
  return resolved;
}

// `path`, relative to the working directory, to a drive's current directory
// ("M:sub") or to the current drive's root ("\sub"), made absolute: where it
// starts is the system's to say, its names follow as written.
Result<std::wstring> Absolute(const std::wstring& path) {
  const bool drive = path.size() >= 2 && path[1] == L':';
  const std::size_t names = drive ? 2 : (IsSeparator(path[0]) ? 1 : 0);
  Result<std::wstring> full = FullPath(path.substr(0, names) + L".");
  if (!full.ok()) return full.error();
  return full.value() + L'\\' + path.substr(names);
}

// Reads the identity of the directory at the system path `path`.
Result<std::optional<FileIdentity>> ReadIdentityOf(const std::wstring& path) {
  const HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A directory removed since the directory test is simply gone.
    if (IsGone(code)) return NotADirectory(code);
    return SystemErrorFrom(code);
  }
  Result<std::optional<FileIdentity>> identity = ReadIdentity(handle);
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

Result<std::wstring> SystemPathOf(std::string_view written) {
  if (written.empty()) return SystemErrorFrom(ERROR_PATH_NOT_FOUND);
  const std::wstring path = ToWide(written);
  if (path.starts_with(kVerbatimPrefix)) {
    const std::string_view drive = written.substr(kVerbatimPrefix.size());
    return drive.size() == 2 && IsBareDriveRoot(drive) ? path + L'\\' : path;
  }
  if (IsBareDriveRoot(written)) {
    return std::wstring(kVerbatimPrefix) + path.substr(0, 2) + L'\\';
  }
  if (IsAbsolute(path)) return Resolved(path);
  Result<std::wstring> absolute = Absolute(path);
  if (!absolute.ok()) return absolute.error();
  return Resolved(absolute.value());
}

std::wstring EntrySystemPath(const std::wstring& directory,
                             std::string_view name) {
  std::wstring path = directory;
  if (!path.ends_with(L'\\')) path += L'\\';
  path += ToWide(name);
  return path;
}

bool IsDirectoryPath(const std::wstring& path) {
  return IsDirectoryAttributes(::GetFileAttributesW(path.c_str()));
}

Result<FoundDirectory> FindDirectory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing by that name, or no such folder above it, is told apart from
    // a file: the walk tells a missing root from a file by it. An entry the
    // system cannot examine may well be a folder: it is said to be left
    // unwalked, never taken for a file.
    return SystemErrorFrom(::GetLastError());
  }
  if (!IsDirectoryAttributes(attributes)) {
    return NotADirectory(ERROR_DIRECTORY);
  }
  Result<std::optional<FileIdentity>> identity = ReadIdentityOf(path);
  if (!identity.ok()) return identity.error();
  return FoundDirectory{identity.value(),
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

}  // namespace brackenwold::platform
