#ifndef BRACKENWOLD_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define BRACKENWOLD_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "platform/preview_support.h"
#include "platform/threads.h"

namespace brackenwold::testing_support {

// An in-memory file system that records every call the walk makes into a
// shared event log, in the order they happen. Paths use '/' and are the
// keys of the tree; a link is an entry that opens as another directory.
// It compares names byte for byte and resolves no link by hand, as a dry
// run over it takes them.
class FakeFileSystem : public platform::FileSystem,
                       public platform::PreviewSupport {
 public:
  explicit FakeFileSystem(std::vector<std::string>* log);
  ~FakeFileSystem() override;

  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path);
  void AddLink(const std::string& path, const std::string& target);
  // A file that tells its size, 0: an empty one.
  void AddEmptyFile(const std::string& path);
  // Gives the file `existing` the second name `path`, a hard link.
  void AddSecondName(const std::string& path, const std::string& existing);
  bool Exists(const std::string& path) const;

  // Opening the directory `path` fails as for a directory without access.
  void FailOpen(const std::string& path) { unopenable_.insert(path); }
  // Opening the directory `path` for the walk runs out of memory, as an
  // allocation there would.
  void ExhaustMemoryOpening(const std::string& path) {
    exhausting_.insert(path);
  }
  // Reading the directory `path` fails as on an I/O error.
  void FailListing(const std::string& path) { unlistable_.insert(path); }
  // The link `path` is one the platform refuses to follow.
  void DistrustLink(const std::string& path) { distrusted_.insert(path); }
  // The directory `path` has no identity, as on a file system whose file
  // indexes tell nothing apart.
  void WithoutIdentity(const std::string& path) {
    without_identity_.insert(path);
  }
  // Lists every file, passing over none, as a platform whose listings
  // cannot tell a plain file does.
  void ListEveryFile() { pass_over_files_ = false; }
  // Has a dry run take every listing for one that names each entry as
  // lookups find it, with the type the file system keeps for it (see
  // platform::PreviewSupport::ListsEveryNameAsFound).
  void ListExactly() { lists_exactly_ = true; }
  // Lists `path` as `type` whatever it is, as a listing taken before a
  // change would.
  void ListAs(const std::string& path, platform::ListedType type) {
    listed_as_[path] = type;
  }

  // Holds every opening ahead of the walk at a gate, on its worker thread,
  // until the test releases it, so that the test chooses the interleaving.
  void GateOpeningsAhead() { gated_ = true; }
  // Makes the walk's own openings below the root wait, once the read-ahead
  // has pinned a directory to open folders ahead through, until `count`
  // openings ahead have arrived at their gates, so that the walk cannot
  // overtake the workers however the system schedules them.
  void HoldWalkUntilOpeningsAhead(int count) { walk_waits_for_ = count; }
  // Lets the opening ahead of `path` through, now or whenever it comes.
  void Release(const std::string& path);
  // Lets the opening ahead of `path` through once the directory opened as
  // `directory` is pinned no more than `pins` times.
  void ReleaseWhenPinsDropTo(const std::string& path,
                             const std::string& directory, int pins) {
    release_when_pins_drop_[directory] = {path, pins};
  }
  // Tells the path of an opening ahead that arrived at its gate, each
  // arrival once, waiting for one where `wait` is set; nothing where none
  // is there, and, waiting, once the walk has finished.
  std::optional<std::string> NextHeld(bool wait = true);
  // Called once the walk returned, to wake a NextHeld waiting for it.
  void WalkFinished();

  // How often the directory `path` was opened, by the walk and ahead of it
  // together.
  int OpeningsOf(const std::string& path);
  // Directories open now, and pins held now, counting those a directory
  // still held when it was destroyed.
  int OpenDirectories();
  int PinsHeld();
  // Openings ahead through a directory that was not pinned, which the
  // platforms do not allow.
  int UnpinnedOpeningsAhead();
  // How many directories, each with the one it was opened through, may be
  // held ahead at once.
  void SetRoomForOpeningsAhead(std::size_t room) { room_ = room; }

  // Gives the file `path` content that ReadFile answers with.
  void SetContent(const std::string& path, std::string content) {
    contents_[path] = std::move(content);
  }

  // The content of the file `path`: what SetContent gave it, or what a
  // journal created there holds so far, each of its writes logged as
  // "write PATH BYTES".
  const std::string& Content(const std::string& path);

  char separator() const override { return '/'; }
  std::string NameKey(std::string_view name) const override {
    return std::string(name);
  }
  platform::Result<std::string> ReadFile(std::string_view path) override;
  // The journal is kept apart from the tree, as content only: the walk
  // never meets it, and it has no identity there.
  platform::Result<platform::CreatedJournal> CreateJournal(
      std::string_view path, const platform::JournalNames& names) override;
  int CompareNames(std::string_view a, std::string_view b) override;
  bool ListsEveryNameAsFound(platform::Directory& /*folder*/) override {
    return lists_exactly_;
  }
  platform::SystemError RenameError(platform::ErrorKind kind) const override;
  platform::Directory& WorkingDirectory() override;
  std::string RootLocation(std::string_view written_root,
                           std::string_view trimmed_root) const override;
  std::size_t RoomForOpeningsAhead() override { return room_; }

 private:
  class FakeDirectory;

  struct Node {
    bool is_directory = false;
    std::string link_target;  // Set for links.
    std::uint64_t index = 0;
    // Told where set.
    std::optional<std::uint64_t> size;
  };

  // Follows links; null when the path does not exist.
  const Node* Resolve(const std::string& path, std::string* resolved) const;
  void Add(const std::string& path, Node node);
  // The listing of the directory at `resolved`, with the mutex held.
  platform::Result<std::unique_ptr<platform::Listing>> ListLocked(
      const std::string& resolved, const platform::PassOverFile& pass_over);
  platform::ListedType TypeOf(const std::string& path, const Node& node) const;

  // Holds the opening ahead of `path` at its gate until it is released.
  void PassGate(const std::string& path);
  // Holds the walk's own opening until enough openings ahead arrived.
  void WaitForOpeningsAhead();

  // Guards the tree, the log and the counts, which directories opened
  // ahead of the walk reach from other threads.
  platform::Mutex mutex_;
  std::size_t room_ = 8;
  bool pass_over_files_ = true;
  bool lists_exactly_ = false;
  bool gated_ = false;
  // Wakes NextHeld whenever an opening arrives at a gate or the walk ends.
  std::unique_ptr<platform::Semaphore> arrivals_ = platform::Semaphore::Make();
  // Each gated path's own wake-up, the arrivals not told yet, and the
  // paths released.
  std::map<std::string, std::unique_ptr<platform::Semaphore>> gates_;
  std::vector<std::string> held_;
  std::set<std::string> released_;
  bool walk_finished_ = false;
  int walk_waits_for_ = 0;
  bool pinned_once_ = false;
  int arrived_ = 0;
  // Wakes a walk's opening that waits for openings ahead to arrive.
  std::unique_ptr<platform::Semaphore> arrived_for_walk_ =
      platform::Semaphore::Make();
  std::map<std::string, std::pair<std::string, int>> release_when_pins_drop_;
  std::map<std::string, int> openings_;
  // Counted without the mutex, which is held where directories are made.
  std::atomic<int> open_directories_{0};
  std::atomic<int> pins_{0};
  int unpinned_openings_ahead_ = 0;
  std::vector<std::string>* log_;
  std::map<std::string, Node> nodes_;
  std::set<std::string> unopenable_;
  std::set<std::string> exhausting_;
  std::set<std::string> unlistable_;
  std::set<std::string> distrusted_;
  std::map<std::string, std::string, std::less<>> contents_;
  std::set<std::string> without_identity_;
  std::map<std::string, platform::ListedType> listed_as_;
  std::uint64_t next_index_ = 1;
  std::unique_ptr<FakeDirectory> working_directory_;
};

// A standard stream that records what is written and when it is flushed
// into the same event log, and fails once a given number of flushes went
// through.
class RecordingStream : public platform::OutputStream {
 public:
  RecordingStream(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  void FailAfterFlushes(int count, platform::SystemError failure) {
    flushes_left_ = count;
    failure_ = std::move(failure);
  }

  platform::Status Write(std::string_view bytes) override;
  platform::Status Flush() override;

  // Everything that was flushed, in order.
  const std::string& flushed() const { return flushed_; }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::string pending_;
  std::string flushed_;
  std::optional<int> flushes_left_;
  platform::SystemError failure_;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
