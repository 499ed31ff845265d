#ifndef BRACKENWOLD_WALK_READ_AHEAD_H_
#define BRACKENWOLD_WALK_READ_AHEAD_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "walk/worker_pool.h"

namespace brackenwold::walk {

// When and how far the walk opens and lists folders ahead of itself. The
// program decides it when it starts, from what it knows of the store.
struct ReadAheadPolicy {
  // How many folders may be opened ahead and held for the walk at once;
  // zero never reads ahead. The file system lowers it to the handles it has
  // room for.
  std::size_t window = 8;
  // At most this many threads open them; each waits for the file system
  // nearly all the time.
  std::size_t threads = 8;
  // Reading a folder ahead takes its opening and listing off the walk's
  // thread, and costs handing it to a worker and back: some microseconds.
  // It pays where a folder takes longer than that, as where the system
  // reads it from the disk or over a network, or lists many entries; a
  // folder of a few entries the system holds in memory takes less than the
  // handing over. So the walk times every folder's opening and listing,
  // its own and the workers', and reads ahead while folders are slow: from
  // the moment half of a sample of `sample` folders took `slow_folder` or
  // longer, until fewer than a quarter of a whole sample did. A zero
  // `slow_folder` reads ahead from the first folder to the last.
  //
  // A folder of a few entries the cache holds opens and lists in about
  // 5 microseconds; one the system must read from a local disk needs its
  // inode and its entries read, tens of microseconds each at the least.
  std::chrono::steady_clock::duration slow_folder =
      std::chrono::microseconds(50);
  std::size_t sample = 16;
  // The clock folders are timed by; read on the walk's thread and on the
  // workers'.
  std::function<std::chrono::steady_clock::time_point()> now =
      std::chrono::steady_clock::now;

  // Reading ahead while folders are seen to be slow.
  static ReadAheadPolicy WhenSlow() { return ReadAheadPolicy(); }
  // Reading ahead from the first folder on, or never.
  static ReadAheadPolicy Always(std::size_t window);
  static ReadAheadPolicy Never() { return Always(0); }
};

// Tells, from the times folders took to open and list, whether reading
// folders ahead pays, as the policy says; see ReadAheadPolicy.
class ReadAheadGauge {
 public:
  explicit ReadAheadGauge(const ReadAheadPolicy& policy);

  bool reading_ahead() const { return reading_ahead_; }
  // Whether it reads ahead always or never, so that folders need no
  // timing.
  bool fixed() const { return fixed_; }
  // A folder took `took` to open and list.
  void Timed(std::chrono::steady_clock::duration took);

 private:
  // Reading ahead always or never, whatever folders take.
  const bool fixed_;
  const std::chrono::steady_clock::duration slow_folder_;
  const std::size_t sample_;
  bool reading_ahead_;
  // Of the sample being taken.
  std::size_t timed_ = 0;
  std::size_t slow_ = 0;
};

// A pin held on a directory (platform::Directory::Pin), let go when the pin
// is destroyed or released, so that no path through the walk leaves a
// directory pinned. The directory must outlive it.
class DirectoryPin {
 public:
  DirectoryPin() = default;
  // Pins `directory`; an empty pin where it cannot be pinned.
  static DirectoryPin Take(platform::Directory& directory);
  // Holds the pin `directory` already has: a directory opened ahead comes
  // back pinned once.
  static DirectoryPin Adopt(platform::Directory& directory);
  DirectoryPin(DirectoryPin&& other) noexcept;
  DirectoryPin& operator=(DirectoryPin&& other) noexcept;
  ~DirectoryPin() { Release(); }

  explicit operator bool() const { return directory_ != nullptr; }
  // The directory pinned; only for a pin that holds one.
  platform::Directory& directory() const { return *directory_; }
  // Unpins the directory now, leaving the pin empty.
  void Release();

 private:
  explicit DirectoryPin(platform::Directory* directory)
      : directory_(directory) {}

  platform::Directory* directory_ = nullptr;
};

// A folder opened, or being opened, ahead of the walk on a worker thread:
// one job of the pool. It belongs to the walk level (or to the folder
// opened ahead) whose listing holds its entry.
struct FolderAhead;
// The folders below one folder that are opened ahead, by the index of
// their entries in its listing.
using FoldersAhead = std::map<std::size_t, std::unique_ptr<FolderAhead>>;

struct FolderAhead {
  FolderAhead(std::string_view name, std::size_t depth)
      : name(name), depth(depth) {}

  const std::string name;
  // Its depth below the root of the walk.
  const std::size_t depth;
  WorkerPool::JobId job = 0;
  // Set on the walk's thread when the job is done; until then the job's
  // own. A directory that could not be opened ahead is null, and one that
  // could not be listed has no listing.
  bool done = false;
  std::unique_ptr<platform::Directory> directory;
  // The pin `directory` came back with, held while it is ahead of the
  // walk; declared after it, so that it is let go before the directory
  // closes.
  DirectoryPin pin;
  std::unique_ptr<platform::Listing> listing;
  // How long the job took to open and list it.
  std::chrono::steady_clock::duration took{};
  // Whether the walk changed a directory without an identity while the job
  // ran, which its listing may or may not show; and whether the listing is
  // known to be out of date.
  bool changed_meanwhile = false;
  bool out_of_date = false;
  // Declared last, so that the folders opened through `directory` go
  // before it.
  FoldersAhead below;
};

// One folder of the walk's descent: its handle, its listing, the next of
// its entries to visit, and the folders below it opened ahead.
struct WalkLevel {
  std::unique_ptr<platform::Directory> directory;
  std::unique_ptr<platform::Listing> listing;
  std::size_t next_entry = 0;
  // The length of the directory's path, which its entries' paths extend.
  std::size_t path_length = 0;
  // The entries of the directory group, which come first in the listing.
  std::size_t directories = 0;
  // The depth of the nearest level above with entries of its directory
  // group left to visit, zero where there is none, so that planning skips
  // the levels between (a chain thousands of levels deep). Set when the
  // walk enters the level: the levels above it move on only once it is
  // left.
  std::size_t folders_above = 0;
  // Declared last, so that the folders opened through `directory` go
  // before it.
  FoldersAhead ahead;
};

// A folder the walk takes over from the read-ahead: the directory, its
// listing (null where the walk must list it itself), and the folders below
// it already opened ahead.
struct FolderTaken {
  std::unique_ptr<platform::Directory> directory;
  std::unique_ptr<platform::Listing> listing;
  FoldersAhead below;
};

// Plans which folders to open ahead of the walk, and hands them to the walk
// when it reaches them. It reads the folders the walk will enter next from
// the walk's own levels: the remaining subfolders of each level, deepest
// first, and below each the subfolders of the folders already listed ahead,
// in walk order. The first `window` of them are opened ahead as far as the
// descriptor room allows; each folder is opened at most once, and every
// handle a job made is released on the walk's thread. There is one for
// each walk.
class ReadAhead {
 public:
  // Folders are listed passing over the files `pass_over` names, as the
  // walk lists them; it must outlive the reading ahead.
  ReadAhead(platform::FileSystem& file_system, ReadAheadPolicy policy,
            const platform::PassOverFile& pass_over);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The entry `index` of the deepest level's listing, when it was opened
  // ahead; nothing when the walk must open it itself. Waits for a job that
  // is opening it, and cancels one that has not started.
  std::optional<FolderTaken> Take(std::vector<WalkLevel>& levels,
                                  std::size_t index);

  // Opens the entry `name` of `parent` for the walk itself, and lists a
  // directory for it, timing both for the policy.
  platform::Result<std::unique_ptr<platform::Directory>> OpenForWalk(
      platform::Directory& parent, std::string_view name);
  platform::Result<std::unique_ptr<platform::Listing>> ListForWalk(
      platform::Directory& directory);

  // The walk entered the deepest of `levels`: counts its listing and
  // plans the folders to open next.
  void Entered(std::vector<WalkLevel>& levels);

  // Cancels the folders of `ahead` not started, waits for the ones being
  // opened, and lets them all go, before the walk drops what they were
  // opened through.
  void Abandon(FoldersAhead& ahead);

  // The walk renamed, or tried to rename, an entry of `directory`. A folder
  // with an identity is entered once: one the walk renamed in was entered
  // already, and a listing of it taken ahead is never used. A folder
  // without one may be entered again, reached by another path (a link, a
  // second mount), and may be `directory`: a listing of it taken ahead
  // before then is out of date and is taken again.
  void Changed(const platform::Directory& directory);

  // Ends the walk's reading ahead: work not started is dropped, the jobs
  // under way are waited for, and the threads are stopped, so that nothing
  // is left open or running once the walk returns.
  void Finish(std::vector<WalkLevel>& levels);

 private:
  class OpeningJob;

  // What a plan has seen of the window so far.
  struct Window {
    std::size_t known = 0;
    // Folders expected below the folders still being opened, from what the
    // listings at their depth held on average.
    std::size_t expected = 0;
    // Whether the first folder of the window is the one the walk enters
    // next, with nothing to visit before.
    bool first_entered_next = false;
  };

  // The time by the policy's clock, and how long since `start`, where
  // folders are timed.
  std::chrono::steady_clock::duration Since(
      std::chrono::steady_clock::time_point start) const;
  std::chrono::steady_clock::time_point Now() const;
  // Makes room and a pool the first time a folder is to be opened ahead;
  // false when reading ahead cannot run.
  bool Begin();
  // Starts opening the folders that have come into the window; `walk_waits`
  // while the walk waits for a folder being opened ahead.
  void Plan(std::vector<WalkLevel>& levels, bool walk_waits);
  // Visits, in walk order, the subfolders listed in `listing` from entry
  // `first` to `end`, until the window is full (false), starting those not
  // yet started through `parent`.
  bool PlanBelow(platform::Directory& parent, const platform::Listing& listing,
                 std::size_t first, std::size_t end, std::size_t depth,
                 FoldersAhead& ahead, Window& window);
  // Opens the entry `name` of `parent` ahead, pinning `parent` for the job.
  bool Start(platform::Directory& parent, std::string_view name,
             std::size_t depth, std::size_t index, FoldersAhead& ahead);
  // Lists a folder taken over whose listing is out of date again, keeping
  // the folders below it that were opened ahead.
  void Relist(FolderTaken& taken);
  // Waits until the job of `folder` is done.
  void WaitFor(const FolderAhead& folder);
  // Called when the job of `folder` is done, on the walk's thread.
  void Opened(FolderAhead& folder);
  void Forget(const FolderAhead& folder);
  void CountListing(std::size_t depth, std::size_t directories);
  std::size_t ExpectedBelow(std::size_t depth) const;

  platform::FileSystem& file_system_;
  const ReadAheadPolicy policy_;
  const platform::PassOverFile& pass_over_;
  ReadAheadGauge gauge_;
  // When the walk began opening the folder it opened last, until it lists
  // it.
  std::optional<std::chrono::steady_clock::time_point> opening_started_;
  // The walk's room for folders held ahead, and the pool, from the first
  // folder opened ahead to the walk's end.
  std::size_t window_ = 0;
  bool begun_ = false;
  std::unique_ptr<WorkerPool> pool_;
  // Every folder opened or being opened ahead, wherever it is held.
  std::vector<FolderAhead*> folders_;
  // Folders found in listings, and listings, per depth.
  std::vector<std::pair<std::size_t, std::size_t>> folders_per_listing_;
};

// The number of entries at the start of a listing that are directories.
std::size_t DirectoryGroupSize(const platform::Listing& listing);

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_READ_AHEAD_H_
