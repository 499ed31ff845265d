// The system-call floor of a rename run: performs the renames listed in a
// report ("old path => new path" lines ending in CR LF, as brackenwold
// prints them) with renameat2 and nothing else. Each directory is opened
// once and the renames in it are made relative to it, the cheapest way the
// kernel offers. The benchmark times this program against a real run on the
// same tree; whatever brackenwold spends above it is its own overhead.
//
// With --checked it also makes the two calls a safe run needs per rename:
// the directory test of the entry (fstatat, following links) and the write
// of the report line to standard output before the rename. That is the floor
// of any run that keeps those guarantees.
//
// With --aside it renames as a file system without a no-replace rename
// (sshfs, bindfs) demands of a safe run, in the fewest calls: it claims a
// hidden name by creating an empty file there, moves the file onto it,
// links the new name (which fails rather than replace) and removes the
// hidden name; once per folder it first proves that the folder makes hard
// links, by linking the claimed file to a second name and removing that.
// It never asks for the no-replace rename the file system refuses.
//
// With --folders-at-once N (with --aside) N threads rename in as many
// folders at a time, each folder's renames in their order: what renames
// overlapping across folders could gain at best. The report lines of
// --checked then come in no fixed order.
//
// Usage: rename_floor [--checked] [--aside [--folders-at-once N]] LIST
// Exit status: 0 when every rename succeeded, 1 otherwise.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

bool ReadWholeFile(const char* path, std::string* contents) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return false;
  }
  contents->resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < contents->size()) {
    const ssize_t count =
        ::read(descriptor, contents->data() + done, contents->size() - done);
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  return done == contents->size();
}

// Splits one report line into the directory and the old and new entry names.
// The names are copied into NUL-terminated buffers for the system call.
struct Rename {
  std::string_view directory;
  std::string old_name;
  std::string new_name;
};

bool ParseLine(std::string_view line, Rename* rename) {
  constexpr std::string_view kArrow = " => ";
  const std::size_t arrow = line.find(kArrow);
  if (arrow == std::string_view::npos) return false;
  const std::string_view old_path = line.substr(0, arrow);
  const std::string_view new_path = line.substr(arrow + kArrow.size());
  const std::size_t slash = old_path.rfind('/');
  if (slash == std::string_view::npos) return false;
  rename->directory = old_path.substr(0, slash);
  rename->old_name.assign(old_path.substr(slash + 1));
  rename->new_name.assign(new_path.substr(slash + 1));
  return true;
}

// The directory test and the report line that precede a checked rename.
// False when the entry turned out to be a directory or the line could not be
// written, so that the rename must not happen.
bool CheckAndReport(int directory, const Rename& rename,
                    std::string_view line_with_end) {
  struct stat status;
  if (::fstatat(directory, rename.old_name.c_str(), &status, 0) == 0 &&
      S_ISDIR(status.st_mode)) {
    return false;
  }
  return ::write(STDOUT_FILENO, line_with_end.data(), line_with_end.size()) ==
         static_cast<ssize_t>(line_with_end.size());
}

// The steps of a rename around a missing no-replace rename, under the
// hidden name `aside`; `prove_links` for the folder's first.
bool RenameAside(int directory, const Rename& rename, const std::string& aside,
                 bool prove_links) {
  const int claimed = ::openat(directory, aside.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claimed < 0) return false;
  ::close(claimed);
  if (prove_links) {
    const std::string probe = aside + "-link";
    if (::linkat(directory, aside.c_str(), directory, probe.c_str(), 0) != 0 ||
        ::unlinkat(directory, probe.c_str(), 0) != 0) {
      return false;
    }
  }
  return ::renameat(directory, rename.old_name.c_str(), directory,
                    aside.c_str()) == 0 &&
         ::linkat(directory, aside.c_str(), directory, rename.new_name.c_str(),
                  0) == 0 &&
         ::unlinkat(directory, aside.c_str(), 0) == 0;
}

// One folder's renames, in the order of the list.
struct Folder {
  std::string path;
  std::vector<Rename> renames;
  std::vector<std::string_view> lines_with_end;
};

std::vector<Folder> FoldersOf(std::string_view rest, long* failures) {
  std::vector<Folder> folders;
  Rename rename;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(0, end);
    const std::string_view line_with_end = rest.substr(0, end + 2);
    rest.remove_prefix(line_with_end.size());
    if (!ParseLine(line, &rename)) {
      ++*failures;
      continue;
    }
    if (folders.empty() || folders.back().path != rename.directory) {
      folders.push_back(Folder{std::string(rename.directory), {}, {}});
    }
    folders.back().renames.push_back(rename);
    folders.back().lines_with_end.push_back(line_with_end);
  }
  return folders;
}

// Renames in the folders the shared `next` hands out, until none is left;
// the hidden names are numbered per thread, `thread` apart.
long RenameFoldersAside(const std::vector<Folder>& folders,
                        std::atomic<std::size_t>& next, bool checked,
                        int thread) {
  long failures = 0;
  long counter = 0;
  for (std::size_t index = next++; index < folders.size(); index = next++) {
    const Folder& folder = folders[index];
    const int directory =
        ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool proven = false;
    for (std::size_t at = 0; at < folder.renames.size(); ++at) {
      const Rename& rename = folder.renames[at];
      if (checked &&
          !CheckAndReport(directory, rename, folder.lines_with_end[at])) {
        ++failures;
        continue;
      }
      const std::string aside =
          ".floor-" + std::to_string(thread) + "-" + std::to_string(counter++);
      if (RenameAside(directory, rename, aside, !proven)) {
        proven = true;
      } else {
        ++failures;
      }
    }
    if (directory >= 0) ::close(directory);
  }
  return failures;
}

long RenameAllAside(std::string_view list, bool checked, int at_once) {
  long failures = 0;
  const std::vector<Folder> folders = FoldersOf(list, &failures);
  std::atomic<std::size_t> next = 0;
  std::vector<long> failed(static_cast<std::size_t>(at_once), 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < at_once; ++thread) {
    threads.emplace_back([&, thread] {
      failed[static_cast<std::size_t>(thread)] =
          RenameFoldersAside(folders, next, checked, thread);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (long count : failed) failures += count;
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  bool checked = false;
  bool aside = false;
  int at_once = 1;
  int argument = 1;
  for (; argument < argc - 1; ++argument) {
    const std::string_view option = argv[argument];
    if (option == "--checked") {
      checked = true;
    } else if (option == "--aside") {
      aside = true;
    } else if (option == "--folders-at-once" && argument + 1 < argc - 1) {
      at_once = std::atoi(argv[++argument]);
    } else {
      break;
    }
  }
  if (argument != argc - 1 || at_once < 1 || (at_once > 1 && !aside)) {
    std::fprintf(stderr,
                 "usage: rename_floor [--checked] [--aside "
                 "[--folders-at-once N]] LIST\n");
    return 2;
  }
  const char* list_path = argv[argc - 1];
  std::string list;
  if (!ReadWholeFile(list_path, &list)) {
    std::perror(list_path);
    return 2;
  }
  if (aside) {
    const long failures = RenameAllAside(list, checked, at_once);
    if (failures == 0) return 0;
    std::fprintf(stderr, "rename_floor: %ld renames failed\n", failures);
    return 1;
  }
  std::string open_directory;
  int directory_descriptor = -1;
  long failures = 0;
  Rename rename;
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(0, end);
    const std::string_view line_with_end = rest.substr(0, end + 2);
    rest.remove_prefix(line_with_end.size());
    if (!ParseLine(line, &rename)) {
      ++failures;
      continue;
    }
    if (directory_descriptor < 0 || rename.directory != open_directory) {
      if (directory_descriptor >= 0) ::close(directory_descriptor);
      open_directory.assign(rename.directory);
      directory_descriptor =
          ::open(open_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (checked &&
        !CheckAndReport(directory_descriptor, rename, line_with_end)) {
      ++failures;
      continue;
    }
    if (::renameat2(directory_descriptor, rename.old_name.c_str(),
                    directory_descriptor, rename.new_name.c_str(),
                    RENAME_NOREPLACE) != 0) {
      ++failures;
    }
  }
  if (directory_descriptor >= 0) ::close(directory_descriptor);
  if (failures != 0) {
    std::fprintf(stderr, "rename_floor: %ld renames failed\n", failures);
    return 1;
  }
  return 0;
}
