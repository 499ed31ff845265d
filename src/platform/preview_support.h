#ifndef BRACKENWOLD_PLATFORM_PREVIEW_SUPPORT_H_
#define BRACKENWOLD_PLATFORM_PREVIEW_SUPPORT_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

namespace brackenwold::platform {

// What a dry run needs of the platform, beyond the file services it reads
// through, to predict renames as the system would judge them: how the file
// system tells names apart and orders them, what a refused rename fails
// with, and the links the platform resolves by hand, which must lead
// nowhere once a predicted rename has moved them away.
class PreviewSupport {
 public:
  virtual ~PreviewSupport() = default;

  // The form under which the file system tells names apart: two names are
  // the same entry's exactly when their keys are equal. The name itself
  // where names are compared byte for byte; on Windows, the name upper-cased
  // as its file systems compare names. A folder may still tell names of one
  // key apart (a case-sensitive folder or share), which its listing shows
  // by holding two of them.
  virtual std::string NameKey(std::string_view name) const = 0;

  // True where every name is its own key (NameKey gives it back as it is),
  // so that a folder never holds two names of one key.
  virtual bool KeysAreNames() const { return false; }

  // Orders two names within a listing group as listings do: negative, zero
  // or positive as `a` sorts before, with or after `b`.
  virtual int CompareNames(std::string_view a, std::string_view b) = 0;

  // The error that Directory::Rename fails with when the new name is taken
  // (ErrorKind::kExists) or the old name is missing (ErrorKind::kNotFound).
  virtual SystemError RenameError(ErrorKind kind) const = 0;

  // True when the entry `name` of `folder` is itself a link that the
  // platform resolves by hand (see TreatAsGone); false for anything else,
  // for a folder of another file system than the one this support came
  // with, and on platforms whose system resolves every link itself.
  virtual bool IsResolvedLink(Directory& folder, std::string_view name) {
    static_cast<void>(folder);
    static_cast<void>(name);
    return false;
  }

  // True where every entry of `folder` a name can find is listed under
  // that very name, byte for byte, so that a name its last listing lacks,
  // having neither passed it over nor hidden it, names nothing there (as of
  // that listing), and with the type the file system itself keeps for it,
  // so that an entry listed as ListedType::kFile was a file, not a link,
  // when it was listed. False where a lookup may find an entry by another
  // spelling (a casefolded folder, a file system that folds case, Windows's
  // short names), where that is not known, and for a folder of another file
  // system than the one this support came with.
  virtual bool ListsEveryNameAsFound(Directory& folder) {
    static_cast<void>(folder);
    return false;
  }

  // What one look at the entry `name` of `folder` tells, as the three
  // questions a rename is checked by would each answer it: whether it
  // exists (EntryExists), whether it is a directory (IsDirectory) and
  // whether it is a link resolved by hand (IsResolvedLink). Platforms that
  // can answer all three in one call do.
  struct EntryFacts {
    bool exists = false;
    bool directory = false;
    bool resolved_link = false;
  };
  virtual EntryFacts Examine(Directory& folder, std::string_view name) {
    EntryFacts facts;
    facts.exists = folder.EntryExists(name);
    if (!facts.exists) return facts;
    facts.directory = folder.IsDirectory(name);
    facts.resolved_link = IsResolvedLink(folder, name);
    return facts;
  }

  // Whether an entry `name` in `folder` is to be taken as missing.
  using GoneEntry =
      std::function<bool(const FileIdentity& folder, std::string_view name)>;

  // Has every link the platform resolves by hand from now on (see
  // IsResolvedLink) find no entry wherever `gone` says so, as it would
  // after renames that a dry run only predicted; an empty `gone` ends that.
  // Platforms whose system resolves links itself ignore it.
  virtual void TreatAsGone(GoneEntry gone) { static_cast<void>(gone); }
};

// The real file system of the platform this program was built for, and
// the support a dry run over it takes, which serves only as long as the
// file system lives.
struct PlatformFiles {
  std::unique_ptr<FileSystem> file_system;
  std::unique_ptr<PreviewSupport> preview_support;
};

PlatformFiles MakePlatformFiles();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_PREVIEW_SUPPORT_H_
