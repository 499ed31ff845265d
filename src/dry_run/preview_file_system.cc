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

using FreedTest = std::function<bool(std::string_view name)>;

// A real listing with a folder's predicted renames applied: the names they
// freed left out, the names they took placed among the other
// non-directories in listing order.
class PredictedListing final : public Listing {
 public:
  PredictedListing(std::shared_ptr<const Listing> real, const FreedTest& freed,
                   std::vector<std::string> taken, PreviewSupport& order)
      : real_(std::move(real)), taken_names_(std::move(taken)) {
    std::erase_if(taken_names_, HiddenByName);
    for (std::size_t index = 0; index < real_->size(); ++index) {
      const ListedEntry entry = real_->entry(index);
      if (!freed(entry.name)) entries_.push_back(entry);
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

  std::size_t size() const override { return entries_.size(); }
  ListedEntry entry(std::size_t index) const override {
    return entries_[index];
  }
  // A file passed over is never renamed, so no prediction is about it.
  std::size_t files_passed_over() const override {
    return real_->files_passed_over();
  }

 private:
  std::shared_ptr<const Listing> real_;
  std::vector<std::string> taken_names_;
  std::vector<ListedEntry> entries_;
};

// A real listing that the preview keeps as well, for predictions that
// refer to its names.
class SharedListing final : public Listing {
 public:
  explicit SharedListing(std::shared_ptr<const Listing> real)
      : real_(std::move(real)) {}
  std::size_t size() const override { return real_->size(); }
  ListedEntry entry(std::size_t index) const override {
    return real_->entry(index);
  }
  std::size_t files_passed_over() const override {
    return real_->files_passed_over();
  }

 private:
  std::shared_ptr<const Listing> real_;
};

// Whether two of the listed names have the same key: the folder then tells
// apart names that the file system's keys take for one. Where every name
// is its own key, none can.
bool HoldsNamesOfOneKey(const Listing& listing, const PreviewSupport& keys) {
  if (keys.KeysAreNames()) return false;
  // Each name's key is held as its hash alone, with the entry's place: only
  // names whose hashes meet have their keys made again and compared.
  std::vector<std::pair<std::size_t, std::size_t>> hashes;
  hashes.reserve(listing.size());
  for (std::size_t at = 0; at < listing.size(); ++at) {
    hashes.emplace_back(
        std::hash<std::string>()(keys.NameKey(listing.entry(at).name)), at);
  }
  std::sort(hashes.begin(), hashes.end());
  for (std::size_t at = 1; at < hashes.size(); ++at) {
    for (std::size_t before = at;
         before-- > 0 && hashes[before].first == hashes[at].first;) {
      if (keys.NameKey(listing.entry(hashes[before].second).name) ==
          keys.NameKey(listing.entry(hashes[at].second).name)) {
        return true;
      }
    }
  }
  return false;
}

// The names of `listing` found by their bytes, where `exact` says that it
// names every entry as lookups find it and it passed none over: a name it
// does not hold is then not there.
std::shared_ptr<const ListedNames> ListedNamesOf(
    const std::shared_ptr<const Listing>& listing, bool exact) {
  if (!exact || listing->files_passed_over() != 0) return nullptr;
  return std::make_shared<const ListedNames>(listing);
}

}  // namespace

// A real directory seen through the predictions made for it. The walk's
// thread alone makes predictions, under the mutex, and reads them without
// it; a listing taken ahead reads them on a worker, under the mutex.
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
    // A rename after a failed opening looks at its name anew, as the real
    // one would.
    if (opening == Opening::kForWalk) examined_.reset();
    // Renames only ever move files, so neither a new name nor a freed one
    // is a directory.
    if (opening == Opening::kAhead ? IsPredictedOnWorker(name)
                                   : IsPredicted(name)) {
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
    if (const auto taken = FindTaken(name)) {
      return real_.IsDirectory(taken->origin);
    }
    if (IsFreed(name)) return false;
    // The walk tests a file right before it renames it: the rename's own
    // checks of the name take what this look found.
    return Examined(name, preview_.support_.Examine(real_, name)).directory;
  }

  bool IsDirectoryToRename(std::string_view name, ListedType listed) override {
    if (listed != ListedType::kFile || !types_as_listed_ || IsPredicted(name)) {
      return IsDirectory(name);
    }
    // The run tests the file again since it may have changed after the
    // listing. Only the run's own renames could change it, and here the
    // predictions stand for those; what others change meanwhile no dry run
    // can foretell, whenever it looks. So a file that no prediction took or
    // moved away is what the trusted listing said: there, and neither a
    // directory nor a link.
    return Examined(
               name,
               {.exists = true, .directory = false, .resolved_link = false})
        .directory;
  }

  bool EntryExists(std::string_view name) override {
    if (FindTaken(name)) return true;
    return !IsFreed(name) && real_.EntryExists(name);
  }

  Result<FileIdentity> EntryIdentity(std::string_view name) override {
    if (const auto taken = FindTaken(name)) {
      return real_.EntryIdentity(taken->origin);
    }
    if (IsFreed(name))
      return preview_.support_.RenameError(ErrorKind::kNotFound);
    return real_.EntryIdentity(name);
  }

  Result<EntryStamp> StampOf(std::string_view name) override {
    if (const auto taken = FindTaken(name)) {
      return real_.StampOf(taken->origin);
    }
    if (IsFreed(name))
      return preview_.support_.RenameError(ErrorKind::kNotFound);
    return real_.StampOf(name);
  }

  Result<std::unique_ptr<Listing>> List(
      const PassOverFile& pass_over) override {
    // A listing may change how names are told apart, and so what a name
    // looked at before it stands for.
    examined_.reset();
    Result<std::unique_ptr<Listing>> listed = real_.List(pass_over);
    if (!listed.ok()) return listed;
    std::shared_ptr<const Listing> listing = std::move(listed.value());
    const bool tells_case_apart =
        HoldsNamesOfOneKey(*listing, preview_.support_);
    const bool exact = preview_.support_.ListsEveryNameAsFound(real_);
    std::shared_ptr<const ListedNames> names = ListedNamesOf(listing, exact);
    MutexLock lock(preview_.mutex_);
    tells_case_apart_ = tells_case_apart;
    types_as_listed_ = exact;
    listed_names_ = std::move(names);
    listing_ = listing;
    names_found_in_listing_ = 0;
    finds_names_in_listing_ = true;
    const FolderPredictions* predictions = Find();
    if (predictions == nullptr) {
      return std::unique_ptr<Listing>(
          std::make_unique<SharedListing>(std::move(listing)));
    }
    std::vector<std::string> taken;
    for (const std::string_view name : predictions->TakenNames()) {
      taken.emplace_back(name);
    }
    std::string key;
    return std::unique_ptr<Listing>(std::make_unique<PredictedListing>(
        std::move(listing),
        [&](std::string_view name) {
          return predictions->IsFreed(FreedKey(name, key));
        },
        std::move(taken), preview_.support_));
  }

  Status Rename(std::string_view old_name, std::string_view new_name) override {
    const std::optional<PreviewSupport::EntryFacts> examined =
        std::exchange(examined_, std::nullopt);
    const bool examined_here = examined && examined_name_ == old_name;
    // The directory test found the name neither taken nor moved away by a
    // prediction; with none made since, it still is neither.
    const bool unpredicted =
        examined_here && examined_after_ == preview_.predictions_made_;
    const std::optional<FolderPredictions::Rename> renamed_before =
        unpredicted ? std::nullopt : FindTaken(old_name);
    bool link = false;
    if (!renamed_before) {
      if (!unpredicted && IsFreed(old_name)) {
        return preview_.support_.RenameError(ErrorKind::kNotFound);
      }
      const PreviewSupport::EntryFacts old_entry =
          examined_here ? *examined
                        : preview_.support_.Examine(real_, old_name);
      if (!old_entry.exists) {
        return preview_.support_.RenameError(ErrorKind::kNotFound);
      }
      link = old_entry.resolved_link;
    }
    if (old_name == new_name) return Status();
    if (IsTaken(new_name))
      return preview_.support_.RenameError(ErrorKind::kExists);
    std::string old_key;
    std::string new_key;
    MutexLock lock(preview_.mutex_);
    made_predictions_ = true;
    ++preview_.predictions_made_;
    if (const std::optional<FileIdentity> folder = identity(); link && folder) {
      preview_.gone_links_[*folder].emplace(old_name);
    }
    FolderPredictions& predictions = Predicted();
    if (renamed_before) {
      predictions.MoveOn(NameKey(old_name, old_key), new_name,
                         NameKey(new_name, new_key));
    } else if (const std::optional<std::size_t> listed =
                   ListedIndex(old_name)) {
      predictions.AddListed(listing_, listed_names_, *listed,
                            FreedKey(old_name, old_key), new_name,
                            NameKey(new_name, new_key));
    } else {
      predictions.Add(old_name, FreedKey(old_name, old_key), new_name,
                      NameKey(new_name, new_key));
    }
    return Status();
  }

 private:
  // The predictions of this folder, wherever it is reached from. A folder
  // that the platform cannot identify keeps them with this handle.
  const FolderPredictions* Find() const {
    const std::optional<FileIdentity> folder = identity();
    if (!folder) return &own_predictions_;
    const auto found = preview_.predictions_.find(*folder);
    return found == preview_.predictions_.end() ? nullptr : &found->second;
  }

  FolderPredictions& Predicted() {
    const std::optional<FileIdentity> folder = identity();
    return folder ? preview_.predictions_[*folder] : own_predictions_;
  }

  // The predicted rename that took `name`, if one did.
  std::optional<FolderPredictions::Rename> FindTaken(
      std::string_view name) const {
    const FolderPredictions* predictions = Find();
    if (predictions == nullptr) return std::nullopt;
    std::string key;
    return predictions->FindTaken(NameKey(name, key));
  }

  bool IsFreed(std::string_view name) const {
    const FolderPredictions* predictions = Find();
    if (predictions == nullptr) return false;
    std::string key;
    return predictions->IsFreed(FreedKey(name, key));
  }

  // Whether a rename that does not replace would find `name` taken. A
  // folder whose listing names every entry as lookups find it has the name
  // looked up only where the listing holds it.
  bool IsTaken(std::string_view name) {
    if (FindTaken(name)) return true;
    if (IsFreed(name)) return false;
    if (listed_names_ && !HiddenByName(name) && !listed_names_->Holds(name)) {
      return false;
    }
    return real_.EntryExists(name);
  }

  // The index of the entry of the folder's last real listing that holds
  // `name`, if one does. The walk renames entries in listing order, so
  // the search goes on from the entry found last; a name found nowhere
  // past it ends the searches in this listing, so that they cost at most
  // one pass over it.
  std::optional<std::size_t> ListedIndex(std::string_view name) {
    if (!finds_names_in_listing_) return std::nullopt;
    for (std::size_t index = names_found_in_listing_; index < listing_->size();
         ++index) {
      if (listing_->entry(index).name == name) {
        names_found_in_listing_ = index + 1;
        return index;
      }
    }
    finds_names_in_listing_ = false;
    return std::nullopt;
  }

  // Keeps what a look at `name` found, for the rename that follows it.
  const PreviewSupport::EntryFacts& Examined(
      std::string_view name, const PreviewSupport::EntryFacts& facts) {
    examined_name_.assign(name);
    examined_ = facts;
    examined_after_ = preview_.predictions_made_;
    return *examined_;
  }

  // Whether a predicted rename took `name` or moved it away.
  bool IsPredicted(std::string_view name) const {
    return FindTaken(name) || IsFreed(name);
  }

  // The same, asked on a worker while the walk may predict.
  bool IsPredictedOnWorker(std::string_view name) const {
    MutexLock lock(preview_.mutex_);
    return IsPredicted(name);
  }

  // The file system's key of `name`, made in `buffer` where it is not the
  // name itself.
  std::string_view NameKey(std::string_view name, std::string& buffer) const {
    if (preview_.support_.KeysAreNames()) return name;
    buffer = preview_.support_.NameKey(name);
    return buffer;
  }

  // The key under which a real entry's name is freed. Where the folder
  // tells apart names of one key, the system finds an entry it holds by
  // that entry's own spelling first, so moving one away leaves the others
  // of its key. A new name, which no entry spells exactly, is still matched
  // by its key, so predicted names keep the file system's keys.
  std::string_view FreedKey(std::string_view name, std::string& buffer) const {
    return tells_case_apart_ ? name : NameKey(name, buffer);
  }

  PreviewFileSystem& preview_;
  Directory& real_;
  // The real directory, where this handle opened it.
  std::unique_ptr<Directory> owned_;
  FolderPredictions own_predictions_;
  bool made_predictions_ = false;
  // Whether the folder's last listing held two names of one key.
  bool tells_case_apart_ = false;
  // Whether the folder's last listing names every entry as lookups find
  // it, each with the type the file system keeps for it.
  bool types_as_listed_ = false;
  // The names of the folder's last listing, where it names every entry as
  // lookups find it.
  std::shared_ptr<const ListedNames> listed_names_;
  // The folder's last real listing, kept for the predictions that refer
  // to its names; how far into it the walk's renames were found, and
  // whether the next may be found past that.
  std::shared_ptr<const Listing> listing_;
  std::size_t names_found_in_listing_ = 0;
  bool finds_names_in_listing_ = false;
  // What the directory test last found of `examined_name_`, until the
  // rename that follows it.
  std::string examined_name_;
  std::optional<PreviewSupport::EntryFacts> examined_;
  // How many renames had been predicted at that look.
  std::uint64_t examined_after_ = 0;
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
