#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/win32/name_order.h"
#include "platform/win32/system_message.h"

namespace brackenwold::platform {

const char kPathSeparator = '\\';

std::string RootLocation(std::string_view /*written_root*/,
                         std::string_view trimmed_root) {
  // "C:\" is trimmed to "C:", which the listing still takes for the root of
  // the drive, so the trimmed root is always the place to open.
  return std::string(trimmed_root);
}

namespace {

// The attribute old search services give a volume label; mingw's headers
// have no name for it.
constexpr DWORD kVolumeLabelAttribute = 0x8;

// Windows allows no '?' in a file name. A listed name that holds one is a
// name with characters outside the ANSI code page, which the narrow search
// services replace by '?'; no narrow service can reach that entry.
bool IsUnreachableName(std::string_view name) {
  return name.find('?') != std::string_view::npos;
}

SystemError UnreachableNameError() {
  return SystemError{.code = ERROR_INVALID_NAME,
                     .reason =
                         "the name holds characters outside the system code "
                         "page, which this program cannot reach"};
}

bool IsBareDriveRoot(std::string_view path) {
  const bool letter_colon = path.size() >= 2 && path[1] == ':' &&
                            ((path[0] >= 'A' && path[0] <= 'Z') ||
                             (path[0] >= 'a' && path[0] <= 'z'));
  return letter_colon &&
         (path.size() == 2 || (path.size() == 3 && path[2] == '\\'));
}

class Win32Directory final : public Directory {
 public:
  Win32Directory(std::string path, DirectoryIdentity identity)
      : path_(std::move(path)), identity_(identity) {}

  DirectoryIdentity identity() const override { return identity_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  DirectoryIdentity identity_;
};

// Directory entries are reached by whole paths: the parent's path as the
// walk built it, a backslash and the name.
std::string PathOf(const Directory* parent, std::string_view name) {
  if (parent == nullptr) return std::string(name);
  std::string path = static_cast<const Win32Directory*>(parent)->path();
  path += kPathSeparator;
  path += name;
  return path;
}

bool IsDirectoryPath(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsGone(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Reads the volume serial number and file index of a directory. A bare drive
// root names the drive's root directory, as it does for the listing.
OpenOutcome ReadIdentity(const std::string& path, DirectoryIdentity* identity,
                         SystemError* error) {
  const std::string target =
      path.size() == 2 && IsBareDriveRoot(path) ? path + kPathSeparator : path;
  const HANDLE handle = ::CreateFileA(
      target.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A directory removed since the directory test is simply gone.
    if (IsGone(code)) return OpenOutcome::kNotDirectory;
    *error = SystemErrorFrom(code);
    return OpenOutcome::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool read = ::GetFileInformationByHandle(handle, &information);
  if (!read) *error = SystemErrorFrom(::GetLastError());
  ::CloseHandle(handle);
  if (!read) return OpenOutcome::kFailed;
  identity->device = information.dwVolumeSerialNumber;
  identity->index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
      information.nFileIndexLow;
  return OpenOutcome::kOpened;
}

// Suppresses the system's critical-error dialogs, such as the one for a
// drive without media, for as long as it lives.
class QuietErrorMode {
 public:
  QuietErrorMode() : previous_(::SetErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~QuietErrorMode() { ::SetErrorMode(previous_); }
  QuietErrorMode(const QuietErrorMode&) = delete;
  QuietErrorMode& operator=(const QuietErrorMode&) = delete;

 private:
  UINT previous_;
};

bool IsListedDirectory(const WIN32_FIND_DATAA& data) {
  const std::string_view name = data.cFileName;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (data.dwFileAttributes &
          (FILE_ATTRIBUTE_HIDDEN | kVolumeLabelAttribute)) == 0 &&
         name != "." && name != "..";
}

bool IsListedFile(const WIN32_FIND_DATAA& data) {
  return (data.dwFileAttributes &
          (FILE_ATTRIBUTE_HIDDEN | kVolumeLabelAttribute |
           FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Collects the names of the entries a wildcard search reports that `keep`
// accepts. A search that finds nothing, or whose directory is gone, is an
// empty result; any other failure fills `error`.
bool Search(const std::string& pattern, bool (*keep)(const WIN32_FIND_DATAA&),
            std::vector<std::string>* names, SystemError* error) {
  WIN32_FIND_DATAA data;
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (IsGone(code)) return true;
    *error = SystemErrorFrom(code);
    return false;
  }
  do {
    if (keep(data)) names->emplace_back(data.cFileName);
  } while (::FindNextFileA(search, &data));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code == ERROR_NO_MORE_FILES) return true;
  *error = SystemErrorFrom(code);
  return false;
}

// The directory a listing searches: the walk's path made absolute, except a
// bare drive root, which stands for the root of its drive as written. The
// result ends in a backslash, ready for a search pattern.
bool SearchDirectory(const std::string& path, std::string* directory,
                     SystemError* error) {
  if (IsBareDriveRoot(path)) {
    *directory = path;
  } else {
    std::string full(MAX_PATH, '\0');
    for (;;) {
      const DWORD length = ::GetFullPathNameA(
          path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) {
        *error = SystemErrorFrom(::GetLastError());
        return false;
      }
      const bool fits = length < full.size();
      full.resize(length);
      if (fits) break;
    }
    *directory = std::move(full);
  }
  if (!directory->ends_with(kPathSeparator)) *directory += kPathSeparator;
  return true;
}

class Win32Listing final : public Listing {
 public:
  Win32Listing(std::vector<std::string> directories,
               std::vector<std::string> files)
      : directories_(std::move(directories)), files_(std::move(files)) {
    entries_.reserve(directories_.size() + files_.size());
    for (const std::string& name : directories_) {
      entries_.push_back({name, ListedType::kDirectory});
    }
    // Every file gets the full directory test when it is processed, since
    // the search's attributes may be stale by then.
    for (const std::string& name : files_) {
      entries_.push_back({name, ListedType::kUnsettled});
    }
  }

  const std::vector<ListedEntry>& entries() const override { return entries_; }

 private:
  std::vector<std::string> directories_;
  std::vector<std::string> files_;
  std::vector<ListedEntry> entries_;
};

class Win32FileSystem final : public FileSystem {
 public:
  OpenOutcome OpenDirectory(const Directory* parent, std::string_view name,
                            std::unique_ptr<Directory>* directory,
                            SystemError* error) override {
    if (parent != nullptr && IsUnreachableName(name)) {
      *error = UnreachableNameError();
      return OpenOutcome::kFailed;
    }
    std::string path = PathOf(parent, name);
    if (!IsDirectoryPath(path)) return OpenOutcome::kNotDirectory;
    DirectoryIdentity identity;
    const OpenOutcome outcome = ReadIdentity(path, &identity, error);
    if (outcome == OpenOutcome::kOpened) {
      *directory = std::make_unique<Win32Directory>(std::move(path), identity);
    }
    return outcome;
  }

  bool IsDirectory(const Directory* parent, std::string_view name) override {
    return IsDirectoryPath(PathOf(parent, name));
  }

  std::unique_ptr<Listing> List(Directory& directory,
                                SystemError* error) override {
    const QuietErrorMode quiet;
    std::string location;
    if (!SearchDirectory(static_cast<Win32Directory&>(directory).path(),
                         &location, error)) {
      return nullptr;
    }
    std::vector<std::string> directories;
    std::vector<std::string> files;
    if (!Search(location + "*", IsListedDirectory, &directories, error) ||
        !Search(location + "*.*", IsListedFile, &files, error)) {
      return nullptr;
    }
    Sort(directories);
    Sort(files);
    return std::make_unique<Win32Listing>(std::move(directories),
                                          std::move(files));
  }

  RenameOutcome Rename(const Directory* parent, std::string_view old_name,
                       std::string_view new_name, SystemError* error) override {
    if (parent != nullptr && IsUnreachableName(old_name)) {
      *error = UnreachableNameError();
      return RenameOutcome::kFailed;
    }
    // MoveFileA never replaces an existing file.
    if (!::MoveFileA(PathOf(parent, old_name).c_str(),
                     PathOf(parent, new_name).c_str())) {
      *error = SystemErrorFrom(::GetLastError());
      return RenameOutcome::kFailed;
    }
    return RenameOutcome::kRenamed;
  }

 private:
  void Sort(std::vector<std::string>& names) const {
    std::vector<std::pair<std::string, std::string>> keyed;  // key, name
    keyed.reserve(names.size());
    for (std::string& name : names) {
      std::string key = order_.Key(name);
      keyed.emplace_back(std::move(key), std::move(name));
    }
    // A merge sort stays within bounds even if the locale's comparison were
    // not a strict order, which a quicksort cannot promise.
    std::stable_sort(
        keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
          return order_.Compare(a.first, a.second, b.first, b.second) < 0;
        });
    for (std::size_t i = 0; i < names.size(); ++i) {
      names[i] = std::move(keyed[i].second);
    }
  }

  NameOrder order_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace brackenwold::platform
