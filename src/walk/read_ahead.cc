#include "walk/read_ahead.h"

#include <algorithm>
#include <utility>

namespace brackenwold::walk {

using platform::Directory;
using platform::DirectoryAhead;
using platform::ListedType;
using platform::Listing;
using platform::Result;

namespace {

// The number of entries at the start of a listing that are directories.
std::size_t DirectoryGroupSize(const Listing& listing) {
  const auto& entries = listing.entries();
  return static_cast<std::size_t>(
      std::find_if(entries.begin(), entries.end(),
                   [](const platform::ListedEntry& entry) {
                     return !platform::IsInDirectoryGroup(entry.type);
                   }) -
      entries.begin());
}

}  // namespace

ReadAheadPolicy ReadAheadPolicy::Always(std::size_t window) {
  ReadAheadPolicy policy;
  policy.window = window;
  policy.slow_opening = std::chrono::steady_clock::duration::zero();
  return policy;
}

ReadAhead::ReadAhead(platform::FileSystem& file_system, ReadAheadPolicy policy)
    : file_system_(file_system),
      policy_(policy),
      window_(policy.window),
      active_(policy.window != 0 &&
              policy.slow_opening ==
                  std::chrono::steady_clock::duration::zero()) {}

ReadAhead::~ReadAhead() {
  StopThreads();
  Reset();
}

Result<std::unique_ptr<Directory>> ReadAhead::OpenDirectory(
    Directory& parent, std::string_view name,
    std::optional<std::size_t> listed_index) {
  adopted_.reset();
  adopted_directory_ = nullptr;
  if (!listed_index || frames_.empty()) return OpenItself(parent, name);
  std::shared_ptr<Node> node;
  if (active_) node = TakeNode(*listed_index, name);
  Frame& frame = frames_.back();
  frame.next_entry = *listed_index + 1;
  if (frame.next_entry >= frame.directories && !pending_frames_.empty() &&
      pending_frames_.back() == frame.depth) {
    pending_frames_.pop_back();
  }
  std::unique_ptr<Directory> adopted;
  if (node != nullptr && node->opened != nullptr) {
    adopted = parent.Adopt(name, *node->opened);
  }
  if (adopted == nullptr) {
    Result<std::unique_ptr<Directory>> opened = OpenItself(parent, name);
    Refill();
    return opened;
  }
  adopted_ = std::move(node);
  adopted_directory_ = adopted.get();
  Refill();
  return adopted;
}

Result<std::unique_ptr<Directory>> ReadAhead::OpenItself(
    Directory& parent, std::string_view name) {
  if (active_ || policy_.window == 0) return parent.OpenDirectory(name);
  return OpenTimed(parent, name);
}

Result<std::unique_ptr<Directory>> ReadAhead::OpenTimed(Directory& parent,
                                                        std::string_view name) {
  const auto start = std::chrono::steady_clock::now();
  Result<std::unique_ptr<Directory>> opened = parent.OpenDirectory(name);
  CountOpening(std::chrono::steady_clock::now() - start);
  return opened;
}

void ReadAhead::CountOpening(std::chrono::steady_clock::duration took) {
  ++openings_;
  if (took >= policy_.slow_opening) ++slow_;
  if (slow_ >= policy_.slow_openings && slow_ * 4 >= openings_) active_ = true;
}

std::shared_ptr<ReadAhead::Node> ReadAhead::TakeNode(std::size_t index,
                                                     std::string_view name) {
  const auto found = nodes_.find({frames_.back().id, index});
  if (found == nodes_.end()) return nullptr;
  std::shared_ptr<Node> node = found->second;
  if (node->name != name) return nullptr;
  mutex_.Lock();
  if (node->state == State::kQueued) {
    // Every thread is busy with folders before it: the walk opens this one
    // itself rather than wait for a thread to come free.
    node->state = State::kClaimed;
    mutex_.Unlock();
    return nullptr;
  }
  while (node->state == State::kOpening) {
    WaitForAnOpening();
    // Other folders may have been listed meanwhile, and the folders below
    // them can be started while the walk waits.
    mutex_.Unlock();
    Refill();
    mutex_.Lock();
  }
  mutex_.Unlock();
  nodes_.erase({frames_.back().id, index});
  return IsOutOfDate(*node) ? nullptr : node;
}

void ReadAhead::WaitForAnOpening() {
  walk_waiting_ = true;
  mutex_.Unlock();
  done_->Wait();
  mutex_.Lock();
}

ReadAhead::State ReadAhead::StateOf(const Node& node) {
  platform::MutexLock lock(mutex_);
  return node.state;
}

void ReadAhead::Entered(Directory& directory, const Listing& listing) {
  if (policy_.window == 0) return;
  const std::size_t depth = frames_.size();
  Frame frame;
  frame.directory = &directory;
  frame.listing = &listing;
  frame.depth = depth;
  frame.directories = DirectoryGroupSize(listing);
  if (adopted_ != nullptr && adopted_directory_ == &directory) {
    // The folders below it that were listed ahead are found by its id.
    frame.id = adopted_->id;
    frame.handle = adopted_->opened;
    if (!adopted_->counted) CountListing(depth, frame.directories);
  } else {
    frame.id = next_id_++;
    CountListing(depth, frame.directories);
  }
  adopted_.reset();
  adopted_directory_ = nullptr;
  frames_.push_back(std::move(frame));
  if (frames_.back().handle != nullptr) {
    frames_with_handle_.push_back(depth);
  }
  if (frames_.back().directories != 0) pending_frames_.push_back(depth);
  Refill();
}

void ReadAhead::Left() {
  if (policy_.window == 0 || frames_.empty()) return;
  const std::size_t index = frames_.size() - 1;
  if (!pending_frames_.empty() && pending_frames_.back() == index) {
    pending_frames_.pop_back();
  }
  std::erase(frames_with_handle_, index);
  frames_.pop_back();
}

void ReadAhead::Changed(const Directory& directory) {
  if (nodes_.empty()) return;
  const std::optional<platform::DirectoryIdentity> changed =
      directory.identity();
  std::erase_if(nodes_, [&](const auto& entry) {
    Node& node = *entry.second;
    switch (StateOf(node)) {
      case State::kOpening:
        // Its listing may be taken before the change or after it; that is
        // settled once its identity is known.
        if (node.changed_meanwhile.empty() ||
            node.changed_meanwhile.back() != changed) {
          node.changed_meanwhile.push_back(changed);
        }
        return false;
      case State::kDone:
        if (node.opened == nullptr || (changed && node.opened->identity() &&
                                       *node.opened->identity() != *changed)) {
          return false;
        }
        Drop(node);
        return true;
      default:
        // A folder still waiting for a thread is listed after the change.
        return false;
    }
  });
}

bool ReadAhead::IsOutOfDate(const Node& node) {
  if (node.opened == nullptr) return false;
  const std::optional<platform::DirectoryIdentity> listed =
      node.opened->identity();
  return std::any_of(
      node.changed_meanwhile.begin(), node.changed_meanwhile.end(),
      [&](const std::optional<platform::DirectoryIdentity>& changed) {
        return !changed || !listed || *changed == *listed;
      });
}

void ReadAhead::Reset() {
  mutex_.Lock();
  for (const std::shared_ptr<Node>& node : queue_) {
    node->state = State::kClaimed;
  }
  queue_.clear();
  // The walk's end is final only once no thread touches the store on its
  // behalf any more: the folders still being opened are waited for.
  while (openings_in_progress_ != 0) WaitForAnOpening();
  mutex_.Unlock();
  nodes_.clear();
  adopted_.reset();
  adopted_directory_ = nullptr;
  frames_.clear();
  pending_frames_.clear();
  frames_with_handle_.clear();
}

bool ReadAhead::Begin() {
  if (begun_) return active_;
  begun_ = true;
  window_ = file_system_.ReserveForReadingAhead(policy_.window);
  work_ = platform::Semaphore::Make();
  done_ = platform::Semaphore::Make();
  active_ = window_ != 0 && work_ != nullptr && done_ != nullptr;
  return active_;
}

bool ReadAhead::StartThread() {
  std::unique_ptr<platform::Thread> thread =
      platform::Thread::Start([this] { Work(); });
  if (thread == nullptr) return false;
  threads_.push_back(std::move(thread));
  return true;
}

void ReadAhead::StopThreads() {
  {
    platform::MutexLock lock(mutex_);
    stopping_ = true;
  }
  for (std::size_t i = 0; i < threads_.size(); ++i) work_->Post();
  threads_.clear();
}

void ReadAhead::Work() {
  for (;;) {
    work_->Wait();
    std::shared_ptr<Node> node;
    {
      platform::MutexLock lock(mutex_);
      if (stopping_) return;
      if (queue_.empty()) continue;
      node = std::move(queue_.front());
      queue_.pop_front();
      if (node->state != State::kQueued) continue;
      node->state = State::kOpening;
      ++openings_in_progress_;
    }
    std::shared_ptr<DirectoryAhead> opened =
        node->parent->OpenAhead(node->name);
    platform::MutexLock lock(mutex_);
    --openings_in_progress_;
    node->opened = std::move(opened);
    node->parent.reset();
    node->state = State::kDone;
    if (walk_waiting_) {
      walk_waiting_ = false;
      done_->Post();
    }
  }
}

void ReadAhead::Refill() {
  if (!active_) return;
  ++round_;
  Window window;
  for (auto index = pending_frames_.rbegin(); index != pending_frames_.rend();
       ++index) {
    Frame& frame = frames_[*index];
    if (!FillBelow(frame.id, *frame.listing, frame.next_entry,
                   frame.directories, frame.depth + 1, &frame, nullptr,
                   window)) {
      break;
    }
  }
  DropOutside();
  // A frame none of whose subfolders is in the window gives its handle
  // back, so that the handles held stay within the window however deep the
  // walk goes.
  std::erase_if(frames_with_handle_, [this](std::size_t index) {
    Frame& frame = frames_[index];
    if (frame.handle_round == round_) return false;
    frame.handle.reset();
    return true;
  });
}

bool ReadAhead::FillBelow(std::uint64_t owner, const Listing& listing,
                          std::size_t first, std::size_t end, std::size_t depth,
                          Frame* frame,
                          const std::shared_ptr<DirectoryAhead>& parent,
                          Window& window) {
  const auto& entries = listing.entries();
  for (std::size_t index = first; index < end; ++index) {
    if (entries[index].type != ListedType::kDirectory) continue;
    if (window.known >= window_) return false;
    ++window.known;
    std::shared_ptr<Node>& node = nodes_[{owner, index}];
    if (node != nullptr && StateOf(*node) == State::kDone &&
        IsOutOfDate(*node)) {
      node = nullptr;
    }
    if (node == nullptr) {
      // A folder is started only where the folders expected below the ones
      // before it, still being listed, leave it inside the window.
      std::shared_ptr<DirectoryAhead> through;
      if (window.known + window.expected <= window_ && live_.load() < window_) {
        through = frame != nullptr ? HandleOf(*frame) : parent;
      }
      if (through == nullptr || !Begin()) {
        nodes_.erase({owner, index});
        return false;
      }
      node = std::make_shared<Node>(std::move(through), entries[index].name,
                                    depth, next_id_++, live_);
      Start(node);
    }
    if (frame != nullptr) frame->handle_round = round_;
    if (!FillNode(*node, window)) return false;
  }
  return true;
}

bool ReadAhead::FillNode(Node& node, Window& window) {
  node.round = round_;
  if (StateOf(node) != State::kDone) {
    window.expected += ExpectedBelow(node.depth);
    return true;
  }
  // A folder that could not be opened ahead is left to the walk.
  if (node.opened == nullptr || node.opened->listing() == nullptr) return true;
  const Listing& listing = *node.opened->listing();
  const std::size_t directories = DirectoryGroupSize(listing);
  if (!node.counted) {
    CountListing(node.depth, directories);
    node.counted = true;
  }
  return FillBelow(node.id, listing, 0, directories, node.depth + 1, nullptr,
                   node.opened, window);
}

std::shared_ptr<DirectoryAhead> ReadAhead::HandleOf(Frame& frame) {
  if (frame.handle == nullptr && !frame.handle_refused) {
    frame.handle = frame.directory->ReadAhead();
    frame.handle_refused = frame.handle == nullptr;
    if (frame.handle != nullptr) frames_with_handle_.push_back(frame.depth);
  }
  return frame.handle;
}

void ReadAhead::Start(const std::shared_ptr<Node>& node) {
  {
    platform::MutexLock lock(mutex_);
    queue_.push_back(node);
  }
  work_->Post();
  // Threads are added as folders are started, so that a small tree does not
  // start more of them than it has folders to list. Where not even one can
  // be started, the walk lists every folder itself, this one included.
  if (threads_.size() < std::min(policy_.threads, window_) && !StartThread() &&
      threads_.empty()) {
    active_ = false;
  }
}

void ReadAhead::DropOutside() {
  std::erase_if(nodes_, [this](const auto& entry) {
    if (entry.second->round == round_) return false;
    Drop(*entry.second);
    return true;
  });
}

void ReadAhead::Drop(Node& node) {
  platform::MutexLock lock(mutex_);
  if (node.state == State::kQueued) node.state = State::kClaimed;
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
