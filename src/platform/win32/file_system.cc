#include "platform/file_system.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/name_order.h"
#include "platform/win32/system_message.h"

namespace brackenwold::platform {

namespace {

constexpr char kPathSeparator = '\\';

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
  return SystemError{ErrorKind::kOther, ERROR_INVALID_NAME,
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

bool IsDirectoryAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDirectoryPath(const std::string& path) {
  return IsDirectoryAttributes(::GetFileAttributesA(path.c_str()));
}

bool IsGone(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// What the directory test calls a file: the walk rewrites it instead.
SystemError NotADirectory(DWORD code) {
  return SystemError{ErrorKind::kNotDirectory, static_cast<int>(code),
                     "not a directory"};
}

// Reads the volume serial number and file index of a directory. A bare drive
// root names the drive's root directory, as it does for the listing.
Result<DirectoryIdentity> ReadIdentity(const std::string& path) {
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
  BY_HANDLE_FILE_INFORMATION information;
  const bool read = ::GetFileInformationByHandle(handle, &information);
  const DWORD code = read ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(handle);
  if (!read) return SystemErrorFrom(code);
  return DirectoryIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
          information.nFileIndexLow};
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
Status Search(const std::string& pattern, bool (*keep)(const WIN32_FIND_DATAA&),
              std::vector<std::string>* names) {
  WIN32_FIND_DATAA data;
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (IsGone(code)) return Status();
    return SystemErrorFrom(code);
  }
  do {
    if (keep(data)) names->emplace_back(data.cFileName);
  } while (::FindNextFileA(search, &data));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code == ERROR_NO_MORE_FILES) return Status();
  return SystemErrorFrom(code);
}

// The directory a listing searches: the walk's path made absolute, except a
// bare drive root, which stands for the root of its drive as written. The
// result ends in a backslash, ready for a search pattern.
Result<std::string> SearchDirectory(const std::string& path) {
  std::string directory;
  if (IsBareDriveRoot(path)) {
    directory = path;
  } else {
    directory.resize(MAX_PATH);
    for (;;) {
      const DWORD length =
          ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(directory.size()),
                             directory.data(), nullptr);
      if (length == 0) return SystemErrorFrom(::GetLastError());
      const bool fits = length < directory.size();
      directory.resize(length);
      if (fits) break;
    }
  }
  if (!directory.ends_with(kPathSeparator)) directory += kPathSeparator;
  return directory;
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

// Sorts names into listing order, making each name's key once.
void Sort(const UserLocaleNameOrder& order, std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;  // key, name
  keyed.reserve(names.size());
  for (std::string& name : names) {
    std::string key = order.Key(name);
    keyed.emplace_back(std::move(key), std::move(name));
  }
  // A merge sort stays within bounds even if the locale's comparison were
  // not a strict order, which a quicksort cannot promise.
  std::stable_sort(
      keyed.begin(), keyed.end(), [&order](const auto& a, const auto& b) {
        return order.Compare(a.first, a.second, b.first, b.second) < 0;
      });
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = std::move(keyed[i].second);
  }
}

// A directory reached by its path: the parent's path as the walk built it, a
// backslash and the name. The working directory has the empty path, so that
// a root is reached by its path as written.
class Win32Directory final : public Directory {
 public:
  Win32Directory(const UserLocaleNameOrder& order, std::string path,
                 DirectoryIdentity identity, bool reached_through_link)
      : order_(order),
        path_(std::move(path)),
        identity_(identity),
        reached_through_link_(reached_through_link) {}

  DirectoryIdentity identity() const override { return identity_; }
  bool reached_through_link() const override { return reached_through_link_; }

  Result<std::unique_ptr<Directory>> OpenDirectory(
      std::string_view name) override {
    if (!IsWorkingDirectory() && IsUnreachableName(name)) {
      return UnreachableNameError();
    }
    std::string path = PathOf(name);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (!IsDirectoryAttributes(attributes)) {
      return NotADirectory(ERROR_DIRECTORY);
    }
    Result<DirectoryIdentity> identity = ReadIdentity(path);
    if (!identity.ok()) return identity.error();
    // Junctions and directory links are reparse points.
    const bool through_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return std::unique_ptr<Directory>(std::make_unique<Win32Directory>(
        order_, std::move(path), identity.value(), through_link));
  }

  bool IsDirectory(std::string_view name) override {
    return IsDirectoryPath(PathOf(name));
  }

  bool EntryExists(std::string_view name) override {
    return ::GetFileAttributesA(PathOf(name).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }

  Result<std::unique_ptr<Listing>> List() override {
    const QuietErrorMode quiet;
    Result<std::string> location = SearchDirectory(path_);
    if (!location.ok()) return location.error();
    std::vector<std::string> directories;
    std::vector<std::string> files;
    if (Status searched =
            Search(location.value() + "*", IsListedDirectory, &directories);
        !searched.ok()) {
      return searched.error();
    }
    if (Status searched =
            Search(location.value() + "*.*", IsListedFile, &files);
        !searched.ok()) {
      return searched.error();
    }
    Sort(order_, directories);
    Sort(order_, files);
    return std::unique_ptr<Listing>(std::make_unique<Win32Listing>(
        std::move(directories), std::move(files)));
  }

  Status Rename(std::string_view old_name, std::string_view new_name) override {
    if (!IsWorkingDirectory() && IsUnreachableName(old_name)) {
      return UnreachableNameError();
    }
    // MoveFileA never replaces an existing file.
    if (!::MoveFileA(PathOf(old_name).c_str(), PathOf(new_name).c_str())) {
      return SystemErrorFrom(::GetLastError());
    }
    return Status();
  }

 private:
  bool IsWorkingDirectory() const { return path_.empty(); }

  std::string PathOf(std::string_view name) const {
    if (IsWorkingDirectory()) return std::string(name);
    std::string path = path_;
    path += kPathSeparator;
    path += name;
    return path;
  }

  const UserLocaleNameOrder& order_;
  std::string path_;
  DirectoryIdentity identity_;
  bool reached_through_link_;
};

class Win32FileSystem final : public FileSystem {
 public:
  char separator() const override { return kPathSeparator; }

  Directory& WorkingDirectory() override { return working_directory_; }

  Result<std::string> ReadFile(std::string_view path) override {
    const HANDLE file =
        ::CreateFileA(std::string(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemErrorFrom(::GetLastError());
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
      DWORD count = 0;
      if (!::ReadFile(file, buffer, sizeof(buffer), &count, nullptr)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        return SystemErrorFrom(code);
      }
      if (count == 0) break;
      content.append(buffer, count);
    }
    ::CloseHandle(file);
    return content;
  }

  int CompareNames(std::string_view a, std::string_view b) override {
    return order_.Compare(order_.Key(a), a, order_.Key(b), b);
  }

  SystemError RenameError(ErrorKind kind) const override {
    // What MoveFileA answers for a taken new name and a missing old one.
    return SystemErrorFrom(kind == ErrorKind::kExists ? ERROR_ALREADY_EXISTS
                                                      : ERROR_FILE_NOT_FOUND);
  }

  std::string RootLocation(std::string_view /*written_root*/,
                           std::string_view trimmed_root) const override {
    // "C:\" is trimmed to "C:", which the listing still takes for the root
    // of the drive, so the trimmed root is always the place to open.
    return std::string(trimmed_root);
  }

 private:
  UserLocaleNameOrder order_;
  Win32Directory working_directory_{order_, "", DirectoryIdentity{}, false};
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace brackenwold::platform
