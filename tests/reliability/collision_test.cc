// Many files in one folder that map to the same new name: the first in walk
// order wins where the name is free, every other keeps its old name and is
// reported, and no content is ever lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "reliability/report_lines.h"

namespace brackenwold {
namespace {

using testing::IsEmpty;
using testing_support::BrackenwoldPath;
using testing_support::FailedRename;
using testing_support::ParseFailedRenames;
using testing_support::ParseReport;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::ReportedRename;
using testing_support::RunProgram;
using testing_support::TempTree;

// One shape of collision. Every group of the shape is a prefix of its own
// followed by each of these suffixes.
struct CollisionShape {
  const char* name;
  // Names that the program renames.
  std::vector<std::string> movers;
  // Names that exist from the start and never change.
  std::vector<std::string> occupants;
  // The movers that must end up renamed; all others keep their names.
  std::set<std::string> winners;
};

const std::vector<CollisionShape>& Shapes() {
  static const std::vector<CollisionShape> shapes = {
      // Under byte order "-a" comes first, so it takes the free name.
      {"HyphensOntoAFreeName",
       {"-a.imap", "-b.imap", "-x.imap"},
       {},
       {"-a.imap"}},
      {"HyphensOntoATakenName", {"-a.imap", "-b.imap"}, {".imap"}, {}},
      // Whatever digit the counter holds, its name is taken.
      {"LettersOntoEveryDigitTaken",
       {"e.imap", "E.imap"},
       {"0.imap", "1.imap", "2.imap", "3.imap", "4.imap", "5.imap", "6.imap",
        "7.imap", "8.imap", "9.imap"},
       {}},
      // The mix seen on real stores: the case twins take two successive
      // digits and so two free names, the hyphen meets the plain name.
      {"CaseTwinsAndAHyphen",
       {"e.imap", "E.imap", "-x.imap"},
       {".imap"},
       {"e.imap", "E.imap"}},
      // A letter cut away with its stretch still leads onto the same name.
      {"CutLetterAfterPlainHyphen", {"-a.imap", "-e.imap"}, {}, {"-a.imap"}},
  };
  return shapes;
}

constexpr int kGroupsPerShape = 150;

// A prefix that ends in a letter, so that no digit appended to it can spell
// another group's prefix.
std::string GroupPrefix(std::size_t shape, int group) {
  return "s" + std::to_string(shape) + "g" + std::to_string(group) + "x";
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

class CollisionTest : public testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t shape = 0; shape < Shapes().size(); ++shape) {
      for (int group = 0; group < kGroupsPerShape; ++group) {
        const std::string prefix = GroupPrefix(shape, group);
        for (const std::string& suffix : Shapes()[shape].movers) {
          Add(prefix + suffix);
          movers_.insert(prefix + suffix);
        }
        for (const std::string& suffix : Shapes()[shape].occupants) {
          Add(prefix + suffix);
        }
      }
    }
  }

  void Add(const std::string& name) {
    const std::string content = "content of " + name;
    tree_.AddFile("m/" + name, content);
    initial_[name] = content;
  }

  TempTree tree_;
  std::map<std::string, std::string> initial_;
  std::set<std::string> movers_;
};

TEST_F(CollisionTest, FirstComerWinsEveryOtherStaysAndIsReported) {
  ProgramOptions options;
  options.environment.push_back("LC_ALL=C");
  const ProgramRun run =
      RunProgram(BrackenwoldPath(), {tree_.Path("m")}, options);
  ASSERT_EQ(run.status, 2) << run.errors.substr(0, 2000);

  // Replays the report in order on a model folder in which a rename never
  // replaces anything: every line whose new name is already held must show
  // up as a failure, and only those.
  std::map<std::string, std::string> model = initial_;
  std::vector<ReportedRename> expected_failures;
  std::set<std::string> reported;
  for (const ReportedRename& line : ParseReport(run.output)) {
    const std::string from = NameOf(line.old_path);
    const std::string to = NameOf(line.new_path);
    ASSERT_EQ(line.old_path, tree_.Path("m/" + from));
    ASSERT_EQ(line.new_path, tree_.Path("m/" + to));
    ASSERT_TRUE(model.contains(from)) << "reported a missing file: " << from;
    EXPECT_TRUE(reported.insert(from).second) << "reported twice: " << from;
    if (model.contains(to)) {
      expected_failures.push_back(line);
    } else {
      model[to] = model[from];
      model.erase(from);
    }
  }
  EXPECT_EQ(reported, movers_);

  std::vector<std::string> other_errors;
  const std::vector<FailedRename> failures =
      ParseFailedRenames(run.errors, &other_errors);
  EXPECT_THAT(other_errors, IsEmpty());
  std::vector<ReportedRename> failed;
  for (const FailedRename& failure : failures) {
    failed.push_back(failure.rename);
    EXPECT_EQ(failure.reason, "File exists");
  }
  EXPECT_EQ(failed, expected_failures);
  EXPECT_EQ(tree_.Snapshot("m"), model);

  for (std::size_t shape = 0; shape < Shapes().size(); ++shape) {
    for (int group = 0; group < kGroupsPerShape; ++group) {
      const std::string prefix = GroupPrefix(shape, group);
      for (const std::string& suffix : Shapes()[shape].movers) {
        EXPECT_EQ(!model.contains(prefix + suffix),
                  Shapes()[shape].winners.contains(suffix))
            << Shapes()[shape].name << ": " << prefix + suffix;
      }
    }
  }
}

}  // namespace
}  // namespace brackenwold
