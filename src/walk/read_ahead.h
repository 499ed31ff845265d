#ifndef BRACKENWOLD_WALK_READ_AHEAD_H_
#define BRACKENWOLD_WALK_READ_AHEAD_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/threads.h"

namespace brackenwold::walk {

// When and how far the walk lists folders ahead of itself.
struct ReadAheadPolicy {
  // How many folders the walk will enter next may be listed ahead of it;
  // zero never reads ahead.
  std::size_t window = 8;
  // At most this many threads list them; one per folder in the window, since
  // each waits for the file system nearly all the time.
  std::size_t threads = 8;
  // Reading ahead begins once opening folders has been seen to wait on the
  // file system: when `slow_openings` openings have each taken at least
  // `slow_opening`, and they are at least a quarter of all the openings so
  // far. On a local disk an opening takes microseconds, so the walk there
  // never starts a thread; on a network store every opening is a round trip.
  // A zero `slow_opening` reads ahead from the first folder.
  std::chrono::steady_clock::duration slow_opening =
      std::chrono::milliseconds(1);
  std::size_t slow_openings = 3;

  // The policy of the program itself.
  static ReadAheadPolicy OfProgram() { return ReadAheadPolicy(); }
  // Reading ahead from the first folder on, or never.
  static ReadAheadPolicy Always(std::size_t window);
  static ReadAheadPolicy Never() { return Always(0); }
};

// Opens the walk's directories, and lists the folders the walk will enter
// next on threads of its own while the walk goes on, so that on a file
// system with slow round trips several listings are under way at once.
//
// The walk itself stays on its thread and in its order. It tells the
// read-ahead where it is (Entered, Left, and every directory it opens
// through OpenDirectory), and the read-ahead keeps a window of the next
// folders in walk order listed or being listed: those it knows of, below the
// folders being walked and below the folders it listed ahead. A listing is
// taken while its folder is at most `window` folders before the walk: one
// that falls further behind, because folders it did not know of turned up
// before it, is dropped, and taken again when its folder comes near.
class ReadAhead {
 public:
  ReadAhead(platform::FileSystem& file_system, ReadAheadPolicy policy);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Opens the entry `name` of `parent` as Directory::OpenDirectory does.
  // `listed_index` is the entry's place in the listing of the deepest folder
  // being walked, where `parent` is that folder and the entry was listed as
  // a directory; such an entry may have been opened ahead already.
  platform::Result<std::unique_ptr<platform::Directory>> OpenDirectory(
      platform::Directory& parent, std::string_view name,
      std::optional<std::size_t> listed_index);

  // The walk entered `directory`, last opened through OpenDirectory, whose
  // listing is `listing`, below the folders it is walking.
  void Entered(platform::Directory& directory,
               const platform::Listing& listing);

  // The walk left its deepest folder.
  void Left();

  // The walk renamed, or tried to rename, an entry of `directory`. A listing
  // of the same directory taken ahead before that (reached by another path,
  // through a link or a second mount) is out of date and is taken again.
  void Changed(const platform::Directory& directory);

  // Forgets everything about the walk that ended, once the folders the
  // threads are still opening are open.
  void Reset();

 private:
  enum class State { kQueued, kOpening, kDone, kClaimed };

  // A folder listed, or to be listed, ahead of the walk.
  struct Node {
    Node(std::shared_ptr<platform::DirectoryAhead> parent,
         std::string_view name, std::size_t depth, std::uint64_t id,
         std::atomic<std::size_t>& live)
        : parent(std::move(parent)),
          name(name),
          depth(depth),
          id(id),
          live(live) {
      live.fetch_add(1);
    }
    ~Node() { live.fetch_sub(1); }

    std::shared_ptr<platform::DirectoryAhead> parent;
    const std::string name;
    // The folder's depth below the root of the walk.
    const std::size_t depth;
    // Names the node as the owner of the nodes of the folders listed in it.
    const std::uint64_t id;
    // Counts the nodes in existence, wherever they are.
    std::atomic<std::size_t>& live;
    // Both guarded by the mutex until the node is done.
    State state = State::kQueued;
    std::shared_ptr<platform::DirectoryAhead> opened;
    // The walk's thread only: the last refill that found the node inside the
    // window.
    std::uint64_t round = 0;
    bool counted = false;
    // The directories the walk changed while the node was being listed
    // (none for a directory without identity), which its listing may or may
    // not show.
    std::vector<std::optional<platform::DirectoryIdentity>> changed_meanwhile;
  };

  // A node's place: the folder (frame or node) whose listing holds its
  // entry, and the entry's index in that listing.
  using Place = std::pair<std::uint64_t, std::size_t>;

  // A folder the walk is in.
  struct Frame {
    platform::Directory* directory;
    const platform::Listing* listing;
    std::size_t depth;
    std::uint64_t id;
    // The entries of the directory group, and the first of them the walk
    // has not reached.
    std::size_t directories;
    std::size_t next_entry = 0;
    // The handle its subfolders are opened ahead through, kept only while
    // one of them is in the window, so that a deep walk holds no more of
    // them than the window.
    std::shared_ptr<platform::DirectoryAhead> handle;
    bool handle_refused = false;
    std::uint64_t handle_round = 0;
  };

  // What a refill has seen of the window so far.
  struct Window {
    std::size_t known = 0;
    // Folders expected below the nodes in the window that are still being
    // listed, from what the listings at their depth held on average.
    std::size_t expected = 0;
  };

  // Opens a directory without reading ahead, timing the opening while the
  // policy waits to see whether openings are slow.
  platform::Result<std::unique_ptr<platform::Directory>> OpenItself(
      platform::Directory& parent, std::string_view name);
  platform::Result<std::unique_ptr<platform::Directory>> OpenTimed(
      platform::Directory& parent, std::string_view name);
  void CountOpening(std::chrono::steady_clock::duration took);
  // Takes over the node of entry `index` of the deepest frame, waiting for
  // its listing if it is being taken; null when the walk must open the
  // entry itself.
  std::shared_ptr<Node> TakeNode(std::size_t index, std::string_view name);
  // With the mutex held: lets it go until a thread has finished opening a
  // folder, and takes it again.
  void WaitForAnOpening();
  State StateOf(const Node& node);
  // True for a node listed ahead whose listing may miss a change the walk
  // made to the same directory.
  static bool IsOutOfDate(const Node& node);
  // Makes room for the window and starts the threads, the first time a
  // folder is to be listed ahead; false when the read-ahead cannot run.
  bool Begin();
  // Starts one more thread; false when the system would not.
  bool StartThread();
  void StopThreads();
  // Starts listing the folders that have come into the window, and drops
  // the ones that have fallen out of it.
  void Refill();
  // Visits, in walk order, the subfolders listed in `listing` from entry
  // `first` on, with their nodes, until the window is full (false). The
  // subfolders of a frame are opened through its handle, those of a node
  // through the node's own.
  bool FillBelow(std::uint64_t owner, const platform::Listing& listing,
                 std::size_t first, std::size_t end, std::size_t depth,
                 Frame* frame,
                 const std::shared_ptr<platform::DirectoryAhead>& parent,
                 Window& window);
  bool FillNode(Node& node, Window& window);
  std::shared_ptr<platform::DirectoryAhead> HandleOf(Frame& frame);
  void Start(const std::shared_ptr<Node>& node);
  void DropOutside();
  void Drop(Node& node);
  void CountListing(std::size_t depth, std::size_t directories);
  std::size_t ExpectedBelow(std::size_t depth) const;
  void Work();

  platform::FileSystem& file_system_;
  const ReadAheadPolicy policy_;
  std::size_t window_ = 0;
  // Set once the policy calls for reading ahead; Begin has run once
  // threads were first needed.
  bool active_ = false;
  bool begun_ = false;
  std::size_t openings_ = 0;
  std::size_t slow_ = 0;

  // Declared before everything that holds nodes, which count themselves in
  // it until they are destroyed.
  std::atomic<std::size_t> live_{0};
  std::vector<Frame> frames_;
  // The frames, deepest last, whose listings hold directories the walk has
  // not reached yet, by index in frames_; and the frames that hold a handle.
  std::vector<std::size_t> pending_frames_;
  std::vector<std::size_t> frames_with_handle_;
  // The walk's thread only: the nodes of folders listed or being listed
  // ahead, by place, and the node whose directory OpenDirectory adopted
  // last, for Entered.
  std::map<Place, std::shared_ptr<Node>> nodes_;
  std::shared_ptr<Node> adopted_;
  const platform::Directory* adopted_directory_ = nullptr;
  std::uint64_t next_id_ = 1;
  std::uint64_t round_ = 0;
  // Folders found in listings, and listings, per depth.
  std::vector<std::pair<std::size_t, std::size_t>> folders_per_listing_;

  platform::Mutex mutex_;
  // Guarded by the mutex.
  std::deque<std::shared_ptr<Node>> queue_;
  bool stopping_ = false;
  // Folders the threads are opening now.
  std::size_t openings_in_progress_ = 0;
  bool walk_waiting_ = false;
  std::unique_ptr<platform::Semaphore> work_;
  std::unique_ptr<platform::Semaphore> done_;
  std::vector<std::unique_ptr<platform::Thread>> threads_;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_READ_AHEAD_H_
