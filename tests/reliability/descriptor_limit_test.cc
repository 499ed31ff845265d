// The program on a store whose openings are slow, as on a network, so that
// it opens folders ahead of its walk on worker threads, under every open-file
// limit from the smallest the walk without reading ahead needs: reading ahead
// takes only the descriptors the walk can spare, and so never makes a folder
// fail that the walk alone would list.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <string>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"

namespace brackenwold {
namespace {

// Descriptors the program's runtime needs beside its own: a sanitizer
// build's memory checks open a pipe, and fail where none is left.
#ifdef BRACKENWOLD_RUNTIME_DESCRIPTORS
constexpr rlim_t kRuntimeDescriptors = BRACKENWOLD_RUNTIME_DESCRIPTORS;
#else
constexpr rlim_t kRuntimeDescriptors = 0;
#endif

using testing_support::BrackenwoldPath;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;
using testing_support::TempTree;

// Domains of users with messages to repair, and a folder deep enough that
// the walk must close and reopen its ancestors under the smallest limits.
void MailStore(TempTree& tree) {
  for (int d = 0; d < 4; ++d) {
    for (int u = 0; u < 4; ++u) {
      const std::string user =
          "m/dom" + std::to_string(d) + "/user" + std::to_string(u);
      tree.AddFile(user + "/1-e.imap");
      tree.AddFile(user + "/2.imap");
    }
  }
  std::string deep = "m/deep";
  for (int level = 0; level < 12; ++level) deep += "/l";
  tree.AddFile(deep + "/e.tmp");
}

struct Outcome {
  ProgramRun run;
  std::map<std::string, std::string> tree_after;
};

Outcome RunOnFreshStore(bool slow_openings, rlim_t open_file_limit) {
  TempTree tree;
  MailStore(tree);
  ProgramOptions options;
  options.working_directory = tree.root();
  options.open_file_limit = open_file_limit + kRuntimeDescriptors;
  options.slow_openings = slow_openings;
  return {RunProgram(BrackenwoldPath(), {"m"}, options), tree.Snapshot()};
}

class DescriptorLimitTest : public testing::TestWithParam<rlim_t> {};

TEST_P(DescriptorLimitTest, SlowOpeningsGiveWhatTheWalkAloneGives) {
  // The smallest limit the walk alone needs: standard input, output and
  // error, a folder, and the one it opens in it.
  const Outcome alone = RunOnFreshStore(/*slow_openings=*/false, 5);
  ASSERT_EQ(alone.run.status, 0) << alone.run.errors;
  ASSERT_EQ(alone.run.errors, "");
  const Outcome slow = RunOnFreshStore(/*slow_openings=*/true, GetParam());
  EXPECT_EQ(slow.run.errors, "");
  EXPECT_EQ(slow.run.status, 0);
  EXPECT_EQ(slow.run.output, alone.run.output);
  EXPECT_EQ(slow.tree_after, alone.tree_after);
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimitTest,
                         testing::Values(5, 6, 7, 8, 12, 64),
                         [](const auto& info) {
                           return "limit" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace brackenwold
