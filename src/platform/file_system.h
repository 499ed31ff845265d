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

#include "platform/output_stream.h"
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

// Whether listings leave out an entry for its name alone, whatever it is.
// Where being hidden is an attribute of the file, which a rename keeps, no
// name is.
bool HiddenByName(std::string_view name);

// Tells by its name alone whether a plain file is one the walk passes over
// wherever it stands in the order: it is neither renamed nor reported, only
// counted. A listing may leave such files out and count them instead, which
// spares ordering a folder whose files all stay as they are. It may be
// called on any thread that takes a listing; an empty one passes over
// nothing.
using PassOverFile = std::function<bool(std::string_view name)>;

// A snapshot of one directory's entries in walk order: every non-hidden
// directory first, then every other non-hidden entry, each group in the
// platform's case-insensitive locale order with ties broken by raw bytes.
// "." and ".." are never listed, nor the files passed over (see
// PassOverFile), which are counted. The names stay valid as long as the
// listing lives. Entries are given one at a time, so that a listing may
// hold them more compactly than as views: a folder of a million names
// keeps its listing while the walk is in it.
class Listing {
 public:
  virtual ~Listing() = default;
  // How many entries the listing holds.
  virtual std::size_t size() const = 0;
  // The entry at `index`, below size(), in walk order.
  virtual ListedEntry entry(std::size_t index) const = 0;
  // How many files of the directory the listing passed over rather than
  // list: only files known not to be directories, not through a link
  // either (those the listing would give ListedType::kFile).
  virtual std::size_t files_passed_over() const { return 0; }
};

// Identifies a directory or a file on its device (device and inode on
// Linux, volume serial number and file id or index on Windows), so that a
// link leading back to an ancestor can be recognised, and a renamed file
// told from another that took its name since.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  // The upper half of a 128-bit file id; zero where indexes are 64 bits.
  std::uint64_t index_high = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return std::hash<std::uint64_t>()(identity.index * 31 + identity.device);
  }
};

// A time a file system keeps for a file, as it gives it.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// A file's size and the time its inode last changed (a write, a rename, a
// new link), which a file put in its place since has later.
struct FileChange {
  std::uint64_t size = 0;
  FileTime changed;
  bool operator==(const FileChange&) const = default;
};

// What tells a file from another that takes its name later. The identity
// alone may not: a file system may give a deleted file's inode number to
// the next file made (ext4 does at once), or number inodes by path, so that
// a rename by a new link changes the number (sshfs).
struct EntryStamp {
  FileIdentity identity;
  // When the file was made; none where the file system keeps no such time.
  std::optional<FileTime> born;
  // None where the platform does not read them.
  std::optional<FileChange> change;
};

// What the walk reads of a file before renaming it: the directory test,
// and what tells the entry it renames from a file that takes its name later.
struct EntryExamination {
  // As Directory::IsDirectory tells it.
  bool is_directory = false;
  // As Directory::StampOf reads it; none where it could not be read.
  std::optional<EntryStamp> stamp;
};

// A journal a run has just created: the stream to write it through, and
// what tells the file apart should the walk meet it in its own tree.
struct CreatedJournal {
  std::unique_ptr<OutputStream> stream;
  // The file's name in its folder, as the folder lists it.
  std::string name;
  // Its path, as given, or the folder given and the name chosen there.
  std::string path;
  // The file's identity as created, read from the handle it is written
  // through; none where its volume tells files apart by nothing.
  std::optional<FileIdentity> identity;
};

// Hears of each name a rename takes for a while in its folder, where the
// platform cannot rename without replacing in one step and moves the file
// there on its way (see Directory::RenameTellingAside).
class AsideNames {
 public:
  virtual ~AsideNames() = default;
  // Told before anything takes `name`; a failure ends the rename there,
  // with nothing changed.
  virtual Status Taking(std::string_view name) = 0;
};

// The names to try, one after the other, for a journal created in a
// folder: the first is called with 1.
using JournalNames = std::function<std::string(unsigned attempt)>;

// Who a directory is opened for, which decides what OpenDirectory may do.
enum class Opening {
  // The walk itself, on its own thread: links are followed where the
  // platform trusts them, and the handles of other directories may be
  // closed to make room for the new one (they reopen when next used).
  kForWalk,
  // Ahead of the walk, on a worker thread, through a directory the walk
  // keeps pinned (Directory::Pin). Only a plain directory is opened: a link,
  // or anything else the walk would have to judge, fails and is left to the
  // walk. The handle comes from the room set aside for reading ahead, never
  // from closing another, and the new directory comes back pinned once; it
  // fails where no room is left.
  kAhead,
};

// An open directory, through which the entries inside it are reached by
// their names. A directory stays usable for as long as its handle lives,
// even where the platform has to reopen it behind the scenes. What it is
// bound to differs by system:
//   Linux   its descriptor, which follows the folder wherever it is renamed
//           while it is open. One closed to make room is reopened by its
//           name in its parent, and only where what has the name still has
//           the identity it was opened with; otherwise its operations fail.
//   Windows its whole path, and no handle is held between calls. Every
//           operation resolves the path anew: a folder renamed or moved away
//           is not followed (its operations find it gone, as they would a
//           removed folder), and a folder that has taken its path meanwhile
//           is acted in as this one, unchecked.
//
// Threads: every operation runs on the walk's thread, with one exception.
// While a directory is pinned, a worker thread may call
// OpenDirectory(name, Opening::kAhead) on it, and List() and identity() on
// the directory that gives, at the same time as the walk goes on with this
// and every other directory. A directory opened on a worker is handed to
// the walk's thread whole, and is the walk's from then on: it is unpinned
// and destroyed there, like every other.
// Who may take an entry out of a directory, root aside.
enum class EntryRemovers { kOnlyWe, kItsOwner, kOthersToo };

class Directory {
 public:
  virtual ~Directory() = default;

  // The identity the directory had when it was opened, or none where the
  // platform cannot tell it apart from other directories reliably. A
  // directory without one is never taken for an ancestor: a link back to it
  // is walked again until its paths grow too long for the platform.
  virtual std::optional<FileIdentity> identity() const = 0;

  // True when the name it was opened by is a link (or, on Windows, another
  // reparse point) that leads to it.
  virtual bool reached_through_link() const = 0;

  // Opens the entry `name` as a directory, the one way a directory is
  // opened, for the walk and ahead of it alike (see Opening). For the walk
  // it follows links, and fails with ErrorKind::kNotFound or kPathNotFound
  // where nothing is found by the name, links followed (a broken link
  // included), with ErrorKind::kNotDirectory for everything else the
  // directory test calls a file (not a directory, too long for the
  // platform), with ErrorKind::kUntrustedLink for a link the platform will
  // not follow for this process, and with another kind for a directory that
  // cannot be opened.
  virtual Result<std::unique_ptr<Directory>> OpenDirectory(
      std::string_view name, Opening opening = Opening::kForWalk) = 0;

  // Keeps the directory's handle open until a matching Unpin, so that
  // worker threads may open its entries ahead meanwhile; pins nest. False,
  // with nothing pinned, where the platform has no room to keep it open or
  // (on Linux) it can no longer be reached as the same directory.
  virtual bool Pin() = 0;
  virtual void Unpin() = 0;

  // The directory test: true when `name` exists and is a directory after
  // following links. Anything that cannot be examined is not a directory.
  virtual bool IsDirectory(std::string_view name) = 0;

  // The directory test of the entry `name`, about to be renamed, which the
  // folder's listing gave as `listed`. A real file system tests it anew,
  // whatever the listing said, since it may have changed since. Only a
  // directory that renames nothing may take a ListedType::kFile at its
  // listing's word, where it trusts that listing.
  virtual bool IsDirectoryToRename(std::string_view name, ListedType listed) {
    static_cast<void>(listed);
    return IsDirectory(name);
  }

  // True when an entry named `name` exists, whatever it is; a link counts
  // as itself, not as what it leads to.
  virtual bool EntryExists(std::string_view name) = 0;

  // Who may have removed an entry missing from the directory: only root
  // and the user this process runs as (a folder of theirs that no one else
  // may write in), its owner besides them, or others as well (its group or
  // others may write in it, sticky or not, or that cannot be read). Its
  // owner on platforms whose names hold no line break (Windows), where
  // nothing that asks is ever reached.
  virtual EntryRemovers WhoMayRemoveEntries() {
    return EntryRemovers::kItsOwner;
  }

  // The identity of the entry `name` itself, whatever it is (a link counts
  // as itself, not as what it leads to): the entry Rename would move. Fails
  // with ErrorKind::kNotFound where nothing has the name.
  virtual Result<FileIdentity> EntryIdentity(std::string_view name) = 0;

  // The entry's identity and what else tells it from a file that takes its
  // name later, as EntryIdentity reads it. Platforms that read nothing more
  // give the identity alone.
  virtual Result<EntryStamp> StampOf(std::string_view name) {
    Result<FileIdentity> identity = EntryIdentity(name);
    if (!identity.ok()) return identity.error();
    return EntryStamp{identity.value(), std::nullopt, std::nullopt};
  }

  // The directory test of an entry about to be renamed and, for one that
  // is no directory, its stamp, in one look at the entry where the
  // platform can take both from it.
  virtual EntryExamination Examine(std::string_view name) {
    EntryExamination examination{IsDirectory(name), std::nullopt};
    if (examination.is_directory) return examination;
    if (Result<EntryStamp> stamp = StampOf(name); stamp.ok()) {
      examination.stamp = stamp.value();
    }
    return examination;
  }

  // Takes the snapshot of this directory's entries, passing over the files
  // `pass_over` names where the platform can tell they are plain files. A
  // directory that vanished meanwhile gives an empty listing, not an error.
  virtual Result<std::unique_ptr<Listing>> List(
      const PassOverFile& pass_over) = 0;

  // Renames the entry `old_name` to `new_name` in this directory without
  // ever replacing an existing entry: a taken name fails with
  // ErrorKind::kExists. Renaming to the identical name succeeds without
  // changing anything as long as the entry exists.
  virtual Status Rename(std::string_view old_name,
                        std::string_view new_name) = 0;

  // As Rename, telling `aside` each name of the folder the rename takes
  // for a while before it does, so that a rename ended midway can be
  // found again under that name. Platforms that rename in one step take
  // none.
  virtual Status RenameTellingAside(std::string_view old_name,
                                    std::string_view new_name,
                                    AsideNames& aside) {
    static_cast<void>(aside);
    return Rename(old_name, new_name);
  }

  // Removes the entry `name`, a file that another name of the folder still
  // holds: a name a rename took for a while and left behind. Platforms
  // whose renames take no such name have none to remove.
  virtual Status RemoveLink(std::string_view name) {
    static_cast<void>(name);
    return SystemError{ErrorKind::kOther, 0,
                       "this system's renames leave no second name to "
                       "remove"};
  }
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

  // The content of the journal at `path`, read as bytes. Only a regular
  // file is read, and no more of it than its size when it was opened, so
  // that a device or a pipe fails at once instead of growing or waiting
  // without end. Where the process runs with full privileges, a file that
  // another user could have written, or placed, is refused: it must be owned
  // by the privileged user or the one running the program and writable by
  // nobody else, and so must every folder on its way there unless a folder
  // has the sticky bit (see platform/linux/trusted_path.h).
  virtual Result<std::string> ReadFile(std::string_view path) = 0;

  // Creates the file at `path` for writing, new: it fails with
  // ErrorKind::kExists where any entry has the name already, a link
  // included, so that nothing is ever written through a link or over
  // another file. Only its owner may read or write it. Every Flush of the
  // stream hands what was written to the operating system. Where the
  // process runs with full privileges, the folder it is created in must
  // pass the trust check of ReadFile, and the file is created in the very
  // folder that was checked; an untrusted one fails with
  // ErrorKind::kAccessDenied and a reason that names it.
  //
  // Where `path` names a folder, the journal is created in it, in the very
  // folder opened once (and checked, on a privileged run), under the first
  // name of `names` that no entry has.
  virtual Result<CreatedJournal> CreateJournal(std::string_view path,
                                               const JournalNames& names) = 0;

  // How many directories may be opened ahead of the walk and held at once
  // (each with the pinned directory it was opened through) without ever
  // leaving the walk short of the handles it needs itself: zero where the
  // walk needs every handle the process may still open. Asked when a walk
  // begins, once the process has opened everything else it keeps open.
  virtual std::size_t RoomForOpeningsAhead() = 0;

  // The path to open for the root of a run, given the root as the user
  // wrote it and as it is after trimming its one trailing separator. The two
  // differ only where trimming leaves an empty string that still names the
  // file system's root (Linux "/").
  virtual std::string RootLocation(std::string_view written_root,
                                   std::string_view trimmed_root) const = 0;

  // Where the last name of the root at `location` starts, for a root that
  // is renamed rather than walked: it is then renamed by that name in the
  // folder the path before it names, opened as the walk opens folders, so
  // that every link on the way there is judged as the walk judges links.
  // Zero where the root is renamed by its whole path in the working
  // directory, on platforms whose system resolves every link itself, and
  // for a root without a folder in its path.
  virtual std::size_t RootNameStart(std::string_view location) const {
    static_cast<void>(location);
    return 0;
  }

  // True where the system resolves a whole path itself, every link, "."
  // and ".." on it included, as the walk leaves it to do for the root (see
  // RootNameStart): a folder the undo reaches again is then opened by its
  // whole path in the working directory, so that the path means what it
  // meant to the run. Elsewhere the undo opens it one name at a time.
  virtual bool ResolvesWholePaths() const { return false; }
};

// The real file system of the platform this program was built for.
std::unique_ptr<FileSystem> MakeFileSystem();

// True where the system says the store holding `path` is reached over a
// network, so that every opening waits for a round trip; false where it is
// local or cannot tell.
bool IsNetworkStore(std::string_view path);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_
