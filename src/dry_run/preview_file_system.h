#ifndef BRACKENWOLD_DRY_RUN_PREVIEW_FILE_SYSTEM_H_
#define BRACKENWOLD_DRY_RUN_PREVIEW_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "dry_run/folder_predictions.h"
#include "platform/file_system.h"
#include "platform/preview_support.h"
#include "platform/threads.h"

namespace brackenwold::dry_run {

// A file system that reads the real one but only pretends to rename. Each
// rename is checked as the real one would check it, and the renames it
// predicted before count: a name an earlier rename took is taken, a name
// it freed is free. Listings and tests of names in a folder show the
// predicted renames, as they would after real ones, under the same rules
// as real entries; a link renamed away leads nowhere for the rest of the
// run. Nothing is changed. What the platform's own rules say (how names
// collide and sort, what a rename fails with, which links it resolves by
// hand) comes from `support`, which goes with `real`.
// Folders listed ahead of the walk, on worker threads, see the predictions
// made up to their listing, as a real listing sees the renames made up to
// it; the walk takes a folder listed before a later prediction in it again,
// as it does after a real rename.
class PreviewFileSystem final : public platform::FileSystem {
 public:
  PreviewFileSystem(platform::FileSystem& real,
                    platform::PreviewSupport& support);
  ~PreviewFileSystem() override;

  char separator() const override { return real_.separator(); }
  platform::Directory& WorkingDirectory() override;
  platform::Result<std::string> ReadFile(std::string_view path) override {
    return real_.ReadFile(path);
  }
  // A preview changes nothing, so it creates no file either.
  platform::Result<platform::CreatedJournal> CreateJournal(
      std::string_view /*path*/,
      const platform::JournalNames& /*names*/) override {
    return platform::SystemError{platform::ErrorKind::kAccessDenied, 0,
                                 "a preview creates no files"};
  }
  std::size_t RoomForOpeningsAhead() override {
    return real_.RoomForOpeningsAhead();
  }
  std::string RootLocation(std::string_view written_root,
                           std::string_view trimmed_root) const override {
    return real_.RootLocation(written_root, trimmed_root);
  }
  std::size_t RootNameStart(std::string_view location) const override {
    return real_.RootNameStart(location);
  }
  bool ResolvesWholePaths() const override {
    return real_.ResolvesWholePaths();
  }

 private:
  class PreviewDirectory;

  // Whether the real entry `name` of `folder` is a link a predicted rename
  // moved away.
  bool IsGoneLink(const platform::FileIdentity& folder, std::string_view name);

  platform::FileSystem& real_;
  platform::PreviewSupport& support_;
  // Guards the predictions: the walk's thread changes them under it, and
  // workers read them under it for what they open and list ahead.
  platform::Mutex mutex_;
  // The predictions of each folder while a handle that made them is open.
  // The walk enters a folder once, so none is listed again after it is
  // left, and its predictions go with that handle.
  std::unordered_map<platform::FileIdentity, FolderPredictions,
                     platform::FileIdentityHash>
      predictions_;
  // What a link resolved later may still pass through for the whole run:
  // the links that predicted renames moved away, in each folder.
  std::unordered_map<platform::FileIdentity, std::set<std::string, std::less<>>,
                     platform::FileIdentityHash>
      gone_links_;
  // How many renames were predicted so far, in any folder: what a look
  // found of the predictions holds until the next one. Only the walk's
  // thread predicts and reads it.
  std::uint64_t predictions_made_ = 0;
  std::unique_ptr<PreviewDirectory> working_directory_;
};

}  // namespace brackenwold::dry_run

#endif  // BRACKENWOLD_DRY_RUN_PREVIEW_FILE_SYSTEM_H_
