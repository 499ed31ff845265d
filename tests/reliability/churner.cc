#include "reliability/churner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brackenwold::testing_support {
namespace {

// The churning process itself. Every name it invents is new (it holds a
// counter of its own and a prefix that the tree's files never use), except
// the plain names that it creates on purpose where the program wants to
// rename a hyphenated file to.
class ChurnProcess {
 public:
  ChurnProcess(int root, std::vector<std::string> domains,
               std::vector<std::string> folders, std::uint64_t seed,
               std::atomic<std::size_t>* steps)
      : root_(root),
        domains_(std::move(domains)),
        folders_(std::move(folders)),
        random_(seed),
        steps_(steps) {}

  // Churns until `stop` becomes readable or hung up.
  void Run(int stop) {
    const auto give_up = std::chrono::steady_clock::now() + kLongestRun;
    pollfd request{stop, POLLIN, 0};
    while (::poll(&request, 1, 0) == 0 &&
           std::chrono::steady_clock::now() < give_up) {
      Step();
      std::this_thread::sleep_for(kPause);
    }
  }

  void WriteLog(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [file, content] : log_.created) {
      out << "C\t" << file << '\t' << content << '\n';
    }
    for (const std::string& moved : log_.vacated) out << "V\t" << moved << '\n';
    for (const std::string& content : log_.deleted) {
      out << "D\t" << content << '\n';
    }
    out << "N\t" << log_.operations << '\n';
    if (!out) ::_exit(3);
  }

 private:
  // A pause between steps, so that the tree grows by a few thousand files
  // over a run of seconds rather than without bound.
  static constexpr std::chrono::microseconds kPause{250};
  // A safety net should the test never ask it to stop.
  static constexpr std::chrono::seconds kLongestRun{300};
  // It never deletes the last few user folders, so that the
  // walk always has folders to meet it in.
  static constexpr std::size_t kFewestFolders = 8;

  // Weights per thousand steps: mostly single files, as on a mail server,
  // now and then a whole user folder.
  void Step() {
    const int choice = Pick(1000);
    if (choice < 420) {
      CreateFile(RandomFolder());
    } else if (choice < 650) {
      DeleteFile();
    } else if (choice < 900) {
      RenameFile();
    } else if (choice < 950) {
      CreateFolder();
    } else if (choice < 960) {
      DeleteFolder();
    } else {
      MoveFolder();
    }
    ++log_.operations;
    steps_->store(log_.operations, std::memory_order_relaxed);
  }

  int Pick(int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(random_);
  }
  std::string Fresh() { return std::to_string(++counter_); }
  std::string& RandomFolder() { return folders_[Pick(folders_.size())]; }

  // A name no file has had, that the program will want to repair.
  std::string FreshQualifyingName() {
    switch (Pick(3)) {
      case 0:
        return "new" + Fresh() + "e.tmp";
      case 1:
        return "N" + Fresh() + "E-q.imap";
      default:
        return "ren" + Fresh() + "e.imap";
    }
  }

  // Names in the folder, without those that begin with a dot unless
  // `hidden` is set.
  std::vector<std::string> Entries(const std::string& folder,
                                   bool hidden = false) const {
    std::vector<std::string> names;
    const int descriptor =
        ::openat(root_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (stream == nullptr) {
      if (descriptor >= 0) ::close(descriptor);
      return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || (name[0] == '.' && !hidden)) continue;
      names.emplace_back(name);
    }
    ::closedir(stream);
    return names;
  }

  bool RandomEntry(const std::string& folder, std::string* name) {
    const std::vector<std::string> names = Entries(folder);
    if (names.empty()) return false;
    *name = names[Pick(names.size())];
    return true;
  }

  // Whether `name` is a hyphenated name such as h12-a.imap whose plain form
  // h12.imap has no letter the program would replace; sets that form.
  static bool PlainFormOf(const std::string& name, std::string* plain) {
    const std::size_t hyphen = name.find('-');
    if (name.empty() || name[0] != 'h' || hyphen == std::string::npos ||
        !name.ends_with(".imap") || name.find_first_of("eE") < hyphen) {
      return false;
    }
    *plain = name.substr(0, hyphen) + ".imap";
    return true;
  }

  // New files: mostly under new names, sometimes right where the program
  // wants to put a file, or as one more file that wants the same name.
  void CreateFile(const std::string& folder) {
    std::string name = FreshQualifyingName();
    std::string existing;
    std::string plain;
    if (Pick(3) == 0 && RandomEntry(folder, &existing) &&
        PlainFormOf(existing, &plain)) {
      name = Pick(2) == 0
                 ? plain
                 : plain.substr(0, plain.size() - 5) + "-c" + Fresh() + ".imap";
    }
    const std::string path = folder + "/" + name;
    const std::string content = "churned " + Fresh();
    const int file = ::openat(root_, path.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return;
    const bool written = ::write(file, content.data(), content.size()) ==
                         static_cast<ssize_t>(content.size());
    ::close(file);
    if (!written) ::_exit(4);
    log_.created.emplace(path, content);
  }

  // Moves without ever replacing anything, and notes the path left behind.
  bool Move(const std::string& from, const std::string& to) {
    if (::renameat2(root_, from.c_str(), root_, to.c_str(), RENAME_NOREPLACE) !=
        0) {
      return false;
    }
    log_.vacated.insert(from);
    return true;
  }

  // Deletes a file and notes its content. The content is read before the
  // name goes, and the descriptor then proves that the file deleted was the
  // one read: nobody else ever puts a file at a name the program renames.
  void DeletePath(const std::string& path) {
    const int file =
        ::openat(root_, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return;
    std::string content;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(file, buffer, sizeof(buffer))) > 0) {
      content.append(buffer, static_cast<std::size_t>(count));
    }
    if (count == 0 && ::unlinkat(root_, path.c_str(), 0) == 0) {
      struct stat status;
      if (::fstat(file, &status) != 0 || status.st_nlink != 0) ::_exit(6);
      log_.vacated.insert(path);
      log_.deleted.push_back(content);
    }
    ::close(file);
  }

  void DeleteFile() {
    const std::string& folder = RandomFolder();
    std::string name;
    if (RandomEntry(folder, &name)) DeletePath(folder + "/" + name);
  }

  // Deletes a whole user folder while the program may be inside it,
  // renaming: it empties the folder until a pass finds nothing left.
  void DeleteFolder() {
    if (folders_.size() <= kFewestFolders) return;
    const std::size_t index = Pick(folders_.size());
    const std::string folder = folders_[index];
    folders_.erase(folders_.begin() + index);
    for (std::vector<std::string> names = Entries(folder, /*hidden=*/true);
         !names.empty(); names = Entries(folder, /*hidden=*/true)) {
      for (const std::string& name : names) DeletePath(folder + "/" + name);
    }
    if (::unlinkat(root_, folder.c_str(), AT_REMOVEDIR) != 0) ::_exit(7);
    log_.vacated.insert(folder);
  }

  void RenameFile() {
    const std::string& from = RandomFolder();
    std::string name;
    if (!RandomEntry(from, &name)) return;
    const std::string& to = Pick(2) == 0 ? from : RandomFolder();
    Move(from + "/" + name, to + "/" + FreshQualifyingName());
  }

  void CreateFolder() {
    const std::string folder =
        domains_[Pick(domains_.size())] + "/newuser" + Fresh();
    if (::mkdirat(root_, folder.c_str(), 0755) != 0) ::_exit(5);
    folders_.push_back(folder);
    for (int files = 1 + Pick(6); files > 0; --files) CreateFile(folder);
  }

  void MoveFolder() {
    std::string& folder = RandomFolder();
    const std::string to =
        domains_[Pick(domains_.size())] + "/moveduser" + Fresh();
    if (Move(folder, to)) folder = to;
  }

  int root_;
  std::vector<std::string> domains_;
  std::vector<std::string> folders_;
  std::mt19937_64 random_;
  std::uint64_t counter_ = 0;
  std::atomic<std::size_t>* steps_;
  ChurnLog log_;
};

ChurnLog ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  ChurnLog log;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::string path_field;
    std::getline(fields, kind, '\t');
    std::getline(fields, path_field, '\t');
    if (kind == "C") {
      std::string content;
      std::getline(fields, content);
      log.created.emplace(path_field, std::move(content));
    } else if (kind == "V") {
      log.vacated.insert(path_field);
    } else if (kind == "D") {
      log.deleted.push_back(path_field);
    } else if (kind == "N") {
      log.operations = std::stoull(path_field);
    } else {
      throw std::runtime_error("bad churn log line: " + line);
    }
  }
  return log;
}

}  // namespace

Churner::Churner(const std::string& root, std::vector<std::string> domains,
                 std::vector<std::string> user_folders, std::uint64_t seed,
                 std::string log_path)
    : log_path_(std::move(log_path)) {
  const int root_descriptor =
      ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_descriptor < 0) throw std::runtime_error("cannot open " + root);
  // Only a lock-free atomic works the same from two processes.
  static_assert(std::atomic<std::size_t>::is_always_lock_free);
  void* shared = ::mmap(nullptr, sizeof(*steps_), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("mmap");
  steps_ = new (shared) std::atomic<std::size_t>(0);
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork");
  if (child_ == 0) {
    // Never outlive the test, and never run its destructors (they would
    // remove the tree).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(stop[1]);
    ChurnProcess churn(root_descriptor, std::move(domains),
                       std::move(user_folders), seed, steps_);
    churn.Run(stop[0]);
    churn.WriteLog(log_path_);
    ::_exit(0);
  }
  ::close(root_descriptor);
  ::close(stop[0]);
  stop_writer_ = stop[1];
}

Churner::~Churner() {
  if (!wait_status_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (stop_writer_ >= 0) ::close(stop_writer_);
  ::munmap(steps_, sizeof(*steps_));
}

std::size_t Churner::Steps() const {
  return steps_->load(std::memory_order_relaxed);
}

bool Churner::Running() {
  int status = 0;
  if (!wait_status_ && ::waitpid(child_, &status, WNOHANG) == child_) {
    wait_status_ = status;
  }
  return !wait_status_;
}

ChurnLog Churner::Stop() {
  ::close(stop_writer_);
  stop_writer_ = -1;
  if (!wait_status_) {
    int status = 0;
    if (::waitpid(child_, &status, 0) != child_) {
      throw std::runtime_error("cannot wait for the churner");
    }
    wait_status_ = status;
  }
  if (!WIFEXITED(*wait_status_) || WEXITSTATUS(*wait_status_) != 0) {
    throw std::runtime_error("the churner failed, status " +
                             std::to_string(*wait_status_));
  }
  return ReadLog(log_path_);
}

}  // namespace brackenwold::testing_support
