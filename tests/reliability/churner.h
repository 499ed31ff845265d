#ifndef BRACKENWOLD_TESTS_RELIABILITY_CHURNER_H_
#define BRACKENWOLD_TESTS_RELIABILITY_CHURNER_H_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brackenwold::testing_support {

// What the churner did, with paths relative to the root it churned.
struct ChurnLog {
  // The content of every file it created, by the path it created it at: a
  // path may have held several in turn, each vacated before the next.
  std::multimap<std::string, std::string> created;
  // Every file and folder it renamed or deleted, by the path it had.
  std::set<std::string> vacated;
  // The content of every file it deleted.
  std::vector<std::string> deleted;
  std::size_t operations = 0;
};

// A second process that changes a mail store while the program walks it,
// as a mail server does: it creates, deletes and renames files and whole
// user folders. It notes the content of every file it deletes, so that
// every file that ever was in the tree can be accounted for, and it never
// replaces anything itself.
class Churner {
 public:
  // Starts churning `user_folders` (relative to `root`, each directly in one
  // of `domains`) with choices drawn from `seed`. The log is written to
  // `log_path` when it stops.
  Churner(const std::string& root, std::vector<std::string> domains,
          std::vector<std::string> user_folders, std::uint64_t seed,
          std::string log_path);
  ~Churner();
  Churner(const Churner&) = delete;
  Churner& operator=(const Churner&) = delete;

  // The steps the process has made so far.
  std::size_t Steps() const;

  // Whether the process is still churning: false once it has ended, which
  // before Stop() only a failure makes it do.
  bool Running();

  // Asks the process to finish its current step, waits for it and reads
  // its log. Throws when it failed.
  ChurnLog Stop();

 private:
  // Memory shared with the process, in which it counts its steps as it
  // makes them.
  std::atomic<std::size_t>* steps_ = nullptr;
  pid_t child_ = -1;
  // How the process ended, once it has been waited for.
  std::optional<int> wait_status_;
  int stop_writer_ = -1;
  std::string log_path_;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_RELIABILITY_CHURNER_H_
