/*
 * Makes an account with useradd, runs shell commands under its ids with setpriv, and deletes it
 * with userdel.
 */
#include "posix/system_user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brackenwold::testing_support {

SystemUser::SystemUser(const std::string& role)
    : name_("bwl" + role + std::to_string(::getpid())) {
  const std::string add = "useradd -M -N " + name_ + " >/dev/null";
  created_ = std::system(add.c_str()) == 0;
  // Without an entry both ids stay 0, and created() then gives false.
  if (const struct passwd* entry = ::getpwnam(name_.c_str())) {
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
}

SystemUser::~SystemUser() {
  if (created_) {
    EXPECT_EQ(std::system(("userdel " + name_).c_str()), 0);
  }
}

bool SystemUser::Runs(const std::string& command) const {
  // The command is put between single quotes, so it must hold none itself.
  const std::string as = "setpriv --reuid=" + std::to_string(uid_) +
                         " --regid=" + std::to_string(gid_) +
                         " --clear-groups -- sh -c '" + command + "'";
  return std::system(as.c_str()) == 0;
}

}  // namespace brackenwold::testing_support
