// The reader's order of a real folder against a plain comparison sort of
// the same names by CompareNames, which makes every name's whole key and
// compares them one pair at a time: the reader's radix sort on the keys'
// leading bytes, done in place, and the keys it holds in its two numbers
// must give the very same order.
#include "platform/linux/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "posix/scoped_locale.h"
#include "posix/temp_tree.h"

namespace brackenwold::platform {
namespace {

using testing_support::ScopedLocale;
using testing_support::TempTree;

using Entries = std::vector<std::pair<std::string, ListedType>>;

Entries EntriesOf(const Listing& listing) {
  Entries entries;
  for (std::size_t index = 0; index < listing.size(); ++index) {
    const ListedEntry entry = listing.entry(index);
    entries.emplace_back(std::string(entry.name), entry.type);
  }
  return entries;
}

// Names that tie on their first sixteen key bytes or more, differ only in
// case, are the start of one another, hold bytes outside ASCII (whose keys,
// under a collating locale, are longer than the reader's two numbers), or
// punctuation the locale may weigh at a later level only.
std::vector<std::string> AwkwardNames() {
  std::vector<std::string> names = {"a",
                                    "A",
                                    "aa",
                                    "Aa",
                                    "aA",
                                    "AA",
                                    "a-a",
                                    "a a",
                                    "a_a",
                                    "a.a",
                                    "a~",
                                    "a+",
                                    "a=",
                                    "z",
                                    "Z",
                                    "0",
                                    "00",
                                    "9",
                                    "\xc3\xa9t\xc3\xa9",
                                    "\xc3\x89T\xc3\x89",
                                    "ete",
                                    "\xc3\xa9",
                                    "e\xcc\x81",
                                    "\xff",
                                    "\x80x",
                                    "\x7f",
                                    "\x01",
                                    "#",
                                    "~",
                                    "tab\there"};
  const std::string stem = "1700000000.M000000P1000.";
  const std::string long_stem(120, 'q');
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    names.push_back(stem + "relay-e" + n + ".imap");
    names.push_back(stem + "Relay-E" + n + ".imap");
    names.push_back(long_stem + n);
    names.push_back(long_stem + "\xc3\xa9" + n);
    names.push_back("msg" + n);
    names.push_back("MSG" + n);
  }
  // Enough names of about seventy bytes that they fill more than one of
  // the reader's blocks, and buckets large enough for the radix sort.
  for (int i = 0; i < 8000; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "%d.M%06dP%d.host-%c%c.example,S=%d:2,",
                  1700000000 + i * 37 % 8000, i * 7919 % 1000000, 1000 + i % 7,
                  'a' + i % 26, 'A' + i % 5, i * 31 % 9000);
    names.push_back(name);
  }
  return names;
}

class ListingOrderTest : public testing::TestWithParam<const char*> {
 protected:
  // What the reader should list: the directories, then everything else,
  // each group sorted pair by pair.
  Entries Expected(const std::vector<std::string>& files,
                   const std::vector<std::string>& directories) {
    ListingReader order;
    const auto less = [&](const std::string& a, const std::string& b) {
      return order.CompareNames(a, b) < 0;
    };
    std::vector<std::string> sorted_directories = directories;
    std::vector<std::string> sorted_files = files;
    std::sort(sorted_directories.begin(), sorted_directories.end(), less);
    std::sort(sorted_files.begin(), sorted_files.end(), less);
    Entries expected;
    for (const std::string& name : sorted_directories) {
      expected.emplace_back(name, ListedType::kDirectory);
    }
    for (const std::string& name : sorted_files) {
      expected.emplace_back(name, ListedType::kFile);
    }
    return expected;
  }

  Entries List(ListingReader& reader, const std::string& relative) {
    const int descriptor =
        ::open(tree_.Path(relative).c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(descriptor, 0) << relative;
    Result<std::unique_ptr<Listing>> listing =
        reader.Read(descriptor, false, {});
    ::close(descriptor);
    if (!listing.ok()) {
      ADD_FAILURE() << listing.error().reason;
      return {};
    }
    lists_.push_back(std::move(listing.value()));
    return EntriesOf(*lists_.back());
  }

  TempTree tree_;
  std::vector<std::unique_ptr<Listing>> lists_;
};

TEST_P(ListingOrderTest, OrdersAsComparingEveryPairWould) {
  ScopedLocale locale(GetParam());
  if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed";
  const std::vector<std::string> files = AwkwardNames();
  const std::vector<std::string> directories = {"Dir", "dir", "d\xc3\xa9", "D"};
  for (const std::string& name : files) tree_.AddFile("big/" + name);
  for (const std::string& name : directories) tree_.AddDirectory("big/" + name);
  tree_.AddFile("small/B");
  tree_.AddFile("small/a");
  const Entries expected = Expected(files, directories);

  // One reader lists the large folder, a small one, then the large one
  // again: each listing keeps its own names while later ones reuse the
  // reader's room, and the second large listing is the first one again.
  ListingReader reader;
  const Entries first = List(reader, "big");
  const Entries small = List(reader, "small");
  const Entries again = List(reader, "big");
  EXPECT_TRUE(first == expected);
  for (std::size_t at = 0; at < std::min(first.size(), expected.size()); ++at) {
    if (first[at] != expected[at]) {
      ADD_FAILURE() << "first difference at " << at << ": \"" << first[at].first
                    << "\" where \"" << expected[at].first << "\" belongs";
      break;
    }
  }
  EXPECT_EQ(small,
            (Entries{{"a", ListedType::kFile}, {"B", ListedType::kFile}}));
  EXPECT_TRUE(again == expected);
  // The first listing's names are still whole after the others were read.
  EXPECT_TRUE(EntriesOf(*lists_.front()) == expected);
}

TEST_P(ListingOrderTest, OrdersSmallFoldersAsComparingEveryPairWould) {
  ScopedLocale locale(GetParam());
  if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed";
  // Folders of one to about twenty entries, around the size below which
  // the reader orders them by comparing them in turn, each taking the
  // awkward names in turn and some directories among them. All are read
  // by one reader before any is checked, so that a listing that shares
  // the reader's room with the next shows it.
  const std::vector<std::string> names = AwkwardNames();
  const std::vector<std::string> directory_names = {"Dir", "dir", "D", "0"};
  std::vector<Entries> expected;
  std::size_t next_name = 0;
  for (std::size_t size = 1; size <= 20; ++size) {
    const std::string folder = "f" + std::to_string(size);
    std::vector<std::string> files;
    std::vector<std::string> directories;
    for (std::size_t at = 0; at < size; ++at) {
      if (at % 3 == 1 && directories.size() < directory_names.size()) {
        directories.push_back(directory_names[directories.size()] + "x");
        tree_.AddDirectory(folder + "/" + directories.back());
      } else {
        files.push_back(names[next_name++ % names.size()]);
        tree_.AddFile(folder + "/" + files.back());
      }
    }
    expected.push_back(Expected(files, directories));
  }
  ListingReader reader;
  for (std::size_t size = 1; size <= 20; ++size) {
    List(reader, "f" + std::to_string(size));
  }
  ASSERT_EQ(lists_.size(), expected.size());
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(EntriesOf(*lists_[index]), expected[index])
        << "folder of " << index + 1 << " entries";
  }
}

// Each entry's name is held after its length and its type apart from it:
// names too long for a length of one byte, and links, which a folder
// lists as directories where they lead to one and as unsettled
// otherwise, come back as they are, around entries of every other kind.
TEST_P(ListingOrderTest, KeepsEveryNameLengthAndType) {
  ScopedLocale locale(GetParam());
  if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed";
  std::vector<std::string> files = {"f"};
  for (const std::size_t length : {127, 128, 129, 200, 255}) {
    files.push_back(std::string(length - 1, 'n') + "x");
    files.push_back(std::string(length, 'm'));
  }
  const std::vector<std::string> links = {"to-file", "dangling"};
  // Once as a folder of a few entries and once, with more files, as a
  // large one: the reader orders the two kinds differently.
  for (const int padding : {0, 20}) {
    SCOPED_TRACE(padding);
    const std::string folder = "mixed" + std::to_string(padding);
    std::vector<std::string> folder_files = files;
    for (int i = 0; i < padding; ++i) {
      folder_files.push_back("p" + std::to_string(i));
    }
    for (const std::string& name : folder_files) {
      tree_.AddFile(folder + "/" + name);
    }
    tree_.AddDirectory(folder + "/d");
    tree_.AddSymlink(folder + "/to-dir", "d");
    tree_.AddSymlink(folder + "/to-file", "f");
    tree_.AddSymlink(folder + "/dangling", "nowhere");
    std::vector<std::string> undirected = folder_files;
    undirected.insert(undirected.end(), links.begin(), links.end());
    Entries expected = Expected(undirected, {"d", "to-dir"});
    for (auto& [name, type] : expected) {
      if (std::find(links.begin(), links.end(), name) != links.end()) {
        type = ListedType::kUnsettled;
      }
    }

    ListingReader reader;
    EXPECT_EQ(List(reader, folder), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ListingOrderTest,
                         testing::Values("C", "en_US.UTF-8"));

}  // namespace
}  // namespace brackenwold::platform
