#ifndef BRACKENWOLD_TESTS_POSIX_SYSTEM_USER_H_
#define BRACKENWOLD_TESTS_POSIX_SYSTEM_USER_H_

#include <sys/types.h>

#include <string>

namespace brackenwold::testing_support {

// A user of the system, made for a test (by root) and removed after it.
class SystemUser {
 public:
  explicit SystemUser(const std::string& role);
  ~SystemUser();
  SystemUser(const SystemUser&) = delete;
  SystemUser& operator=(const SystemUser&) = delete;

  bool created() const { return created_ && uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs the shell command `command` as this user alone, without root's
  // groups; true where it succeeded.
  bool Runs(const std::string& command) const;

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_POSIX_SYSTEM_USER_H_
