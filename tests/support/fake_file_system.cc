#include "support/fake_file_system.h"

#include <algorithm>
#include <cerrno>

namespace brackenwold::testing_support {
namespace {

using platform::ListedType;

class FakeDirectory : public platform::Directory {
 public:
  FakeDirectory(std::string path, std::string resolved, std::uint64_t index)
      : path_(std::move(path)), resolved_(std::move(resolved)), index_(index) {}
  platform::DirectoryIdentity identity() const override { return {1, index_}; }
  const std::string& path() const { return path_; }
  const std::string& resolved() const { return resolved_; }

 private:
  std::string path_;
  std::string resolved_;
  std::uint64_t index_;
};

class FakeListing : public platform::Listing {
 public:
  explicit FakeListing(std::vector<std::pair<std::string, ListedType>> entries)
      : names_(std::move(entries)) {
    for (const auto& [name, type] : names_) entries_.push_back({name, type});
  }
  const std::vector<platform::ListedEntry>& entries() const override {
    return entries_;
  }

 private:
  std::vector<std::pair<std::string, ListedType>> names_;
  std::vector<platform::ListedEntry> entries_;
};

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return text;
}

}  // namespace

void FakeFileSystem::Add(const std::string& path, Node node) {
  node.index = next_index_++;
  nodes_[path] = std::move(node);
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  Add(path, Node{true, "", 0});
}

void FakeFileSystem::AddFile(const std::string& path) {
  Add(path, Node{false, "", 0});
}

void FakeFileSystem::AddLink(const std::string& path,
                             const std::string& target) {
  Add(path, Node{false, target, 0});
}

void FakeFileSystem::Remove(const std::string& path) { nodes_.erase(path); }

bool FakeFileSystem::Exists(const std::string& path) const {
  return nodes_.contains(path);
}

std::string FakeFileSystem::PathOf(const platform::Directory* parent,
                                   std::string_view name) const {
  if (parent == nullptr) return std::string(name);
  return static_cast<const FakeDirectory*>(parent)->resolved() + "/" +
         std::string(name);
}

const FakeFileSystem::Node* FakeFileSystem::Resolve(
    const std::string& path, std::string* resolved) const {
  std::string current = path;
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

platform::OpenOutcome FakeFileSystem::OpenDirectory(
    const platform::Directory* parent, std::string_view name,
    std::unique_ptr<platform::Directory>* directory,
    platform::SystemError* error) {
  const std::string path = PathOf(parent, name);
  log_->push_back("open " + path);
  std::string resolved;
  const Node* node = Resolve(path, &resolved);
  if (node == nullptr || !node->is_directory) {
    return platform::OpenOutcome::kNotDirectory;
  }
  if (unopenable_.contains(path)) {
    *error = {.code = EACCES, .reason = "Permission denied"};
    return platform::OpenOutcome::kFailed;
  }
  *directory = std::make_unique<FakeDirectory>(path, resolved, node->index);
  return platform::OpenOutcome::kOpened;
}

bool FakeFileSystem::IsDirectory(const platform::Directory* parent,
                                 std::string_view name) {
  const std::string path = PathOf(parent, name);
  log_->push_back("test " + path);
  std::string resolved;
  const Node* node = Resolve(path, &resolved);
  return node != nullptr && node->is_directory;
}

std::unique_ptr<platform::Listing> FakeFileSystem::List(
    platform::Directory& directory, platform::SystemError* error) {
  const auto& fake = static_cast<FakeDirectory&>(directory);
  log_->push_back("list " + fake.path());
  if (unlistable_.contains(fake.path())) {
    *error = {.code = EIO, .reason = "Input/output error"};
    return nullptr;
  }
  std::vector<std::pair<std::string, ListedType>> directories;
  std::vector<std::pair<std::string, ListedType>> files;
  for (const auto& [path, node] : nodes_) {
    if (ParentOf(path) != fake.resolved() || path == fake.resolved()) continue;
    const std::string name = path.substr(fake.resolved().size() + 1);
    std::string resolved;
    const Node* target = Resolve(path, &resolved);
    ListedType type = node.is_directory          ? ListedType::kDirectory
                      : node.link_target.empty() ? ListedType::kFile
                                                 : ListedType::kUnsettled;
    if (target != nullptr && target->is_directory)
      type = ListedType::kDirectory;
    if (auto forced = listed_as_.find(path); forced != listed_as_.end()) {
      type = forced->second;
    }
    (type == ListedType::kDirectory ? directories : files)
        .emplace_back(name, type);
  }
  auto by_name = [](const auto& a, const auto& b) {
    return LowerCase(a.first) < LowerCase(b.first);
  };
  std::sort(directories.begin(), directories.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  directories.insert(directories.end(), files.begin(), files.end());
  return std::make_unique<FakeListing>(std::move(directories));
}

platform::RenameOutcome FakeFileSystem::Rename(
    const platform::Directory* parent, std::string_view old_name,
    std::string_view new_name, platform::SystemError* error) {
  const std::string from = PathOf(parent, old_name);
  const std::string to = PathOf(parent, new_name);
  log_->push_back("rename " + from + " -> " + to);
  if (!nodes_.contains(from) || unrenamable_.contains(from)) {
    *error = {.code = ENOENT, .reason = "No such file or directory"};
    return platform::RenameOutcome::kFailed;
  }
  if (from == to) return platform::RenameOutcome::kRenamed;
  if (nodes_.contains(to)) {
    *error = {.code = EEXIST, .reason = "File exists"};
    return platform::RenameOutcome::kFailed;
  }
  nodes_[to] = nodes_[from];
  nodes_.erase(from);
  return platform::RenameOutcome::kRenamed;
}

std::optional<platform::WriteFailure> RecordingStream::Write(
    std::string_view bytes) {
  pending_.append(bytes);
  return std::nullopt;
}

std::optional<platform::WriteFailure> RecordingStream::Flush() {
  if (pending_.empty()) return std::nullopt;
  if (flushes_left_ && (*flushes_left_)-- <= 0) {
    log_->push_back(name_ + " failed");
    pending_.clear();
    return failure_;
  }
  log_->push_back(name_ + " " + pending_);
  flushed_ += pending_;
  pending_.clear();
  return std::nullopt;
}

}  // namespace brackenwold::testing_support
