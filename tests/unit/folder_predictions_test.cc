// The renames a dry run remembers for one folder: each name a rename took
// is found again by its key, with the real entry it stands for; each real
// entry it moved away is freed; a rename moved on frees the name it took
// and keeps its entry moved away; nothing is lost as the tables grow; and
// a listed entry's rename refers to its listing and keeps it.
#include "dry_run/folder_predictions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brackenwold::dry_run {
namespace {

using testing::UnorderedElementsAre;

// Upper-cased, as a file system that takes names of either case for one.
std::string KeyOf(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

TEST(FolderPredictionsTest, FindsTakenNamesAndFreedEntriesByTheirKeys) {
  FolderPredictions predictions;
  predictions.Add("x-e.imap", KeyOf("x-e.imap"), "x.imap", KeyOf("x.imap"));
  // A key that is its name, as where names are compared byte for byte.
  predictions.Add("ye.tmp", "ye.tmp", "y1.tmp", "y1.tmp");

  const auto taken = predictions.FindTaken("X.IMAP");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->name, "x.imap");
  EXPECT_EQ(taken->origin, "x-e.imap");
  EXPECT_TRUE(predictions.IsFreed("X-E.IMAP"));
  EXPECT_FALSE(predictions.IsFreed("x-e.imap"));
  EXPECT_FALSE(predictions.FindTaken("x-e.imap").has_value());

  ASSERT_TRUE(predictions.FindTaken("y1.tmp").has_value());
  EXPECT_EQ(predictions.FindTaken("y1.tmp")->origin, "ye.tmp");
  EXPECT_TRUE(predictions.IsFreed("ye.tmp"));
  EXPECT_FALSE(predictions.FindTaken("Y1.TMP").has_value());
  EXPECT_THAT(predictions.TakenNames(),
              UnorderedElementsAre("x.imap", "y1.tmp"));

  // Moved on, the rename is found by its new key alone, and its real
  // entry stays freed under its own.
  predictions.MoveOn("X.IMAP", "x2.imap", "X2.IMAP");
  const auto moved = predictions.FindTaken("X2.IMAP");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->name, "x2.imap");
  EXPECT_EQ(moved->origin, "x-e.imap");
  EXPECT_FALSE(predictions.FindTaken("x2.imap").has_value());
  EXPECT_FALSE(predictions.FindTaken("X.IMAP").has_value());
  EXPECT_TRUE(predictions.IsFreed("X-E.IMAP"));
}

TEST(FolderPredictionsTest, ARenameMovedOnFreesItsNameAndKeepsItsEntry) {
  FolderPredictions predictions;
  predictions.Add("ae.tmp", "ae.tmp", "a0.tmp", "a0.tmp");
  predictions.MoveOn("a0.tmp", "a1.tmp", "a1.tmp");
  predictions.MoveOn("a1.tmp", "a2.tmp", "a2.tmp");

  EXPECT_FALSE(predictions.FindTaken("a0.tmp").has_value());
  EXPECT_FALSE(predictions.FindTaken("a1.tmp").has_value());
  ASSERT_TRUE(predictions.FindTaken("a2.tmp").has_value());
  EXPECT_EQ(predictions.FindTaken("a2.tmp")->origin, "ae.tmp");
  EXPECT_TRUE(predictions.IsFreed("ae.tmp"));
  EXPECT_FALSE(predictions.IsFreed("a0.tmp"));
  EXPECT_THAT(predictions.TakenNames(), UnorderedElementsAre("a2.tmp"));

  // The freed name may be taken again, by a rename of its own.
  predictions.MoveOn("a2.tmp", "a0.tmp", "a0.tmp");
  ASSERT_TRUE(predictions.FindTaken("a0.tmp").has_value());
  EXPECT_EQ(predictions.FindTaken("a0.tmp")->origin, "ae.tmp");
  EXPECT_FALSE(predictions.FindTaken("a2.tmp").has_value());
}

TEST(FolderPredictionsTest, KeepsEveryRenameOfALargeFolder) {
  constexpr int kRenames = 100000;
  FolderPredictions predictions;
  for (int i = 0; i < kRenames; ++i) {
    const std::string origin = "m" + std::to_string(i) + "-e.imap";
    const std::string name = "m" + std::to_string(i) + ".imap";
    predictions.Add(origin, origin, name, name);
    // Every third moves on at once, leaving removed slots behind that
    // searches must pass over.
    if (i % 3 == 0) {
      const std::string moved = "n" + std::to_string(i) + ".imap";
      predictions.MoveOn(name, moved, moved);
    }
  }
  for (int i = 0; i < kRenames; ++i) {
    const std::string origin = "m" + std::to_string(i) + "-e.imap";
    const std::string name =
        (i % 3 == 0 ? "n" : "m") + std::to_string(i) + ".imap";
    const auto taken = predictions.FindTaken(name);
    ASSERT_TRUE(taken.has_value()) << name;
    ASSERT_EQ(taken->origin, origin);
    ASSERT_TRUE(predictions.IsFreed(origin)) << origin;
    if (i % 3 == 0) {
      ASSERT_FALSE(predictions.FindTaken("m" + std::to_string(i) + ".imap"))
          << i;
    }
  }
  EXPECT_EQ(predictions.TakenNames().size(), std::size_t{kRenames});
  EXPECT_FALSE(predictions.FindTaken("m100000.imap").has_value());
  EXPECT_FALSE(predictions.IsFreed("m0.imap"));
}

// A new name is held as what it changes of its origin: names that share
// both ends with it, or overlap it, are the start or the end of it, or are
// longer than a length byte holds must all come back exactly, and names a
// byte away from them must not be found.
TEST(FolderPredictionsTest, GivesBackEveryNameAsItWasTaken) {
  const std::string long_name(300, 'l');
  const std::string longer_name(20000, 'm');
  // Longer than a block of the records.
  const std::string longest_name(70000, 'n');
  const struct {
    std::string origin;
    std::string name;
  } cases[] = {
      {"msg-e1.imap", "msg1.imap"},
      {"aaa", "aa"},
      {"aa", "aaa"},
      {"abab", "ab"},
      {"ab", "abab"},
      {"x", "y"},
      {"xy", "yx"},
      {"abc", "abXbc"},
      {"abcde", "ae"},
      {"a.b", "a.b.b"},
      {long_name + "-e", long_name},
      {long_name, long_name + "-" + long_name},
      {longer_name, longer_name + "1"},
      {"short", longer_name},
      {"s", longest_name},
      {longest_name, longest_name + "-" + longest_name},
  };
  for (const auto& c : cases) {
    FolderPredictions predictions;
    predictions.Add(c.origin, c.origin, c.name, c.name);
    const std::string shown =
        c.origin.substr(0, 12) + " => " + c.name.substr(0, 12);
    const auto taken = predictions.FindTaken(c.name);
    ASSERT_TRUE(taken.has_value()) << shown;
    EXPECT_TRUE(taken->name == c.name) << shown;
    EXPECT_EQ(taken->origin, c.origin) << shown;
    EXPECT_TRUE(predictions.IsFreed(c.origin)) << shown;
    EXPECT_TRUE(predictions.TakenNames() == std::vector<std::string>{c.name})
        << shown;
    std::string changed = c.name;
    changed.back() ^= 1;
    for (const std::string& near :
         {changed, c.name + "x", c.name.substr(0, c.name.size() - 1),
          c.name.substr(1), c.origin}) {
      if (near == c.name) continue;
      EXPECT_FALSE(predictions.FindTaken(near).has_value()) << shown;
    }
    // Records stored after it, in what is left of its block or in the
    // next, leave it as it was.
    for (int i = 0; i < 3000; ++i) {
      const std::string after = "after" + std::to_string(i);
      predictions.Add(after + "-e", after + "-e", after, after);
    }
    ASSERT_TRUE(predictions.FindTaken(c.name).has_value()) << shown;
    EXPECT_TRUE(predictions.FindTaken(c.name)->name == c.name) << shown;
    EXPECT_EQ(predictions.FindTaken(c.name)->origin, c.origin) << shown;
    ASSERT_TRUE(predictions.FindTaken("after2999").has_value()) << shown;
    EXPECT_EQ(predictions.FindTaken("after2999")->origin, "after2999-e")
        << shown;
  }
}

// The walk asks right after each rename whether a name is taken or free:
// renames into a name another rename freed, and back into their own old
// name, answer at once.
TEST(FolderPredictionsTest, AnswersRightAfterRenamesIntoAndOutOfNames) {
  FolderPredictions predictions;
  predictions.Add("b-e", "b-e", "b", "b");
  EXPECT_TRUE(predictions.FindTaken("b").has_value());
  EXPECT_TRUE(predictions.IsFreed("b-e"));
  EXPECT_FALSE(predictions.FindTaken("b-e").has_value());

  // The real entry "b" moves into a name of its own; then "b-e"'s rename
  // moves on into "b-e" itself, its real entry's old name.
  predictions.Add("c", "c", "c1", "c1");
  predictions.MoveOn("b", "b-e", "b-e");
  ASSERT_TRUE(predictions.FindTaken("b-e").has_value());
  EXPECT_EQ(predictions.FindTaken("b-e")->origin, "b-e");
  EXPECT_FALSE(predictions.FindTaken("b").has_value());
  EXPECT_TRUE(predictions.IsFreed("b-e"));
  EXPECT_TRUE(predictions.IsFreed("c"));
  EXPECT_FALSE(predictions.IsFreed("c1"));
  EXPECT_FALSE(predictions.IsFreed("b"));

  // Another real entry takes the name the moved rename freed.
  predictions.Add("a", "A", "b", "B");
  ASSERT_TRUE(predictions.FindTaken("B").has_value());
  EXPECT_EQ(predictions.FindTaken("B")->name, "b");
  EXPECT_EQ(predictions.FindTaken("B")->origin, "a");
  EXPECT_FALSE(predictions.FindTaken("b").has_value());
  EXPECT_TRUE(predictions.IsFreed("A"));
  EXPECT_FALSE(predictions.IsFreed("a"));
  EXPECT_THAT(predictions.TakenNames(), UnorderedElementsAre("b-e", "c1", "b"));
}

// A real listing of the given names, as the preview keeps one.
class NamesListing final : public platform::Listing {
 public:
  explicit NamesListing(std::vector<std::string> names)
      : names_(std::move(names)) {}
  std::size_t size() const override { return names_.size(); }
  platform::ListedEntry entry(std::size_t index) const override {
    return {names_[index], platform::ListedType::kFile};
  }

 private:
  std::vector<std::string> names_;
};

// A rename of a listed entry refers to the entry's place, also once moved
// on, and every listing it refers to lives as long as the predictions; a
// rename of a name given alone copies it.
TEST(FolderPredictionsTest, KeepsTheListingsItsRenamesReferTo) {
  std::shared_ptr<const platform::Listing> first =
      std::make_shared<NamesListing>(std::vector<std::string>{
          "first-listed-entry-e0.imap", "first-listed-entry-e1.imap"});
  std::shared_ptr<const platform::Listing> second =
      std::make_shared<NamesListing>(
          std::vector<std::string>{"second-listed-entry-e2.imap"});
  const std::weak_ptr<const platform::Listing> first_watched = first;
  const std::weak_ptr<const platform::Listing> second_watched = second;
  std::string copied = "copied-origin-of-a-rename-e3.imap";
  {
    FolderPredictions predictions;
    predictions.AddListed(first, nullptr, 1, "first-listed-entry-e1.imap",
                          "e1.imap", "e1.imap");
    predictions.Add(copied, copied, "e3.imap", "e3.imap");
    predictions.AddListed(second, nullptr, 0, "second-listed-entry-e2.imap",
                          "e2.imap", "e2.imap");
    predictions.AddListed(first, nullptr, 0, "FIRST-LISTED-ENTRY-E0.IMAP",
                          "e0.imap", "E0.IMAP");
    predictions.MoveOn("e1.imap", "e1-moved.imap", "e1-moved.imap");
    const platform::ListedEntry first_entry = first->entry(1);
    const platform::ListedEntry second_entry = second->entry(0);
    first.reset();
    second.reset();
    copied.assign(copied.size(), 'x');
    ASSERT_FALSE(first_watched.expired());
    ASSERT_FALSE(second_watched.expired());

    const auto moved = predictions.FindTaken("e1-moved.imap");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->origin.data(), first_entry.name.data());
    EXPECT_EQ(moved->origin, "first-listed-entry-e1.imap");
    EXPECT_EQ(moved->name, "e1-moved.imap");
    EXPECT_FALSE(predictions.FindTaken("e1.imap").has_value());
    EXPECT_TRUE(predictions.IsFreed("first-listed-entry-e1.imap"));
    const auto listed = predictions.FindTaken("e2.imap");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->origin.data(), second_entry.name.data());
    EXPECT_TRUE(predictions.IsFreed("second-listed-entry-e2.imap"));
    const auto keyed = predictions.FindTaken("E0.IMAP");
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(keyed->origin, "first-listed-entry-e0.imap");
    EXPECT_EQ(keyed->name, "e0.imap");
    EXPECT_TRUE(predictions.IsFreed("FIRST-LISTED-ENTRY-E0.IMAP"));
    EXPECT_FALSE(predictions.IsFreed("first-listed-entry-e0.imap"));
    const auto copy = predictions.FindTaken("e3.imap");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->origin, "copied-origin-of-a-rename-e3.imap");
    EXPECT_TRUE(predictions.IsFreed("copied-origin-of-a-rename-e3.imap"));
    EXPECT_THAT(
        predictions.TakenNames(),
        UnorderedElementsAre("e1-moved.imap", "e3.imap", "e2.imap", "e0.imap"));
  }
  EXPECT_TRUE(first_watched.expired());
  EXPECT_TRUE(second_watched.expired());
}

// The tables are sized to what the listings the renames came from can
// give: a folder renamed whole, whose renames move on again and again,
// fills its table with the marks they leave, and a caller that gives more
// renames than its listing holds outgrows that size; every rename is
// found in either.
TEST(FolderPredictionsTest, KeepsRenamesPastTheSizeItsListingsGive) {
  constexpr int kEntries = 20000;
  constexpr int kMoves = 4;
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) {
    names.push_back("m" + std::to_string(i) + "-e.imap");
  }
  const auto listing = std::make_shared<NamesListing>(names);
  const auto name_after = [](int entry, int move) {
    return "m" + std::to_string(entry) + "." + std::to_string(move);
  };
  FolderPredictions predictions;
  for (int i = 0; i < kEntries; ++i) {
    predictions.AddListed(listing, nullptr, i, names[i], name_after(i, 0),
                          name_after(i, 0));
  }
  for (int move = 1; move <= kMoves; ++move) {
    for (int i = 0; i < kEntries; ++i) {
      predictions.MoveOn(name_after(i, move - 1), name_after(i, move),
                         name_after(i, move));
    }
  }
  for (int i = 0; i < kEntries; ++i) {
    const auto taken = predictions.FindTaken(name_after(i, kMoves));
    ASSERT_TRUE(taken.has_value()) << i;
    ASSERT_EQ(taken->origin, names[i]);
    ASSERT_TRUE(predictions.IsFreed(names[i])) << i;
    ASSERT_FALSE(predictions.FindTaken(name_after(i, kMoves - 1))) << i;
  }
  EXPECT_EQ(predictions.TakenNames().size(), std::size_t{kEntries});

  // One listed entry given again and again, under keys of its own.
  const auto single =
      std::make_shared<NamesListing>(std::vector<std::string>{"only-e.imap"});
  FolderPredictions outgrown;
  constexpr int kGiven = 1000;
  for (int i = 0; i < kGiven; ++i) {
    const std::string key = "k" + std::to_string(i);
    outgrown.AddListed(single, nullptr, 0, key, key + ".imap", key + ".imap");
  }
  for (int i = 0; i < kGiven; ++i) {
    const std::string key = "k" + std::to_string(i);
    ASSERT_TRUE(outgrown.IsFreed(key)) << i;
    const auto taken = outgrown.FindTaken(key + ".imap");
    ASSERT_TRUE(taken.has_value()) << i;
    ASSERT_EQ(taken->origin, "only-e.imap");
  }
  EXPECT_FALSE(outgrown.IsFreed("only-e.imap"));
}

// A listing's names are found by their bytes, each entry of a name, and
// nothing else.
TEST(FolderPredictionsTest, FindsTheNamesOfAListing) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("m" + std::to_string(i));
  names.push_back("m7");  // A listing may name two entries alike.
  names.push_back("");
  const ListedNames listed(std::make_shared<NamesListing>(names));
  for (const std::string& name : names) EXPECT_TRUE(listed.Holds(name)) << name;
  for (const std::string_view absent : {"m5000", "M1", "m1 ", "m", "x"}) {
    EXPECT_FALSE(listed.Holds(absent)) << absent;
  }
  std::vector<bool> marks(names.size(), false);
  marks.back() = true;
  marks[names.size() - 2] = true;  // The second "m7".
  EXPECT_TRUE(listed.AnyMarked("m7", marks));
  EXPECT_TRUE(listed.AnyMarked("", marks));
  EXPECT_FALSE(listed.AnyMarked("m8", marks));
  const ListedNames empty(
      std::make_shared<NamesListing>(std::vector<std::string>{}));
  EXPECT_FALSE(empty.Holds(""));
}

// Entries freed under their own names are marked in their listings, and
// found freed in each listing the folder's renames came from; one freed
// under a key of another spelling, or renamed from a listing whose names
// are not found, is found by that key.
TEST(FolderPredictionsTest, FindsEntriesFreedInTheirListings) {
  const auto first = std::make_shared<NamesListing>(
      std::vector<std::string>{"a-e", "b-e", "c-e", "d-e"});
  const auto second = std::make_shared<NamesListing>(
      std::vector<std::string>{"a-e", "b-e", "c-e", "d-e", "x-e"});
  const auto unfound =
      std::make_shared<NamesListing>(std::vector<std::string>{"y-e", "z-e"});
  FolderPredictions predictions;
  predictions.AddListed(first, std::make_shared<ListedNames>(first), 1, "b-e",
                        "b", "b");
  predictions.AddListed(first, std::make_shared<ListedNames>(first), 2, "C-E",
                        "c", "C");
  // Names found in another listing than the one the rename came from.
  predictions.AddListed(second, std::make_shared<ListedNames>(first), 4, "x-e",
                        "x", "x");
  predictions.AddListed(second, std::make_shared<ListedNames>(second), 3, "d-e",
                        "d", "d");
  predictions.AddListed(unfound, nullptr, 0, "y-e", "y", "y");
  for (const std::string_view freed : {"b-e", "C-E", "x-e", "d-e", "y-e"}) {
    EXPECT_TRUE(predictions.IsFreed(freed)) << freed;
  }
  for (const std::string_view kept :
       {"a-e", "c-e", "z-e", "b", "d", "B-E", ""}) {
    EXPECT_FALSE(predictions.IsFreed(kept)) << kept;
  }
  predictions.MoveOn("b", "b2", "b2");
  EXPECT_TRUE(predictions.IsFreed("b-e"));
  ASSERT_TRUE(predictions.FindTaken("b2").has_value());
  EXPECT_EQ(predictions.FindTaken("b2")->origin, "b-e");
  EXPECT_EQ(predictions.FindTaken("x")->origin, "x-e");
  EXPECT_EQ(predictions.FindTaken("C")->origin, "c-e");
}

}  // namespace
}  // namespace brackenwold::dry_run
