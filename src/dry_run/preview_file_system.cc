#include "dry_run/preview_file_system.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace brackenwold::dry_run {

using platform::Directory;
using platform::EntryStamp;
using platform::ErrorKind;
using platform::FileIdentity;
using platform::FileSystem;
using platform::HiddenByName;
using platform::IsInDirectoryGroup;
using platform::ListedEntry;
using platform::ListedType;
using platform::Listing;
using platform::MutexLock;
using platform::Opening;
using platform::PassOverFile;
using platform::PreviewSupport;
using platform::Result;
using platform::Status;
using platform::SystemError;

namespace {

using FreedKey = std::function<std::string(std::string_view name)>;

// A real listing with a folder's predicted renames applied: the names they
// freed (each by `freed_key`) left out, the names they took placed among
// the other non-directories in listing order.
class PredictedListing final : public Listing {
 public:
  PredictedListing(std::unique_ptr<Listing> real,
                   const std::set<std::string, std::less<>>& freed,
                   const FreedKey& freed_key, std::vector<std::string> taken,
                   PreviewSupport& order)
      : real_(std::move(real)), taken_names_(std::move(taken)) {
    std::erase_if(taken_names_, HiddenByName);
    for (const ListedEntry& entry : real_->entries()) {
      if (!freed.contains(freed_key(entry.name))) {
        entries_.push_back(entry);
      }
    }
    for (const std::string& name : taken_names_) {
      const auto files = std::find_if(entries_.begin(), entries_.end(),
                                      [](const ListedEntry& entry) {
                                        return !IsInDirectoryGroup(entry.type);
                                      });
      const auto place = std::lower_bound(
          files, entries_.end(), name,
          [&order](const ListedEntry& entry, const std::string& new_name) {
            return order.CompareNames(entry.name, new_name) < 0;
          });
      // Whether a renamed entry is still what it was is for the walk's
      // directory test to say.
      entries_.insert(place, {name, ListedType::kUnsettled});
    }
  }

  const std::vector<ListedEntry>& entries() const override { return entries_; }
  // A file passed over is never renamed, so no prediction is about it.
  std::size_t files_passed_over() const override {
    return real_->files_passed_over();
  }

 private:
  std::unique_ptr<Listing> real_;
  std::vector<std::string> taken_names_;
  std::vector<ListedEntry> entries_;
};

// Whether two of the listed names have the same key: the folder then tells
// apart names that the file system's keys take for one.
bool HoldsNamesOfOneKey(const Listing& listing, const PreviewSupport& keys) {
  std::set<std::string, std::less<>> seen;
  for (const ListedEntry& entry : listing.entries()) {
    if (!seen.insert(keys.NameKey(entry.name)).second) return true;
  }
  return false;
}

}  // namespace

// A real directory seen through the predictions made for it.
class PreviewFileSystem::PreviewDirectory final : public Directory {
 public:
  PreviewDirectory(PreviewFileSystem& preview, Directory& real,
                   std::unique_ptr<Directory> owned = nullptr)
      : preview_(preview), real_(real), owned_(std::move(owned)) {}

  ~PreviewDirectory() override {
    const std::optional<FileIdentity> folder = identity();
    if (!made_predictions_ || !folder) return;
    MutexLock lock(preview_.mutex_);
    preview_.predictions_.erase(*folder);
  }

  std::optional<FileIdentity> identity() const override {
    return real_.identity();
  }
  bool reached_through_link() const override {
    return real_.reached_through_link();
  }

  Result<std::unique_ptr<Directory>> OpenDirectory(std::string_view name,
                                                   Opening opening) override {
    // Renames only ever move files, so neither a new name nor a freed one
    // is a directory.
    if (IsTaken(name) || IsFreed(name)) {
      return SystemError{ErrorKind::kNotDirectory, 0, "not a directory"};
    }
    Result<std::unique_ptr<Directory>> opened =
        real_.OpenDirectory(name, opening);
    if (!opened.ok()) return opened;
    Directory& real = *opened.value();
    return std::unique_ptr<Directory>(std::make_unique<PreviewDirectory>(
        preview_, real, std::move(opened.value())));
  }

  bool Pin() override { return real_.Pin(); }
  void Unpin() override { real_.Unpin(); }

  bool IsDirectory(std::string_view name) override {
    if (std::optional<std::string> origin = OriginOf(name)) {
      return real_.IsDirectory(*origin);
    }
    return !IsFreed(name) && real_.IsDirectory(name);
  }

  bool EntryExists(std::string_view name) override {
    if (IsTaken(name)) return true;
    return !IsFreed(name) && real_.EntryExists(name);
  }

  Result<FileIdentity> EntryIdentity(std::string_view name) override {
    if (std::optional<std::string> origin = OriginOf(name)) {
      return real_.EntryIdentity(*origin);
    }
    if (IsFreed(name))
      return preview_.support_.RenameError(ErrorKind::kNotFound);
    return real_.EntryIdentity(name);
  }

  Result<EntryStamp> StampOf(std::string_view name) override {
    if (std::optional<std::string> origin = OriginOf(name)) {
      return real_.StampOf(*origin);
    }
    if (IsFreed(name))
      return preview_.support_.RenameError(ErrorKind::kNotFound);
    return real_.StampOf(name);
  }

  Result<std::unique_ptr<Listing>> List(
      const PassOverFile& pass_over) override {
    Result<std::unique_ptr<Listing>> listing = real_.List(pass_over);
    if (!listing.ok()) return listing;
    const bool tells_case_apart =
        HoldsNamesOfOneKey(*listing.value(), preview_.support_);
    MutexLock lock(preview_.mutex_);
    tells_case_apart_ = tells_case_apart;
    const Predictions* predictions = Find();
    if (predictions == nullptr) return listing;
    std::vector<std::string> taken;
    for (const auto& [key, taken_name] : predictions->taken) {
      taken.push_back(taken_name.name);
    }
    return std::unique_ptr<Listing>(std::make_unique<PredictedListing>(
        std::move(listing.value()), predictions->freed,
        [this](std::string_view name) { return FreedKey(name); },
        std::move(taken), preview_.support_));
  }

  Status Rename(std::string_view old_name, std::string_view new_name) override {
    if (!EntryExists(old_name)) {
      return preview_.support_.RenameError(ErrorKind::kNotFound);
    }
    if (old_name == new_name) return Status();
    if (EntryExists(new_name))
      return preview_.support_.RenameError(ErrorKind::kExists);
    const bool link =
        !IsTaken(old_name) && preview_.support_.IsResolvedLink(real_, old_name);
    MutexLock lock(preview_.mutex_);
    made_predictions_ = true;
    if (const std::optional<FileIdentity> folder = identity(); link && folder) {
      preview_.gone_links_[*folder].emplace(old_name);
    }
    Predictions& predictions = Predicted();
    std::string origin(old_name);
    if (auto taken =
            predictions.taken.find(preview_.support_.NameKey(old_name));
        taken != predictions.taken.end()) {
      origin = std::move(taken->second.origin);
      predictions.taken.erase(taken);
    } else {
      predictions.freed.emplace(FreedKey(old_name));
    }
    predictions.taken.emplace(
        preview_.support_.NameKey(new_name),
        TakenName{std::string(new_name), std::move(origin)});
    return Status();
  }

 private:
  // The predictions of this folder, wherever it is reached from, with the
  // mutex held. A folder that the platform cannot identify keeps them with
  // this handle.
  const Predictions* Find() const {
    const std::optional<FileIdentity> folder = identity();
    if (!folder) return &own_predictions_;
    const auto found = preview_.predictions_.find(*folder);
    return found == preview_.predictions_.end() ? nullptr : &found->second;
  }

  Predictions& Predicted() {
    const std::optional<FileIdentity> folder = identity();
    return folder ? preview_.predictions_[*folder] : own_predictions_;
  }

  // The real entry a predicted new name stands for, if it is one.
  std::optional<std::string> OriginOf(std::string_view name) const {
    MutexLock lock(preview_.mutex_);
    const Predictions* predictions = Find();
    if (predictions == nullptr) return std::nullopt;
    const auto taken = predictions->taken.find(preview_.support_.NameKey(name));
    if (taken == predictions->taken.end()) return std::nullopt;
    return taken->second.origin;
  }

  bool IsTaken(std::string_view name) const {
    return OriginOf(name).has_value();
  }

  bool IsFreed(std::string_view name) const {
    MutexLock lock(preview_.mutex_);
    const Predictions* predictions = Find();
    return predictions != nullptr &&
           predictions->freed.contains(FreedKey(name));
  }

  // The key under which a real entry's name is freed, with the mutex held.
  // Where the folder tells apart names of one key, the system finds an
  // entry it holds by that entry's own spelling first, so moving one away
  // leaves the others of its key. A new name, which no entry spells
  // exactly, is still matched by its key, so predicted names keep the
  // file system's keys.
  std::string FreedKey(std::string_view name) const {
    return tells_case_apart_ ? std::string(name)
                             : preview_.support_.NameKey(name);
  }

  PreviewFileSystem& preview_;
  Directory& real_;
  // The real directory, where this handle opened it.
  std::unique_ptr<Directory> owned_;
  Predictions own_predictions_;
  bool made_predictions_ = false;
  // Whether the folder's last listing held two names of one key; guarded
  // by the mutex, since folders are listed ahead on workers.
  bool tells_case_apart_ = false;
};

PreviewFileSystem::PreviewFileSystem(FileSystem& real, PreviewSupport& support)
    : real_(real),
      support_(support),
      working_directory_(
          std::make_unique<PreviewDirectory>(*this, real.WorkingDirectory())) {
  support_.TreatAsGone(
      [this](const FileIdentity& folder, std::string_view name) {
        return IsGoneLink(folder, name);
      });
}

PreviewFileSystem::~PreviewFileSystem() { support_.TreatAsGone(nullptr); }

bool PreviewFileSystem::IsGoneLink(const FileIdentity& folder,
                                   std::string_view name) {
  MutexLock lock(mutex_);
  const auto links = gone_links_.find(folder);
  return links != gone_links_.end() && links->second.contains(name);
}

Directory& PreviewFileSystem::WorkingDirectory() { return *working_directory_; }

}  // namespace brackenwold::dry_run
