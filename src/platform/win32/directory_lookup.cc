#include "platform/win32/directory_lookup.h"

#include <windows.h>

#include <utility>

#include "platform/win32/directory_identity.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"

namespace brackenwold::platform {

namespace {

constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";
constexpr std::wstring_view kVerbatimNetworkPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kNetworkPrefix = L"\\\\";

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

// The "\\?\" form of an absolute path the system resolved: a share's path
// goes under "UNC", and a device path ("\\.\C:\...") is one already, but
// for its prefix.
std::wstring Verbatim(const std::wstring& full) {
  if (full.starts_with(kDevicePrefix)) {
    return std::wstring(kVerbatimPrefix) + full.substr(kDevicePrefix.size());
  }
  if (full.starts_with(kNetworkPrefix)) {
    return std::wstring(kVerbatimNetworkPrefix) +
           full.substr(kNetworkPrefix.size());
  }
  return std::wstring(kVerbatimPrefix) + full;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where a path starts: the part only the system can resolve (a drive, a
// share, the working directory), already in the "\\?\" form, and where the
// names after it begin.
struct Anchor {
  std::wstring start;
  std::size_t names;
};

Result<Anchor> AnchorOf(const std::wstring& path) {
  if (path.starts_with(kNetworkPrefix)) {
    // "\\server\share" or "\\.\device": the first two names after the
    // prefix belong to it.
    std::size_t end = kNetworkPrefix.size();
    for (int name = 0; name < 2 && end < path.size(); ++name) {
      end = path.find_first_of(L"\\/", end + 1);
      if (end == std::wstring::npos) end = path.size();
    }
    const std::wstring start(path, kNetworkPrefix.size(),
                             end - kNetworkPrefix.size());
    if (path.starts_with(kDevicePrefix)) {
      return Anchor{std::wstring(kVerbatimPrefix) + start.substr(2), end};
    }
    return Anchor{std::wstring(kVerbatimNetworkPrefix) + start, end};
  }
  const bool drive = path.size() >= 2 && path[1] == L':';
  if (drive && path.size() >= 3 && IsSeparator(path[2])) {
    return Anchor{std::wstring(kVerbatimPrefix) + path.substr(0, 2), 3};
  }
  // A path relative to a drive's current directory, to the current drive's
  // root, or to the working directory: the system knows where it starts.
  const std::size_t names = drive ? 2 : (IsSeparator(path[0]) ? 1 : 0);
  Result<std::wstring> full = FullPath(path.substr(0, names) + L".");
  if (!full.ok()) return full.error();
  std::wstring start = full.value();
  while (start.ends_with(L'\\')) start.pop_back();
  return Anchor{Verbatim(start), names};
}

// Appends the names of `path` from `position` on to `resolved`, the start
// of the path, dropping "." and empty names and taking ".." back, never past
// the start. A start with no names after it is its root.
void AppendNames(const std::wstring& path, std::size_t position,
                 std::wstring& resolved) {
  const std::size_t start_length = resolved.size();
  while (position < path.size()) {
    std::size_t end = path.find_first_of(L"\\/", position);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view name(path.data() + position, end - position);
    if (name == L".." && resolved.size() > start_length) {
      resolved.resize(resolved.rfind(L'\\'));
    } else if (!name.empty() && name != L"." && name != L"..") {
      resolved += L'\\';
      resolved += name;
    }
    position = end + 1;
  }
  if (resolved.size() == start_length) resolved += L'\\';
}

// Reads the identity of the directory at the system path `path`.
Result<std::optional<DirectoryIdentity>> ReadIdentityOf(
    const std::wstring& path) {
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
  Result<Anchor> anchor = AnchorOf(path);
  if (!anchor.ok()) return anchor.error();
  std::wstring resolved = std::move(anchor.value().start);
  AppendNames(path, anchor.value().names, resolved);
  return resolved;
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
  Result<std::optional<DirectoryIdentity>> identity = ReadIdentityOf(path);
  if (!identity.ok()) return identity.error();
  return FoundDirectory{identity.value(),
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

}  // namespace brackenwold::platform
