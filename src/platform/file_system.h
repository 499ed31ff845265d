#ifndef BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_
#define BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace brackenwold::platform {

// What a listing knows about an entry's type when it is listed. The walk
// uses it to pick the cheapest exact directory test for the entry.
enum class ListedType {
  // A directory (after following links) when it was listed; it is opened
  // as a directory to find out whether it still is one.
  kDirectory,
  // A file that is known not to be a directory, not through a link either.
  // It is tested again only when it is about to be renamed.
  kFile,
  // Anything whose type the listing did not settle (a link that did not lead
  // to a directory, or an entry the platform does not describe); it gets a
  // full directory test when it is reached.
  kUnsettled,
  // A directory or a file that the platform lists under a name its own
  // services would take for another entry or for none (on Windows, a name
  // the system code page cannot spell exactly). The name is only fit for
  // the problem line: the entry is reported, never entered or renamed, and
  // takes no digits.
  kUnreachableDirectory,
  kUnreachableFile,
};

// True for the types a listing puts in its first group, the directories.
inline bool IsInDirectoryGroup(ListedType type) {
  return type == ListedType::kDirectory ||
         type == ListedType::kUnreachableDirectory;
}

struct ListedEntry {
  std::string_view name;
  ListedType type;
};

// A snapshot of one directory's entries in walk order: every non-hidden
// directory first, then every other non-hidden entry, each group in the
// platform's case-insensitive locale order with ties broken by raw bytes.
// "." and ".." are never listed. The names stay valid as long as the
// listing lives.
class Listing {
 public:
  virtual ~Listing() = default;
  virtual const std::vector<ListedEntry>& entries() const = 0;
};

// Identifies a directory object on its device (device and inode on Linux,
// volume serial number and file id or index on Windows), so that a link
// leading back to an ancestor can be recognised.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  // The upper half of a 128-bit file id; zero where indexes are 64 bits.
  std::uint64_t index_high = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

struct DirectoryIdentityHash {
  std::size_t operator()(const DirectoryIdentity& identity) const {
    return std::hash<std::uint64_t>()(identity.index * 31 + identity.device);
  }
};

// A directory opened and listed ahead of the walk, on a thread other than
// the walk's, so that a file system with slow round trips serves several
// listings at once. The directories below it are opened ahead through it in
// turn; the walk takes it over as an ordinary Directory once it reaches it
// (Directory::Adopt). A DirectoryAhead is only ever adopted by a directory of
// the file system that opened it.
//
// OpenAhead may run on several threads at once, on one object as on many;
// listing() is read by one thread once the object has been handed to it.
class DirectoryAhead {
 public:
  virtual ~DirectoryAhead() = default;

  // Opens the entry `name` as a directory and takes its listing, in one
  // step. Only a plain directory (not reached through a link) that opens and
  // lists without a problem is opened ahead; for anything else it answers
  // null, and the walk examines the entry itself when it reaches it, so that
  // every problem is reported exactly as without reading ahead.
  virtual std::unique_ptr<DirectoryAhead> OpenAhead(std::string_view name) = 0;

  // The listing taken when the directory was opened ahead; null for a handle
  // made by Directory::ReadAhead, and once the directory has been adopted.
  virtual const Listing* listing() const = 0;

  // The identity of the directory opened ahead, as Directory::identity()
  // would give it.
  virtual std::optional<DirectoryIdentity> identity() const = 0;
};

// An open directory, through which the entries inside it are reached by
// their names. A directory stays usable for as long as its handle lives,
// even where the platform has to reopen it behind the scenes; if it can no
// longer be reached as the same directory, its operations fail.
class Directory {
 public:
  virtual ~Directory() = default;

  // The identity the directory had when it was opened, or none where the
  // platform cannot tell it apart from other directories reliably. A
  // directory without one is never taken for an ancestor: a link back to it
  // is walked again until its paths grow too long for the platform.
  virtual std::optional<DirectoryIdentity> identity() const = 0;

  // True when the name it was opened by is a link (or, on Windows, another
  // reparse point) that leads to it.
  virtual bool reached_through_link() const = 0;

  // Opens the entry `name` as a directory, following links. Fails with
  // ErrorKind::kNotFound or kPathNotFound where nothing is found by the
  // name, links followed (a broken link included), with
  // ErrorKind::kNotDirectory for everything else the directory test calls a
  // file (not a directory, too long for the platform), with
  // ErrorKind::kUntrustedLink for a link the platform will not follow for
  // this process, and with another kind for a directory that cannot be
  // opened.
  virtual Result<std::unique_ptr<Directory>> OpenDirectory(
      std::string_view name) = 0;

  // The directory test: true when `name` exists and is a directory after
  // following links. Anything that cannot be examined is not a directory.
  virtual bool IsDirectory(std::string_view name) = 0;

  // True when an entry named `name` exists, whatever it is; a link counts
  // as itself, not as what it leads to.
  virtual bool EntryExists(std::string_view name) = 0;

  // Takes the snapshot of this directory's entries. A directory that
  // vanished meanwhile gives an empty listing, not an error.
  virtual Result<std::unique_ptr<Listing>> List() = 0;

  // A handle through which the subdirectories of this directory are opened
  // ahead of the walk, on other threads; null where the platform cannot read
  // ahead from this directory.
  virtual std::unique_ptr<DirectoryAhead> ReadAhead() = 0;

  // The directory that OpenDirectory(name) would give, made from `ahead`,
  // which was opened ahead as the entry `name` of this directory. Its first
  // List() answers with the listing taken ahead. Null when the platform
  // cannot take it over; the walk then opens the entry itself.
  virtual std::unique_ptr<Directory> Adopt(std::string_view name,
                                           DirectoryAhead& ahead) = 0;

  // Renames the entry `old_name` to `new_name` in this directory without
  // ever replacing an existing entry: a taken name fails with
  // ErrorKind::kExists. Renaming to the identical name succeeds without
  // changing anything as long as the entry exists.
  virtual Status Rename(std::string_view old_name,
                        std::string_view new_name) = 0;
};

// The file services the walk runs on.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The character that joins a directory and an entry name in paths.
  virtual char separator() const = 0;

  // The process's working directory, in which whole paths name entries as
  // the system resolves them (absolute, or relative to the working
  // directory): the root of a walk is reached through it.
  virtual Directory& WorkingDirectory() = 0;

  // The whole content of the file at `path`, read as bytes.
  virtual Result<std::string> ReadFile(std::string_view path) = 0;

  // Orders two names within a listing group as listings do: negative, zero
  // or positive as `a` sorts before, with or after `b`.
  virtual int CompareNames(std::string_view a, std::string_view b) = 0;

  // Sets aside room for the handles of the directories that a read-ahead of
  // `window` directories keeps open, and returns the window it has room for
  // (zero for none). Asked once, before the first directory is opened ahead.
  virtual std::size_t ReserveForReadingAhead(std::size_t window) = 0;

  // The error that Directory::Rename fails with when the new name is taken
  // (ErrorKind::kExists) or the old name is missing (ErrorKind::kNotFound),
  // for a preview that must say what a rename would.
  virtual SystemError RenameError(ErrorKind kind) const = 0;

  // The path to open for the root of a run, given the root as the user
  // wrote it and as it is after trimming its one trailing separator. The two
  // differ only where trimming leaves an empty string that still names the
  // file system's root (Linux "/").
  virtual std::string RootLocation(std::string_view written_root,
                                   std::string_view trimmed_root) const = 0;
};

// The real file system of the platform this program was built for.
std::unique_ptr<FileSystem> MakeFileSystem();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_
