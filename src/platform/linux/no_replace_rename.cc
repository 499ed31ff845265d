#include "platform/linux/no_replace_rename.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/system_error.h"

namespace brackenwold::platform {
namespace {

SystemError Problem(int code, std::string reason) {
  return SystemError{ErrorKind::kOther, code, std::move(reason)};
}

// Fresh names are drawn this often before the run gives up on a folder in
// which every one of them is taken: with 128 random bits a single collision
// already means the random source is broken, not that the folder is full.
constexpr int kAsideAttempts = 8;

// A hidden name with 128 random bits, which no other process, copy of this
// program or user picks by chance: unlike a process id, which repeats in
// every PID namespace.
Result<std::string> RandomAsideName() {
  std::array<unsigned char, 16> bytes{};
  ssize_t got;
  do {
    got = ::getrandom(bytes.data(), bytes.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(bytes.size())) {
    return ErrorFromErrno(got < 0 ? errno : EIO);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".brackenwold-";
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name;
}

bool RefusesHardLinks(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == EMLINK ||
         code == ENOSYS;
}

// The second name under which ClaimName proves that a folder makes links.
std::string ProbeName(const std::string& name) { return name + "-link"; }

// Creates `name` as an empty file of this process's own; fails with EEXIST
// where anything already has the name. Where `prove_links`, then links it
// to a second name and removes that again, which proves that the file
// system makes hard links before any file of the user's is moved: the
// rename depends on them to give a file its new name, or its old one back,
// without replacing. Hard links are a property of the file system that
// holds the folder, and one mount may reach several (sshfs reaches every
// file system of the server below its root under one device number), so
// the proof is made once per folder, not once per device.
Status ClaimName(int at, const std::string& name, DescriptorBudget& budget,
                 bool prove_links) {
  const int made = budget.Open(at, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made < 0) return ErrorFromErrno(errno);
  ::close(made);
  if (!prove_links) return Status();
  const std::string probe = ProbeName(name);
  if (::linkat(at, name.c_str(), at, probe.c_str(), 0) != 0) {
    const int code = errno;
    ::unlinkat(at, name.c_str(), 0);
    return ErrorFromErrno(code);
  }
  ::unlinkat(at, probe.c_str(), 0);
  return Status();
}

// Tells `aside`, where given, of each name ClaimName takes.
Status TellTaking(AsideNames* aside, const std::string& name,
                  bool prove_links) {
  if (aside == nullptr) return Status();
  if (Status told = aside->Taking(name); !told.ok()) return told;
  if (!prove_links) return Status();
  return aside->Taking(ProbeName(name));
}

// A name in the folder that nothing but this rename uses from now on,
// held by an empty file of its own.
Result<std::string> ClaimAsideName(int at, DescriptorBudget& budget,
                                   bool prove_links, AsideNames* aside) {
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    Result<std::string> name = RandomAsideName();
    if (!name.ok()) return name.error();
    if (Status told = TellTaking(aside, name.value(), prove_links);
        !told.ok()) {
      return told.error();
    }
    const Status claimed = ClaimName(at, name.value(), budget, prove_links);
    if (claimed.ok()) return name;
    if (claimed.error().code != EEXIST) return claimed.error();
  }
  return Problem(EEXIST,
                 "every name tried for moving the file aside was taken");
}

// The error of `code`, with what it left behind added to its reason.
SystemError ErrorLeaving(int code, const std::string& state) {
  SystemError error = ErrorFromErrno(code);
  error.reason += "; " + state;
  return error;
}

// After the old name was moved aside and the new name could not be linked:
// gives the file its old name back with a link, which fails rather than
// replace a file that took the old name meanwhile. `failure` says why the
// new name was not linked.
Status PutBack(int at, const char* from, const std::string& aside,
               int failure) {
  const std::string kept = " in the same folder";
  if (::linkat(at, aside.c_str(), at, from, 0) != 0) {
    const int code = errno;
    if (code == EEXIST) {
      return ErrorLeaving(failure,
                          "another file took the old name meanwhile, so this "
                          "file is kept as " +
                              aside + kept);
    }
    return ErrorLeaving(failure, "the old name could not be given back (" +
                                     std::string(std::strerror(code)) +
                                     "), so the file is kept as " + aside +
                                     kept);
  }
  if (::unlinkat(at, aside.c_str(), 0) != 0) {
    return ErrorLeaving(failure,
                        "the file has its old name and also " + aside + kept);
  }
  return ErrorFromErrno(failure);
}

// Where the file system cannot refuse to replace during a rename, the old
// name is first moved to a name of this rename's own, claimed by creating
// an empty file there, the only file that move can replace. From then on
// the file under that name is the one the old name held at the move, with
// no need to prove it by comparing identities, which some mounts cannot
// (sshfs numbers inodes per path, and the link count it shows is always
// 1). A hard link then gives it the new name, failing on a taken name as
// the rename would, and the aside name is removed. A file delivered onto
// the old name meanwhile is left alone. Once the folder has made a link
// the steps make no further proof there; should a later link fail as on a
// file system without them, the file is given its old name back where a
// link still can, else kept under the aside name as after any failed link,
// and the next rename proves links again before it moves a file.
Status RenameByMovingAside(int at, const char* from, const char* to,
                           DescriptorBudget& budget, RenamePlace& place,
                           AsideNames* told) {
  const bool prove_links = !place.makes_links;
  Result<std::string> claimed = ClaimAsideName(at, budget, prove_links, told);
  if (!claimed.ok()) {
    const SystemError& error = claimed.error();
    if (!RefusesHardLinks(error.code)) return error;
    // A plain rename would replace whatever took the new name between a
    // check and the rename itself; no file is worth that risk.
    return Problem(error.code,
                   "the file system can neither rename without replacing "
                   "nor make hard links, so a rename could replace another "
                   "file");
  }
  place.makes_links = true;
  const std::string& aside = claimed.value();
  if (::renameat(at, from, at, aside.c_str()) != 0) {
    const int code = errno;
    ::unlinkat(at, aside.c_str(), 0);
    return ErrorFromErrno(code);
  }
  if (::linkat(at, aside.c_str(), at, to, 0) != 0) {
    const int failure = errno;
    if (RefusesHardLinks(failure)) place.makes_links = false;
    return PutBack(at, from, aside, failure);
  }
  if (::unlinkat(at, aside.c_str(), 0) != 0) {
    const int code = errno;
    return ErrorLeaving(code, "the file has its new name and also " + aside +
                                  " in the same folder");
  }
  return Status();
}

}  // namespace

Status RenameWithoutReplacing(int at, const char* from, const char* to,
                              DescriptorBudget& budget, RenamePlace& place,
                              AsideNames* aside) {
  if (std::strcmp(from, to) == 0) {
    struct stat status;
    if (::fstatat(at, from, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return Status();
    }
    return ErrorFromErrno(errno);
  }
  if (place.refuses_no_replace) {
    return RenameByMovingAside(at, from, to, budget, place, aside);
  }
  if (::renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) return Status();
  if (errno != EINVAL && errno != ENOSYS) return ErrorFromErrno(errno);
  // EINVAL also refuses a name the file system cannot hold; the refusal is
  // the file system's own only once the steps around it have given the
  // file that very name, and only then do later renames skip the attempt.
  const Status renamed =
      RenameByMovingAside(at, from, to, budget, place, aside);
  if (renamed.ok()) place.refuses_no_replace = true;
  return renamed;
}

}  // namespace brackenwold::platform
