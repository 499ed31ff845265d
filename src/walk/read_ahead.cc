#include "walk/read_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

namespace brackenwold::walk {

using platform::Directory;
using platform::ListedType;
using platform::Listing;
using platform::Result;

std::size_t DirectoryGroupSize(const Listing& listing) {
  std::size_t directories = 0;
  while (directories < listing.size() &&
         platform::IsInDirectoryGroup(listing.entry(directories).type)) {
    ++directories;
  }
  return directories;
}

DirectoryPin DirectoryPin::Take(Directory& directory) {
  return directory.Pin() ? DirectoryPin(&directory) : DirectoryPin();
}

DirectoryPin DirectoryPin::Adopt(Directory& directory) {
  return DirectoryPin(&directory);
}

DirectoryPin::DirectoryPin(DirectoryPin&& other) noexcept
    : directory_(std::exchange(other.directory_, nullptr)) {}

DirectoryPin& DirectoryPin::operator=(DirectoryPin&& other) noexcept {
  if (this != &other) {
    Release();
    directory_ = std::exchange(other.directory_, nullptr);
  }
  return *this;
}

void DirectoryPin::Release() {
  if (directory_ != nullptr) std::exchange(directory_, nullptr)->Unpin();
}

ReadAheadPolicy ReadAheadPolicy::Always(std::size_t window) {
  ReadAheadPolicy policy;
  policy.window = window;
  policy.slow_folder = std::chrono::steady_clock::duration::zero();
  return policy;
}

ReadAheadGauge::ReadAheadGauge(const ReadAheadPolicy& policy)
    : fixed_(policy.window == 0 ||
             policy.slow_folder == std::chrono::steady_clock::duration::zero()),
      slow_folder_(policy.slow_folder),
      sample_(std::max<std::size_t>(policy.sample, 1)),
      reading_ahead_(policy.window != 0 && fixed_) {}

void ReadAheadGauge::Timed(std::chrono::steady_clock::duration took) {
  if (fixed_) return;
  ++timed_;
  if (took >= slow_folder_) ++slow_;
  if (slow_ * 2 >= sample_) reading_ahead_ = true;
  if (timed_ < sample_) return;
  if (slow_ * 4 < sample_) reading_ahead_ = false;
  timed_ = 0;
  slow_ = 0;
}

// Opens one folder ahead of the walk and lists it, the way the walk would
// but for links, which are left to the walk to judge. Run on a worker; Done
// hands the result to the folder on the walk's thread.
class ReadAhead::OpeningJob final : public WorkerPool::Job {
 public:
  OpeningJob(ReadAhead& read_ahead, FolderAhead& folder, DirectoryPin parent)
      : read_ahead_(read_ahead),
        folder_(folder),
        name_(folder.name),
        parent_(std::move(parent)) {}

  void Run() override {
    const auto start = read_ahead_.Now();
    // Out of memory, nothing is held ahead: the walk opens the folder
    // itself, and meets the shortage on its own thread, which can end the
    // run with its report.
    try {
      OpenAndList();
    } catch (const std::bad_alloc&) {
      listing_.reset();
      directory_pin_.Release();
      directory_.reset();
    }
    took_ = read_ahead_.Since(start);
  }

  void Done(bool ran) override {
    // The parent is unpinned here rather than with the job, which the pool
    // may keep a while: a walk that ends waits for the jobs under way only
    // once the ones it dropped no longer hold the room they pinned.
    parent_.Release();
    folder_.done = true;
    if (!ran) return;
    folder_.directory = std::move(directory_);
    folder_.pin = std::move(directory_pin_);
    folder_.listing = std::move(listing_);
    folder_.took = took_;
    read_ahead_.Opened(folder_);
  }

 private:
  void OpenAndList() {
    Result<std::unique_ptr<Directory>> opened =
        parent_.directory().OpenDirectory(name_, platform::Opening::kAhead);
    if (!opened.ok()) return;
    directory_ = std::move(opened.value());
    directory_pin_ = DirectoryPin::Adopt(*directory_);
    Result<std::unique_ptr<Listing>> listing =
        directory_->List(read_ahead_.pass_over_);
    if (listing.ok()) listing_ = std::move(listing.value());
  }

  ReadAhead& read_ahead_;
  // Outlives the job: a folder is only let go once its job is done.
  FolderAhead& folder_;
  // The job's own until Done.
  const std::string name_;
  // Pinned for as long as the job may open through it.
  DirectoryPin parent_;
  std::unique_ptr<Directory> directory_;
  // The pin the directory comes back with.
  DirectoryPin directory_pin_;
  std::unique_ptr<Listing> listing_;
  std::chrono::steady_clock::duration took_{};
};

ReadAhead::ReadAhead(platform::FileSystem& file_system, ReadAheadPolicy policy,
                     const platform::PassOverFile& pass_over)
    : file_system_(file_system),
      policy_(policy),
      pass_over_(pass_over),
      gauge_(policy) {}

ReadAhead::~ReadAhead() = default;

std::optional<FolderTaken> ReadAhead::Take(std::vector<WalkLevel>& levels,
                                           std::size_t index) {
  FoldersAhead& ahead = levels.back().ahead;
  const auto found = ahead.find(index);
  if (found == ahead.end()) return std::nullopt;
  std::unique_ptr<FolderAhead> folder = std::move(found->second);
  ahead.erase(found);
  // Whatever the walk opened last was not this folder.
  opening_started_.reset();
  // A job that has not started yet is cancelled: the walk is here, and
  // opens the folder itself rather than wait for a thread to come free.
  if (!folder->done && !pool_->Cancel(folder->job)) {
    while (!folder->done) {
      pool_->WaitForFinished();
      // Listings finished meanwhile may show folders to start while the
      // walk waits.
      if (!folder->done) Plan(levels, /*walk_waits=*/true);
    }
  }
  Forget(*folder);
  if (folder->directory == nullptr) {
    Abandon(folder->below);
    return std::nullopt;
  }
  // The folder is the walk's from here on; the jobs below it pinned it for
  // themselves.
  folder->pin.Release();
  FolderTaken taken{std::move(folder->directory), std::move(folder->listing),
                    std::move(folder->below)};
  if (folder->out_of_date) Relist(taken);
  return taken;
}

void ReadAhead::Relist(FolderTaken& taken) {
  // Listed again through the handle already open. The folders below that
  // were opened ahead are still the folders they were: each keeps its
  // place under its name in the new listing, unless the name is gone.
  Result<std::unique_ptr<Listing>> listing = taken.directory->List(pass_over_);
  if (!listing.ok()) {
    // The walk lists it itself, and reports what goes wrong.
    taken.listing.reset();
    Abandon(taken.below);
    return;
  }
  taken.listing = std::move(listing.value());
  FoldersAhead placed;
  for (std::size_t index = 0; index < taken.listing->size(); ++index) {
    const platform::ListedEntry listed = taken.listing->entry(index);
    if (listed.type != ListedType::kDirectory) continue;
    const auto same = std::find_if(
        taken.below.begin(), taken.below.end(),
        [&](const auto& entry) { return entry.second->name == listed.name; });
    if (same == taken.below.end()) continue;
    placed.emplace(index, std::move(same->second));
    taken.below.erase(same);
  }
  Abandon(taken.below);
  taken.below = std::move(placed);
}

Result<std::unique_ptr<Directory>> ReadAhead::OpenForWalk(
    Directory& parent, std::string_view name) {
  opening_started_ = Now();
  return parent.OpenDirectory(name);
}

Result<std::unique_ptr<Listing>> ReadAhead::ListForWalk(Directory& directory) {
  // Timed from its opening where the walk opened it: what happens between
  // takes next to nothing.
  const auto start = opening_started_ ? *opening_started_ : Now();
  opening_started_.reset();
  Result<std::unique_ptr<Listing>> listing = directory.List(pass_over_);
  gauge_.Timed(Since(start));
  return listing;
}

std::chrono::steady_clock::time_point ReadAhead::Now() const {
  return gauge_.fixed() ? std::chrono::steady_clock::time_point()
                        : policy_.now();
}

std::chrono::steady_clock::duration ReadAhead::Since(
    std::chrono::steady_clock::time_point start) const {
  return gauge_.fixed() ? std::chrono::steady_clock::duration::zero()
                        : policy_.now() - start;
}

void ReadAhead::Entered(std::vector<WalkLevel>& levels) {
  WalkLevel& level = levels.back();
  level.directories = DirectoryGroupSize(*level.listing);
  if (policy_.window == 0) return;
  if (levels.size() >= 2) {
    const WalkLevel& parent = levels[levels.size() - 2];
    level.folders_above = parent.next_entry < parent.directories
                              ? levels.size() - 1
                              : parent.folders_above;
  }
  CountListing(levels.size() - 1, level.directories);
  Plan(levels, /*walk_waits=*/false);
}

void ReadAhead::Abandon(FoldersAhead& ahead) {
  // Most folders have nothing opened ahead below them.
  if (ahead.empty()) return;
  for (auto& [index, folder] : ahead) {
    if (!folder->done && !pool_->Cancel(folder->job)) WaitFor(*folder);
    Abandon(folder->below);
    Forget(*folder);
  }
  ahead.clear();
}

void ReadAhead::WaitFor(const FolderAhead& folder) {
  while (!folder.done) pool_->WaitForFinished();
}

void ReadAhead::Forget(const FolderAhead& folder) {
  std::erase(folders_, &folder);
}

void ReadAhead::Changed(const Directory& directory) {
  // A directory has an identity, or has none, however it is reached: one
  // with an identity is no folder without one.
  if (directory.identity()) return;
  for (FolderAhead* folder : folders_) {
    // One still being opened is settled once it is.
    if (!folder->done) {
      folder->changed_meanwhile = true;
    } else if (folder->directory != nullptr && !folder->directory->identity()) {
      folder->out_of_date = true;
    }
  }
}

void ReadAhead::Opened(FolderAhead& folder) {
  gauge_.Timed(folder.took);
  if (folder.directory == nullptr) return;
  if (folder.changed_meanwhile && !folder.directory->identity()) {
    folder.out_of_date = true;
  }
  if (folder.listing != nullptr && !folder.out_of_date) {
    CountListing(folder.depth, DirectoryGroupSize(*folder.listing));
  }
}

void ReadAhead::Finish(std::vector<WalkLevel>& levels) {
  if (pool_ != nullptr) {
    // Work not started is dropped at once, before the wait for the jobs
    // under way, so that no thread comes free to start any of it.
    pool_->Drain();
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
      Abandon(level->ahead);
    }
  }
  pool_.reset();
}

bool ReadAhead::Begin() {
  if (begun_) return pool_ != nullptr;
  begun_ = true;
  window_ = std::min(policy_.window, file_system_.RoomForOpeningsAhead());
  if (window_ == 0) return false;
  auto pool = std::make_unique<WorkerPool>(std::min(policy_.threads, window_));
  if (!pool->usable()) return false;
  pool_ = std::move(pool);
  return true;
}

void ReadAhead::Plan(std::vector<WalkLevel>& levels, bool walk_waits) {
  if (!gauge_.reading_ahead()) return;
  if (pool_ != nullptr) pool_->RunFinished();
  Window window;
  window.first_entered_next =
      !walk_waits && levels.back().next_entry < levels.back().directories;
  for (std::size_t depth = levels.size(); depth != 0;
       depth = levels[depth - 1].folders_above) {
    WalkLevel& level = levels[depth - 1];
    if (!PlanBelow(*level.directory, *level.listing, level.next_entry,
                   level.directories, depth, level.ahead, window)) {
      return;
    }
  }
}

bool ReadAhead::PlanBelow(Directory& parent, const Listing& listing,
                          std::size_t first, std::size_t end, std::size_t depth,
                          FoldersAhead& ahead, Window& window) {
  for (std::size_t index = first; index < end; ++index) {
    const platform::ListedEntry listed = listing.entry(index);
    if (listed.type != ListedType::kDirectory) continue;
    if (window.known >= policy_.window) return false;
    ++window.known;
    auto found = ahead.find(index);
    if (found == ahead.end() && window.known == 1 &&
        window.first_entered_next) {
      // Handed to a worker, it would only make the walk wait for a thread
      // to open what the walk can open itself now; so a chain of folders
      // one below the other is never read ahead.
      continue;
    }
    if (found == ahead.end()) {
      // A folder is started only where the folders expected below the ones
      // before it, still being opened, leave it inside the window.
      if (window.known + window.expected > policy_.window ||
          !Start(parent, listed.name, depth, index, ahead)) {
        return false;
      }
      found = ahead.find(index);
    }
    FolderAhead& folder = *found->second;
    if (!folder.done) {
      window.expected += ExpectedBelow(folder.depth);
      continue;
    }
    if (folder.directory == nullptr || folder.listing == nullptr ||
        folder.out_of_date) {
      continue;
    }
    if (!PlanBelow(*folder.directory, *folder.listing, 0,
                   DirectoryGroupSize(*folder.listing), depth + 1, folder.below,
                   window)) {
      return false;
    }
  }
  return true;
}

bool ReadAhead::Start(Directory& parent, std::string_view name,
                      std::size_t depth, std::size_t index,
                      FoldersAhead& ahead) {
  if (!Begin() || folders_.size() >= window_) return false;
  // The job opens through the parent from another thread; it stays open
  // until the job is done.
  DirectoryPin pin = DirectoryPin::Take(parent);
  if (!pin) return false;
  auto folder = std::make_unique<FolderAhead>(name, depth);
  std::optional<WorkerPool::JobId> job = pool_->Submit(
      std::make_unique<OpeningJob>(*this, *folder, std::move(pin)));
  if (!job) return false;
  folder->job = *job;
  folders_.push_back(folder.get());
  ahead.emplace(index, std::move(folder));
  return true;
}

void ReadAhead::CountListing(std::size_t depth, std::size_t directories) {
  if (folders_per_listing_.size() <= depth) {
    folders_per_listing_.resize(depth + 1);
  }
  // Unreachable directories count too: they are too rare to matter.
  folders_per_listing_[depth].first += directories;
  ++folders_per_listing_[depth].second;
}

std::size_t ReadAhead::ExpectedBelow(std::size_t depth) const {
  if (depth >= folders_per_listing_.size()) return 0;
  const auto& [folders, listings] = folders_per_listing_[depth];
  return listings == 0 ? 0 : (folders + listings / 2) / listings;
}

}  // namespace brackenwold::walk
