#ifndef BRACKENWOLD_WALK_WALK_OBSERVER_H_
#define BRACKENWOLD_WALK_WALK_OBSERVER_H_

#include <cstdint>
#include <string_view>

namespace brackenwold::walk {

// What a walk has done so far.
struct WalkCounts {
  // Directories that were listed, the root among them.
  std::uint64_t folders = 0;
  // Paths that were handed to the rewrite, whether they qualified or not,
  // and the files a listing passed over, judged by their names when their
  // folder was listed.
  std::uint64_t files = 0;
  // Renames that succeeded.
  std::uint64_t renamed = 0;
  // Failed renames and listings, each of which has its line on standard
  // error.
  std::uint64_t problems = 0;

  bool operator==(const WalkCounts&) const = default;
};

// Hears from a walk now and then while it runs. The walker keeps its counts
// itself and calls out only once per kEntriesPerCall entries, so that an
// observer costs the walk nothing per file; an observer that reads the clock
// does so a few thousand times a second at most.
class WalkObserver {
 public:
  static constexpr std::uint32_t kEntriesPerCall = 256;

  // `folder` is the path of the directory whose entries are being visited,
  // as the report prints it.
  virtual void Progressed(const WalkCounts& counts,
                          std::string_view folder) = 0;

 protected:
  ~WalkObserver() = default;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_WALK_OBSERVER_H_
