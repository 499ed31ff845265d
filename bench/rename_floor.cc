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
// Usage: rename_floor [--checked] LIST
// Exit status: 0 when every rename succeeded, 1 otherwise.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace

int main(int argc, char** argv) {
  const bool checked = argc == 3 && std::string_view(argv[1]) == "--checked";
  if (argc != 2 && !checked) {
    std::fprintf(stderr, "usage: rename_floor [--checked] LIST\n");
    return 2;
  }
  const char* list_path = argv[argc - 1];
  std::string list;
  if (!ReadWholeFile(list_path, &list)) {
    std::perror(list_path);
    return 2;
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
