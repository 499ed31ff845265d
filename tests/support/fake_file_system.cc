/*
 * Answers a directory walk from a map of whole paths to nodes, logging operations such as opening,
 * listing and renaming as they come. A directory handle joins a name to the path it resolves to,
 * looks that up under the shared mutex and returns a new handle, a listing or an error the test
 * set up. Openings ahead come from other threads and pass through PassGate, where semaphores let
 * the test order them. No thread may wait on a semaphore while it holds the mutex, because the
 * threads that post must take it first. File contents and journals sit in a second map.
 */
#include "support/fake_file_system.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace brackenwold::testing_support {
namespace {

using platform::ListedType;

// A snapshot of one directory: it owns its names and types, so renames made after ListLocked built
// it do not change what it tells.
class FakeListing : public platform::Listing {
 public:
  FakeListing(std::vector<std::pair<std::string, ListedType>> entries,
              std::size_t passed_over)
      : names_(std::move(entries)), passed_over_(passed_over) {}
  std::size_t size() const override { return names_.size(); }
  platform::ListedEntry entry(std::size_t index) const override {
    return {names_[index].first, names_[index].second};
  }
  std::size_t files_passed_over() const override { return passed_over_; }

 private:
  std::vector<std::pair<std::string, ListedType>> names_;
  std::size_t passed_over_;
};

// "a/b/c" gives "a/b". A path without a slash gives "", which is the resolved path of the working
// directory.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Folds ASCII letters alone; bytes of multi-byte characters stay as they are.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return text;
}

}  // namespace

// A directory of the fake tree: the path it was opened by, which its
// listing's event names, and the path it resolves to, under which its
// entries are stored and named. The working directory has empty paths, so that
// a root is named by its whole path.
class FakeFileSystem::FakeDirectory : public platform::Directory {
 public:
  // The total counts are atomic, so this may run while OpenDirectory or OpenAhead holds the mutex.
  // `pins` is 1 for a directory opened ahead, which therefore starts out pinned.
  FakeDirectory(FakeFileSystem& file_system, std::string path,
                std::string resolved, std::uint64_t index, int pins = 0)
      : file_system_(file_system),
        path_(std::move(path)),
        resolved_(std::move(resolved)),
        index_(index),
        pins_(pins) {
    ++file_system_.open_directories_;
    file_system_.pins_ += pins_;
  }
  // Pins still held stay counted: the walk unpins every directory before
  // it closes it, so they show a pin that was never let go.
  ~FakeDirectory() override { --file_system_.open_directories_; }

  std::optional<platform::FileIdentity> identity() const override {
    // Looked up by the resolved path, so a directory reached through a link lacks its identity
    // too.
    if (file_system_.without_identity_.contains(resolved_)) return std::nullopt;
    // Every node shares device 1 and the index tells them apart. A link opened as a directory gets
    // its target's index, so both ways in show the same identity.
    return platform::FileIdentity{1, index_};
  }
  bool reached_through_link() const override {
    // With "a/l" linking to "b", opening "a/l" keeps that path but resolves to "b", which makes
    // this true. Its child "c" is then opened as "b/c", resolves to the same path, and is not
    // counted as reached through a link.
    return !path_.empty() && path_ != resolved_;
  }

  platform::Result<std::unique_ptr<platform::Directory>> OpenDirectory(
      std::string_view name, platform::Opening opening) override {
    if (opening == platform::Opening::kAhead) return OpenAhead(name);
    // This must come before the lock, since arriving openings need the mutex to be counted. A root
    // is opened through the working directory, whose path is empty, and never waits here.
    if (!path_.empty()) file_system_.WaitForOpeningsAhead();
    platform::MutexLock lock(file_system_.mutex_);
    const std::string path = PathOf(name);
    file_system_.log_->push_back("open " + path);
    // Thrown after the opening is logged but before the lookup, so the path need not exist in the
    // tree.
    if (file_system_.exhausting_.contains(path)) throw std::bad_alloc();
    std::string resolved;
    const Node* node = file_system_.Resolve(path, &resolved);
    if (node == nullptr) {
      return platform::SystemError{platform::ErrorKind::kNotFound, ENOENT,
                                   "No such file or directory"};
    }
    if (!node->is_directory) {
      return platform::SystemError{platform::ErrorKind::kNotDirectory, ENOTDIR,
                                   "Not a directory"};
    }
    // This check and the next use the path as opened, not the resolved one: a failure set on a
    // directory does not apply when it is opened through a link to it.
    if (file_system_.distrusted_.contains(path)) {
      return platform::SystemError{platform::ErrorKind::kUntrustedLink, EPERM,
                                   "the link belongs to another user"};
    }
    if (file_system_.unopenable_.contains(path)) {
      return platform::SystemError{platform::ErrorKind::kAccessDenied, EACCES,
                                   "Permission denied"};
    }
    ++file_system_.openings_[path];
    return std::unique_ptr<platform::Directory>(std::make_unique<FakeDirectory>(
        file_system_, path, resolved, node->index));
  }

  bool Pin() override {
    platform::MutexLock lock(file_system_.mutex_);
    // Stays set after the last unpin; from now on WaitForOpeningsAhead may hold the walk.
    file_system_.pinned_once_ = true;
    ++pins_;
    ++file_system_.pins_;
    return true;
  }

  void Unpin() override {
    // The path to release is carried out of the locked block because Release takes the mutex
    // itself.
    std::optional<std::string> release;
    {
      platform::MutexLock lock(file_system_.mutex_);
      if (pins_ == 0) return;
      --pins_;
      --file_system_.pins_;
      // After ReleaseWhenPinsDropTo("x", "d", 1), the unpin that takes "d" from 2 pins to 1
      // releases "x". The entry is then erased, so it fires once. Pins are compared only here, on
      // an unpin.
      const auto when = file_system_.release_when_pins_drop_.find(path_);
      if (when != file_system_.release_when_pins_drop_.end() &&
          pins_ <= when->second.second) {
        release = when->second.first;
        file_system_.release_when_pins_drop_.erase(when);
      }
    }
    if (release) file_system_.Release(*release);
  }

  // Looks at the entry itself, so a link whose target is missing still exists.
  bool EntryExists(std::string_view name) override {
    platform::MutexLock lock(file_system_.mutex_);
    const std::string path = PathOf(name);
    file_system_.log_->push_back("exists " + path);
    return file_system_.nodes_.contains(path);
  }

  // Does not follow links: a link answers with its own index, while a second name made by
  // AddSecondName answers with the index of its file.
  platform::Result<platform::FileIdentity> EntryIdentity(
      std::string_view name) override {
    platform::MutexLock lock(file_system_.mutex_);
    const std::string path = PathOf(name);
    file_system_.log_->push_back("identify " + path);
    const auto node = file_system_.nodes_.find(path);
    if (node == file_system_.nodes_.end()) {
      return file_system_.RenameError(platform::ErrorKind::kNotFound);
    }
    return platform::FileIdentity{1, node->second.index};
  }

  platform::Result<platform::EntryStamp> StampOf(
      std::string_view name) override {
    // EntryIdentity takes and drops the mutex on its own and logs the "identify" event, so it has
    // to run before the lock below.
    platform::Result<platform::FileIdentity> identity = EntryIdentity(name);
    if (!identity.ok()) return identity.error();
    platform::EntryStamp stamp{identity.value(), std::nullopt, std::nullopt};
    platform::MutexLock lock(file_system_.mutex_);
    // Tests whether a size is set, not its value: an empty file has size 0 and still gets a change
    // stamp.
    if (const std::optional<std::uint64_t> size =
            file_system_.nodes_.at(PathOf(name)).size) {
      stamp.change = platform::FileChange{*size, {}};
    }
    return stamp;
  }

  platform::Status RemoveLink(std::string_view name) override {
    platform::MutexLock lock(file_system_.mutex_);
    const std::string path = PathOf(name);
    file_system_.log_->push_back("remove " + path);
    if (file_system_.nodes_.erase(path) == 0) {
      return file_system_.RenameError(platform::ErrorKind::kNotFound);
    }
    return platform::Status();
  }

  // Follows links, unlike EntryExists; a link to a missing target or to a file is no directory.
  bool IsDirectory(std::string_view name) override {
    platform::MutexLock lock(file_system_.mutex_);
    const std::string path = PathOf(name);
    file_system_.log_->push_back("test " + path);
    std::string resolved;
    const Node* node = file_system_.Resolve(path, &resolved);
    return node != nullptr && node->is_directory;
  }

  platform::Result<std::unique_ptr<platform::Listing>> List(
      const platform::PassOverFile& pass_over) override {
    platform::MutexLock lock(file_system_.mutex_);
    file_system_.log_->push_back("list " + path_);
    // The event names the path opened, but the entries are stored under the resolved one: with "l"
    // linking to "d", "list l" is logged and the children of "d" are listed.
    return file_system_.ListLocked(resolved_, pass_over);
  }

  platform::Status Rename(std::string_view old_name,
                          std::string_view new_name) override {
    platform::MutexLock lock(file_system_.mutex_);
    const std::string from = PathOf(old_name);
    const std::string to = PathOf(new_name);
    file_system_.log_->push_back("rename " + from + " -> " + to);
    auto& nodes = file_system_.nodes_;
    if (!nodes.contains(from)) {
      return file_system_.RenameError(platform::ErrorKind::kNotFound);
    }
    // Has to precede the check for an existing target, which would otherwise find the entry itself
    // and report kExists.
    if (from == to) return platform::Status();
    if (nodes.contains(to)) {
      return file_system_.RenameError(platform::ErrorKind::kExists);
    }
    // The node moves with its index, so the entry keeps its identity under the new name.
    nodes[to] = nodes[from];
    nodes.erase(from);
    return platform::Status();
  }

 private:
  // Only a plain directory that opens is opened ahead, as on the real
  // platforms; links and failures are left to the walk.
  platform::Result<std::unique_ptr<platform::Directory>> OpenAhead(
      std::string_view name) {
    const std::string path = PathOf(name);
    {
      // Pins are checked on arrival, before the gate, so a release that comes later cannot alter
      // the count.
      platform::MutexLock lock(file_system_.mutex_);
      if (pins_ == 0) ++file_system_.unpinned_openings_ahead_;
    }
    // Passed without the mutex, which Release needs to open the gate. The event below is logged
    // afterwards, so the log shows the order in which openings got through, not the order of
    // arrival.
    file_system_.PassGate(path);
    platform::MutexLock lock(file_system_.mutex_);
    file_system_.log_->push_back("open ahead " + path);
    const auto found = file_system_.nodes_.find(path);
    // A link's node has is_directory false, whatever it points to, and so is refused here.
    if (found == file_system_.nodes_.end() || !found->second.is_directory ||
        file_system_.unopenable_.contains(path)) {
      return platform::SystemError{platform::ErrorKind::kOther, ELOOP,
                                   "left to the walk"};
    }
    ++file_system_.openings_[path];
    return std::unique_ptr<platform::Directory>(std::make_unique<FakeDirectory>(
        file_system_, path, path, found->second.index, /*pins=*/1));
  }

  // Entries are named below the directory the opened one resolves to.
  std::string PathOf(std::string_view name) const {
    // Below the working directory the name is the whole key, so a root such as "/mail/users" is
    // looked up unchanged.
    return resolved_.empty() ? std::string(name)
                             : resolved_ + "/" + std::string(name);
  }

  FakeFileSystem& file_system_;
  std::string path_;
  std::string resolved_;
  std::uint64_t index_;
  // Guarded by the file system's mutex.
  int pins_;
};

// Finds the children by scanning the whole tree for paths whose parent is `resolved`, then returns
// directories before files, each group sorted by CompareNames.
platform::Result<std::unique_ptr<platform::Listing>> FakeFileSystem::ListLocked(
    const std::string& resolved, const platform::PassOverFile& pass_over) {
  if (unlistable_.contains(resolved)) {
    return platform::SystemError{platform::ErrorKind::kOther, EIO,
                                 "Input/output error"};
  }
  std::vector<std::pair<std::string, ListedType>> directories;
  std::vector<std::pair<std::string, ListedType>> files;
  std::size_t passed_over = 0;
  for (const auto& [path, node] : nodes_) {
    if (ParentOf(path) != resolved || path == resolved) continue;
    const ListedType type = TypeOf(path, node);
    // For `resolved` "a/b" and the path "a/b/c.txt" this drops four characters and leaves "c.txt".
    std::string name = path.substr(resolved.size() + 1);
    // Only entries listed as plain files are offered to `pass_over`; directories and unsettled
    // links stay in the listing.
    if (type == ListedType::kFile && pass_over_files_ && pass_over &&
        pass_over(name)) {
      ++passed_over;
      continue;
    }
    (platform::IsInDirectoryGroup(type) ? directories : files)
        .emplace_back(std::move(name), type);
  }
  auto by_name = [this](const auto& a, const auto& b) {
    return CompareNames(a.first, b.first) < 0;
  };
  std::sort(directories.begin(), directories.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  directories.insert(directories.end(), files.begin(), files.end());
  return std::unique_ptr<platform::Listing>(
      std::make_unique<FakeListing>(std::move(directories), passed_over));
}

// What the listing says of the entry at `path`: what it is, as a listing
// taken now would see it, unless the test says otherwise.
ListedType FakeFileSystem::TypeOf(const std::string& path,
                                  const Node& node) const {
  if (auto forced = listed_as_.find(path); forced != listed_as_.end()) {
    return forced->second;
  }
  std::string resolved;
  const Node* target = Resolve(path, &resolved);
  if (target != nullptr && target->is_directory) {
    return ListedType::kDirectory;
  }
  // A link to a directory was answered above, so a link that gets here points to a file, to
  // nothing or in a circle.
  return node.link_target.empty() ? ListedType::kFile : ListedType::kUnsettled;
}

// Making the working directory already changes the open count, so that member is declared after
// the counters: it is built after them and destroyed before them.
FakeFileSystem::FakeFileSystem(std::vector<std::string>* log)
    : log_(log),
      working_directory_(std::make_unique<FakeDirectory>(*this, "", "", 0)) {
  // The working directory is not one the walk opened.
  --open_directories_;
}

// Defined here because destroying working_directory_ needs the complete FakeDirectory, which the
// header only declares.
FakeFileSystem::~FakeFileSystem() = default;

// Checks again after each wake-up, since one post stands for one arrival: with a count of 2, the
// first arrival wakes the walk, which finds 1 and waits again. With the default count of 0 it
// returns at once.
void FakeFileSystem::WaitForOpeningsAhead() {
  for (;;) {
    {
      platform::MutexLock lock(mutex_);
      if (!pinned_once_ || arrived_ >= walk_waits_for_) return;
    }
    arrived_for_walk_->Wait();
  }
}

void FakeFileSystem::PassGate(const std::string& path) {
  platform::Semaphore* gate = nullptr;
  {
    platform::MutexLock lock(mutex_);
    // Counted even where no gate is in use, so the walk can wait for arrivals without
    // GateOpeningsAhead.
    ++arrived_;
    arrived_for_walk_->Post();
    if (!gated_ || released_.contains(path)) return;
    std::unique_ptr<platform::Semaphore>& made = gates_[path];
    if (made == nullptr) made = platform::Semaphore::Make();
    // The pointer stays good after the lock is dropped, because map elements do not move and gates
    // are not erased.
    gate = made.get();
    held_.push_back(path);
  }
  arrivals_->Post();
  // A Release that slips in between the block above and this wait is not lost: the semaphore keeps
  // its post.
  gate->Wait();
}

void FakeFileSystem::Release(const std::string& path) {
  platform::MutexLock lock(mutex_);
  // Remembering the path lets through an opening that arrives later; the post below wakes one
  // already at its gate.
  released_.insert(path);
  if (const auto gate = gates_.find(path); gate != gates_.end()) {
    gate->second->Post();
  }
}

std::optional<std::string> FakeFileSystem::NextHeld(bool wait) {
  for (;;) {
    {
      platform::MutexLock lock(mutex_);
      // Checked before walk_finished_, so arrivals not told yet are still handed out, oldest
      // first, after the walk has ended.
      if (!held_.empty()) {
        std::string path = std::move(held_.front());
        held_.erase(held_.begin());
        return path;
      }
      if (walk_finished_ || !wait) return std::nullopt;
    }
    arrivals_->Wait();
  }
}

void FakeFileSystem::WalkFinished() {
  {
    platform::MutexLock lock(mutex_);
    walk_finished_ = true;
  }
  // Posted after the flag is set, so that the woken NextHeld sees it and returns nothing.
  arrivals_->Post();
}

// Counts by the path used to open, so openings through a link count for the link and not for its
// target.
int FakeFileSystem::OpeningsOf(const std::string& path) {
  platform::MutexLock lock(mutex_);
  const auto found = openings_.find(path);
  return found == openings_.end() ? 0 : found->second;
}

int FakeFileSystem::OpenDirectories() { return open_directories_; }

int FakeFileSystem::PinsHeld() { return pins_; }

int FakeFileSystem::UnpinnedOpeningsAhead() {
  platform::MutexLock lock(mutex_);
  return unpinned_openings_ahead_;
}

platform::Directory& FakeFileSystem::WorkingDirectory() {
  return *working_directory_;
}

// Answers from the contents alone: a file added to the tree without SetContent is not found here,
// while a journal's flushed bytes can be read back.
platform::Result<std::string> FakeFileSystem::ReadFile(std::string_view path) {
  const auto content = contents_.find(path);
  if (content == contents_.end()) {
    return platform::SystemError{platform::ErrorKind::kNotFound, ENOENT,
                                 "No such file or directory"};
  }
  return content->second;
}

namespace {

// A journal kept as the content of its file: each flush adds what was
// written since the last one, as a write to the operating system would.
class ContentStream : public platform::OutputStream {
 public:
  // `content` points into the file system's map, whose elements stay in place as others are added;
  // the stream must not be used after the file system is gone.
  ContentStream(std::string path, std::string* content,
                std::vector<std::string>* log)
      : path_(std::move(path)), content_(content), log_(log) {}

  platform::Status Write(std::string_view bytes) override {
    pending_.append(bytes);
    return platform::Status();
  }
  platform::Status Flush() override {
    // A flush with nothing pending leaves no event. Writes of "a" and "b" followed by one flush
    // make a single event with "ab".
    if (pending_.empty()) return platform::Status();
    log_->push_back("write " + path_ + " " + pending_);
    content_->append(pending_);
    pending_.clear();
    return platform::Status();
  }

 private:
  std::string path_;
  std::string* content_;
  std::vector<std::string>* log_;
  std::string pending_;
};

}  // namespace

platform::Result<platform::CreatedJournal> FakeFileSystem::CreateJournal(
    std::string_view path, const platform::JournalNames& /*names*/) {
  const std::string name(path);
  if (nodes_.contains(name) || contents_.contains(name)) {
    return RenameError(platform::ErrorKind::kExists);
  }
  // Taking the address creates the empty content at once, so a second journal at the same path
  // fails with kExists even before anything is flushed.
  return platform::CreatedJournal{
      std::make_unique<ContentStream>(name, &contents_[name], log_), "", name,
      std::nullopt};
}

const std::string& FakeFileSystem::Content(const std::string& path) {
  // Asking for an unknown path adds it with empty content, after which CreateJournal refuses that
  // path.
  return contents_[path];
}

int FakeFileSystem::CompareNames(std::string_view a, std::string_view b) {
  const int by_lower_case =
      LowerCase(std::string(a)).compare(LowerCase(std::string(b)));
  // Names equal but for case are ordered by their bytes, "B.txt" before "b.txt", so 0 means
  // identical names and sorting is deterministic.
  return by_lower_case != 0 ? by_lower_case : a.compare(b);
}

platform::SystemError FakeFileSystem::RenameError(
    platform::ErrorKind kind) const {
  if (kind == platform::ErrorKind::kExists) {
    return {platform::ErrorKind::kExists, EEXIST, "File exists"};
  }
  return {platform::ErrorKind::kNotFound, ENOENT, "No such file or directory"};
}

std::string FakeFileSystem::RootLocation(std::string_view /*written_root*/,
                                         std::string_view trimmed_root) const {
  return std::string(trimmed_root);
}

void FakeFileSystem::Add(const std::string& path, Node node) {
  // Replaces the 0 the callers pass. Numbering starts at 1, which keeps 0 for the working
  // directory; adding a path again gives it a new identity.
  node.index = next_index_++;
  nodes_[path] = std::move(node);
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  Add(path, Node{true, "", 0, std::nullopt});
}

void FakeFileSystem::AddFile(const std::string& path) {
  Add(path, Node{false, "", 0, std::nullopt});
}

// `target` is a whole path in the tree, not one relative to the link, and need not exist.
void FakeFileSystem::AddLink(const std::string& path,
                             const std::string& target) {
  Add(path, Node{false, target, 0, std::nullopt});
}

void FakeFileSystem::AddEmptyFile(const std::string& path) {
  Add(path, Node{false, "", 0, 0});
}

void FakeFileSystem::AddSecondName(const std::string& path,
                                   const std::string& existing) {
  // Copying the node keeps its index, which is what makes both names one file. `existing` must be
  // in the tree, or at() throws.
  nodes_[path] = nodes_.at(existing);
}

bool FakeFileSystem::Exists(const std::string& path) const {
  return nodes_.contains(path);
}

const FakeFileSystem::Node* FakeFileSystem::Resolve(
    const std::string& path, std::string* resolved) const {
  std::string current = path;
  // Eight lookups allow at most seven links before the final entry, and end a circle of links with
  // null. `resolved` is written only on success.
  for (int hops = 0; hops < 8; ++hops) {
    auto found = nodes_.find(current);
    if (found == nodes_.end()) return nullptr;
    if (found->second.link_target.empty()) {
      *resolved = current;
      return &found->second;
    }
    current = found->second.link_target;
  }
  return nullptr;
}

platform::Status RecordingStream::Write(std::string_view bytes) {
  pending_.append(bytes);
  return platform::Status();
}

platform::Status RecordingStream::Flush() {
  if (pending_.empty()) return platform::Status();
  // FailAfterFlushes(2, ...) lets two flushes through, counting 2 and then 1; the third finds 0
  // and fails, as do later ones. Flushes with nothing pending are not counted.
  if (flushes_left_ && (*flushes_left_)-- <= 0) {
    log_->push_back(name_ + " failed");
    // The bytes of a failed flush are dropped: they do not reach flushed() and are not tried
    // again.
    pending_.clear();
    return failure_;
  }
  log_->push_back(name_ + " " + pending_);
  flushed_ += pending_;
  pending_.clear();
  return platform::Status();
}

}  // namespace brackenwold::testing_support
