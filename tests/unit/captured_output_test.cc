#include "app/captured_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>

namespace brackenwold::app {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;

using Renames = std::vector<std::pair<std::string, std::string>>;

// Every reading stays, as where the text alone decides.
const EntryIsThere kAllThere = [](std::string_view) {
  return EntryState::kThere;
};

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The report line of a rename in m of a file whose folders, below m, are
// named `folders` and whose name is `name`, with CR LF as `line_end`.
std::string SpreadLine(const std::vector<std::string>& folders,
                       const std::string& name, const std::string& new_name,
                       const std::string& line_end) {
  std::string path = "m/";
  for (const std::string& folder : folders) path += folder + "/";
  return path + name + " => " + path + new_name + line_end;
}

// Folders whose names make the line of the rename of ye.tmp below them
// break into lines of its own that read as a rename of m/in.imap and as
// lines of standard error.
const std::vector<std::string> kInjectingFolders = {
    "x-1.imap => m", "x.imap\r\nm", "in-1.imap => m",
    "in.imap\r\nbrackenwold: z"};

// kInjectingFolders, and below them `padding` folders named "p", CR LF,
// "q", whose lines make the rename of ye.tmp below them spread over more
// lines than anything that reads a few lines at a time joins.
std::vector<std::string> InjectingFoldersPadded(int padding,
                                                const std::string& line_end) {
  std::vector<std::string> folders = {
      "x-1.imap => m", "x.imap" + line_end + "m", "in-1.imap => m",
      "in.imap" + line_end + "brackenwold: z"};
  for (int i = 0; i < padding; ++i) folders.push_back("p" + line_end + "q");
  return folders;
}

// A folder path below m of 2,400 folders of 250 bytes each: the walk takes
// no limit of the system's on whole paths, so that a line naming it
// outgrows a megabyte.
std::string DeepFolder() {
  std::string folder = "m/";
  for (int i = 0; i < 2400; ++i) folder += std::string(250, 'a') + "/";
  return folder;
}

// The renames of files f0e.tmp, f1e.tmp, ... in m/a CR LF b, each line of
// which repeats the folder's first line.
std::string FilesInACrLfFolder(int files, Renames* renames) {
  std::string text;
  for (int i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(i);
    text += SpreadLine({"a\r\nb"}, name + "e.tmp", name + "0.tmp", "\r\n");
    renames->emplace_back("m/a\r\nb/" + name + "e.tmp",
                          "m/a\r\nb/" + name + "0.tmp");
  }
  return text;
}

// `text` as PowerShell's ">" saves it: UTF-16LE after a byte-order mark,
// each byte taken for the character of the same number.
std::string AsUtf16(std::string_view text) {
  // The text "m/" becomes FF FE 6D 00 2F 00. The result has two bytes for the mark and two for
  // each input byte, so its length is even.
  std::string saved = "\xFF\xFE";
  for (const char c : text) {
    saved += c;
    // The zero has to be a char: as the string literal "\0" it would append nothing.
    saved += '\0';
  }
  return saved;
}

// Keeps only the two paths of each rename, in the order read, so that a failed comparison prints
// plain pairs of strings.
Renames RenamesOf(const CapturedReading& reading) {
  Renames renames;
  for (const CapturedRename& rename : reading.renames) {
    renames.emplace_back(rename.old_path, rename.new_path);
  }
  return renames;
}

// A text that must be read without any refusal. `notes` lists the remarks expected on skipped
// lines, and is empty where nothing is skipped. `name` becomes part of the test's name, so it must
// be unique in its table and hold only letters and digits.
struct AcceptedCase {
  const char* name;
  std::string text;
  Renames renames;
  std::vector<std::string> notes;
};

// GoogleTest finds this through the namespace of the type. Without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class CapturedOutputTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(CapturedOutputTest, ReadsEveryRename) {
  const CapturedReading reading =
      ReadCapturedOutput(GetParam().text, '/', text::LeadBytes(), kAllThere);
  EXPECT_EQ(reading.unreadable, std::nullopt);
  EXPECT_THAT(reading.refusals, IsEmpty());
  EXPECT_FALSE(reading.tampered);
  EXPECT_THAT(RenamesOf(reading), ElementsAreArray(GetParam().renames));
  EXPECT_THAT(reading.notes, ElementsAreArray(GetParam().notes));
}

const Renames kTwo = {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a1.tmp"}};

INSTANTIATE_TEST_SUITE_P(
    Captures, CapturedOutputTest,
    testing::Values(
        AcceptedCase{
            "CrLf", "m/e.tmp => m/0.tmp\r\nm/ae.tmp => m/a1.tmp\r\n", kTwo, {}},
        AcceptedCase{
            "LfOnly", "m/e.tmp => m/0.tmp\nm/ae.tmp => m/a1.tmp\n", kTwo, {}},
        // Lines of a tree thousands of folders deep: a rename, and a line
        // of standard error naming two of its paths.
        AcceptedCase{"LinesOverAMegabyte",
                     DeepFolder() + "e.tmp => " + DeepFolder() +
                         "0.tmp\r\nbrackenwold: cannot rename " + DeepFolder() +
                         "ae.tmp to " + DeepFolder() +
                         "a1.tmp: Permission denied\r\n",
                     {{DeepFolder() + "e.tmp", DeepFolder() + "0.tmp"}},
                     {"line 2: skipped, a line the program wrote to standard "
                      "error"}},
        AcceptedCase{"Utf8ByteOrderMark",
                     "\xEF\xBB\xBFm/e.tmp => m/0.tmp\r\n"
                     "m/ae.tmp => m/a1.tmp\r\n",
                     kTwo,
                     {}},
        AcceptedCase{"TrailingEmptyLines",
                     "m/e.tmp => m/0.tmp\r\nm/ae.tmp => m/a1.tmp\r\n\r\n\n",
                     kTwo,
                     {}},
        AcceptedCase{"Utf16LittleEndian",
                     AsUtf16("m/e.tmp => m/0.tmp\r\nm/ae.tmp => m/a1.tmp\r\n"),
                     kTwo,
                     {}},
        AcceptedCase{"StandardErrorMixedIn",
                     "m/e.tmp => m/0.tmp\r\n"
                     "brackenwold: cannot rename m/be.tmp to m/b1.tmp: File "
                     "exists\r\n"
                     "m/ae.tmp => m/a1.tmp\r\n",
                     kTwo,
                     {"line 2: skipped, a line the program wrote to standard "
                      "error"}},
        AcceptedCase{"ArrowInAName",
                     "m/x => ye.tmp => m/x => y0.tmp\r\n",
                     {{"m/x => ye.tmp", "m/x => y0.tmp"}},
                     {}},
        AcceptedCase{"LfOnlyInAName",
                     "m/e.tmp => m/0.tmp\n"
                     "m/a\nbe.tmp => m/a\nb1.tmp\n",
                     {{"m/e.tmp", "m/0.tmp"}, {"m/a\nbe.tmp", "m/a\nb1.tmp"}},
                     {}},
        AcceptedCase{"StandardErrorBesideASpreadName",
                     "brackenwold: cannot rename m/e.tmp\r\n"
                     "m/a\r\nbe.tmp => m/a\r\nb1.tmp\r\n"
                     "brackenwold: cannot rename m/ce.tmp\r\n",
                     {{"m/a\r\nbe.tmp", "m/a\r\nb1.tmp"}},
                     {"line 1: skipped, a line the program wrote to standard "
                      "error",
                      "line 5: skipped, a line the program wrote to standard "
                      "error"}},
        // 20 CR LF in a name spread its line over 41.
        AcceptedCase{"SpreadOverFortyOneLines",
                     "m/e.tmp => m/0.tmp\r\n" +
                         SpreadLine({}, Repeated("a\r\n", 20) + "e.tmp",
                                    Repeated("a\r\n", 20) + "1.tmp", "\r\n") +
                         "m/ae.tmp => m/a2.tmp\r\n",
                     {{"m/e.tmp", "m/0.tmp"},
                      {"m/" + Repeated("a\r\n", 20) + "e.tmp",
                       "m/" + Repeated("a\r\n", 20) + "1.tmp"},
                      {"m/ae.tmp", "m/a2.tmp"}},
                     {}},
        // A name of the working folder, as where a run's root is a file.
        AcceptedCase{"CrLfInANameOfTheWorkingFolder",
                     Repeated("a\r\n", 20) + "e.tmp => " +
                         Repeated("a\r\n", 20) + "0.tmp\r\n",
                     {{Repeated("a\r\n", 20) + "e.tmp",
                       Repeated("a\r\n", 20) + "0.tmp"}},
                     {}},
        // Every line "m/a" may start any of the renames before it.
        [] {
          Renames renames;
          const std::string text = FilesInACrLfFolder(150, &renames);
          return AcceptedCase{
              "ManyFilesInAFolderHoldingCrLf", text, renames, {}};
        }(),
        // The name "a", CR LF, "be.tmp" spreads its line over three.
        AcceptedCase{"CrLfInAName",
                     "m/e.tmp => m/0.tmp\r\n"
                     "m/a\r\nbe.tmp => m/a\r\nb1.tmp\r\n"
                     "m/ae.tmp => m/a2.tmp\r\n",
                     {{"m/e.tmp", "m/0.tmp"},
                      {"m/a\r\nbe.tmp", "m/a\r\nb1.tmp"},
                      {"m/ae.tmp", "m/a2.tmp"}},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text with lines that cannot be accepted. Refusing them is not the same as giving up on the
// text: `unreadable` stays unset and the sound lines are still returned.
struct RefusedCase {
  const char* name;
  std::string text;
  std::vector<std::string> refusals;
  // Set where a complete line cannot have come from a run. A line cut off at the end, or one with
  // two possible readings, is refused without setting it.
  bool tampered;
  // The renames still read.
  Renames renames;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class CapturedOutputRefusalTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(CapturedOutputRefusalTest, RefusesTheLinesNoRunPrinted) {
  const CapturedReading reading =
      ReadCapturedOutput(GetParam().text, '/', text::LeadBytes(), kAllThere);
  EXPECT_EQ(reading.unreadable, std::nullopt);
  EXPECT_THAT(reading.refusals, ElementsAreArray(GetParam().refusals));
  EXPECT_EQ(reading.tampered, GetParam().tampered);
  EXPECT_THAT(RenamesOf(reading), ElementsAreArray(GetParam().renames));
}

// The common tail of a refusal, to be put after "line N". The cases wrap the first part in
// std::string because two character arrays cannot be added.
constexpr char kNoSplit[] =
    ": no \" => \" in it splits it into a path and the name the repair makes "
    "of it";

INSTANTIATE_TEST_SUITE_P(
    Captures, CapturedOutputRefusalTest,
    testing::Values(
        RefusedCase{"OtherFolder",
                    "m/e.tmp => m/0.tmp\r\nm/e.tmp => n/0.tmp\r\n",
                    {std::string("line 2") + kNoSplit},
                    true,
                    {{"m/e.tmp", "m/0.tmp"}}},
        RefusedCase{"NotTheRepair",
                    "m/secrEt => m/secret\r\n",
                    {std::string("line 1") + kNoSplit},
                    true,
                    {}},
        // However long, a line alone that reads as nothing no run printed.
        RefusedCase{"LongLineReadAsNothing",
                    "m/" + std::string(std::size_t{1} << 20, 'e') +
                        ".tmp => m/0.tmp\r\n",
                    {std::string("line 1") + kNoSplit},
                    true,
                    {}},
        // Among other lines that read as nothing, it costs only them.
        RefusedCase{"LongLineAmongLinesReadAsNothing",
                    "m/e.tmp => m/0.tmp\r\nm/x\r\nm/" +
                        std::string(std::size_t{1} << 20, 'e') +
                        ".tmp => m/0.tmp\r\nm/y\r\nm/ae.tmp => m/a1.tmp\r\n",
                    {"lines 2 to 4: they read as no renames and no lines the "
                     "program wrote to standard error, nor as one rename "
                     "whose names hold CR LF"},
                    false,
                    kTwo},
        // A run killed while writing its last line never made that rename;
        // the lines before it are sound.
        RefusedCase{"CutOff",
                    "m/e.tmp => m/0.tmp\nm/ae.tmp => m/a1.t",
                    {"line 2: it does not end in a line end; the run ended "
                     "while writing it, before its rename"},
                    false,
                    {{"m/e.tmp", "m/0.tmp"}}},
        // Lines 2 and 4 alone are a rename of m/in.imap, 1 one of m's own
        // and 3 and 5 lines of standard error; together they are the
        // rename of a file below m/x-1.imap => m, which is all the run
        // did. Neither reading is acted on, the lines around them are.
        RefusedCase{
            "LineInjectedThroughFolderNames",
            "m/e.tmp => m/0.tmp\r\n" +
                SpreadLine(kInjectingFolders, "ye.tmp", "y1.tmp", "\r\n") +
                "m/ae.tmp => m/a2.tmp\r\n",
            {"lines 2 to 6: they make a rename whose names hold CR "
             "LF, but can be read another way as well"},
            false,
            {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a2.tmp"}}},
        RefusedCase{"LineInjectedInAnLfOnlyCapture",
                    "m/e.tmp => m/0.tmp\n" +
                        SpreadLine({"x-1.imap => m", "x.imap\nm",
                                    "in-1.imap => m", "in.imap\nz"},
                                   "ye.tmp", "y1.tmp", "\n") +
                        "m/ae.tmp => m/a2.tmp\n",
                    {"lines 2 to 6: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a2.tmp"}}},
        // A line of standard error inside the lines of one rename is
        // another reading of that line.
        RefusedCase{"StandardErrorInsideASpreadName",
                    "m/a\r\nbrackenwold: be.tmp => "
                    "m/a\r\nbrack1nwold: b0.tmp\r\n"
                    "m/ae.tmp => m/a2.tmp\r\n",
                    {"lines 1 to 3: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/ae.tmp", "m/a2.tmp"}}},
        // The folders' pieces read alone as a rename of m/in.imap and as
        // lines of standard error, though the rename they are part of takes
        // up 21, 41 or 201 lines.
        RefusedCase{"InjectedInTwentyOneLines",
                    "m/e.tmp => m/0.tmp\r\n" +
                        SpreadLine(InjectingFoldersPadded(8, "\r\n"), "ye.tmp",
                                   "y1.tmp", "\r\n") +
                        "m/ae.tmp => m/a2.tmp\r\n",
                    {"lines 2 to 22: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a2.tmp"}}},
        RefusedCase{"InjectedInFortyOneLines",
                    "m/e.tmp => m/0.tmp\r\n" +
                        SpreadLine(InjectingFoldersPadded(18, "\r\n"), "ye.tmp",
                                   "y1.tmp", "\r\n") +
                        "m/ae.tmp => m/a2.tmp\r\n",
                    {"lines 2 to 42: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a2.tmp"}}},
        RefusedCase{"InjectedInTwoHundredAndOneLines",
                    "m/e.tmp => m/0.tmp\r\n" +
                        SpreadLine(InjectingFoldersPadded(98, "\r\n"), "ye.tmp",
                                   "y1.tmp", "\r\n") +
                        "m/ae.tmp => m/a2.tmp\r\n",
                    {"lines 2 to 202: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a2.tmp"}}},
        RefusedCase{"InjectedInFortyOneLfOnlyLines",
                    "m/e.tmp => m/0.tmp\n" +
                        SpreadLine(InjectingFoldersPadded(18, "\n"), "ye.tmp",
                                   "y1.tmp", "\n") +
                        "m/ae.tmp => m/a2.tmp\n",
                    {"lines 2 to 42: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a2.tmp"}}},
        // 200 folders x CR LF y0, x CR LF y1, ... each holding e.tmp: every
        // line "m/u/x" may start, and every line ending in "/0.tmp" end,
        // too many renames to try; only those lines are refused.
        [] {
          std::string text = "m/e.tmp => m/0.tmp\r\n";
          for (int i = 0; i < 200; ++i) {
            text += SpreadLine({"u", "x\r\ny" + std::to_string(i)}, "e.tmp",
                               "0.tmp", "\r\n");
          }
          return RefusedCase{
              "LinesRepeatedOnPurpose",
              text + "m/ae.tmp => m/a1.tmp\r\n",
              {"lines 2 to 601: their names repeat lines so often that not "
               "every way of joining them into one rename whose names hold "
               "CR LF was tried"},
              false,
              {{"m/e.tmp", "m/0.tmp"}, {"m/ae.tmp", "m/a1.tmp"}}};
        }(),
        // Either a file named "0.tmp", CR LF, "e.tmp" renamed with the
        // digit 1, or e.tmp renamed to 0.tmp between two lines of
        // something else.
        RefusedCase{"CrLfWithTwoReadings",
                    "0.tmp\r\ne.tmp => 0.tmp\r\n1.tmp\r\n"
                    "m/ae.tmp => m/a1.tmp\r\n",
                    {"lines 1 to 3: they make a rename whose names hold CR "
                     "LF, but can be read another way as well"},
                    false,
                    {{"m/ae.tmp", "m/a1.tmp"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that reads more than one way, told apart by what is there.
struct ThereCase {
  const char* name;
  std::string text;
  // The paths there: each, and each folder on its way.
  std::vector<std::string> there;
  Renames renames;
  std::vector<std::string> refusals;
  // Folders that only the one undoing may take entries out of, "" being
  // the working folder: what is not there in them is gone for good.
  std::vector<std::string> kept_by_us = {};
};

void PrintTo(const ThereCase& c, std::ostream* out) { *out << c.name; }

// What `there` and `kept_by_us` say of `path`.
EntryState StateIn(const std::vector<std::string>& there,
                   const std::vector<std::string>& kept_by_us,
                   std::string_view path) {
  if (std::any_of(there.begin(), there.end(), [&](const std::string& listed) {
        return listed == path ||
               (listed.starts_with(path) && listed[path.size()] == '/');
      })) {
    return EntryState::kThere;
  }
  const std::size_t separator = path.rfind('/');
  const std::string_view folder =
      separator == std::string_view::npos ? "" : path.substr(0, separator);
  return std::find(kept_by_us.begin(), kept_by_us.end(), folder) !=
                 kept_by_us.end()
             ? EntryState::kGoneForGood
             : EntryState::kGone;
}

class CapturedOutputThereTest : public testing::TestWithParam<ThereCase> {};

TEST_P(CapturedOutputThereTest, DropsReadingsOnlyWhereTheirOwnersCould) {
  const CapturedReading reading = ReadCapturedOutput(
      GetParam().text, '/', text::LeadBytes(), [&](std::string_view path) {
        return StateIn(GetParam().there, GetParam().kept_by_us, path);
      });
  EXPECT_EQ(reading.unreadable, std::nullopt);
  EXPECT_FALSE(reading.tampered);
  EXPECT_THAT(reading.refusals, ElementsAreArray(GetParam().refusals));
  EXPECT_THAT(RenamesOf(reading), ElementsAreArray(GetParam().renames));
}

constexpr char kAnotherWay[] =
    ": they make a rename whose names hold CR LF, but can be read another way "
    "as well";

// m/a/ke.tmp's line, then the line of a rename in m/z whose folders repeat
// it before and after an arrow, so that the two read on as one rename in
// m/a as well as each alone.
const std::string kHersReadOnWithHis =
    "m/a/ke.tmp => m/a/k0.tmp\r\n" +
    SpreadLine({"z", "e.tmp => m", "a", "ke.tmp => m", "a", "k0.tmp\r\nm", "z"},
               "0.tmp\r\nye.tmp", "0.tmp\r\ny1.tmp", "\r\n");
const char kHisRenamed[] =
    "m/z/e.tmp => m/a/ke.tmp => m/a/k0.tmp\r\nm/z/0.tmp\r\ny1.tmp";

// A rename in m/z whose line breaks into lines that read, alone, as
// renames in m/z and m/a and as lines of standard error.
const std::string kInjectedIntoTwoFolders =
    SpreadLine({"z", "x-1.imap => m", "z", "x.imap\r\nm", "a", "in-1.imap => m",
                "a", "in.imap\r\nbrackenwold: z"},
               "ye.tmp", "y1.tmp", "\r\n");
const char kInjectingFolder[] =
    "m/z/x-1.imap => m/z/x.imap\r\nm/a/in-1.imap => m/a/in.imap\r\n"
    "brackenwold: z";

// A rename in /m/z whose names hold trudy's /m/t/te.tmp twice and a line
// "/m0.tmp", and her line after it.
constexpr char kHisOldPath[] =
    "/m/z/a\r\n/m0.tmp\r\n/m/t/te.tmp => /m/t/te.tmp => /me.tmp";
constexpr char kHisNewPath[] =
    "/m/z/a\r\n/m0.tmp\r\n/m/t/te.tmp => /m/t/te.tmp => /m0.tmp";
const std::string kHisThenHers = std::string(kHisOldPath) + " => " +
                                 kHisNewPath +
                                 "\r\n/m/t/te.tmp => /m/t/t1.tmp\r\n";

// m/a/ke.tmp's line, then the line of a rename in m/z whose folders repeat
// it 141 times, so that an arrow after them starts more renames, hers
// among them, than are tried; then 300 renames in m/z, so that more lines
// than are tried may end those untried renames, and the earliest of them,
// from her line, may end as far off as its length says.
struct HersRepeatedPastTheBudget {
  std::string text = "m/a/ke.tmp => m/a/k0.tmp\r\n";
  std::vector<std::string> there = {"m/a/k0.tmp"};
  Renames renames = {{"m/a/ke.tmp", "m/a/k0.tmp"}};
  // His own lines: his rename's, and those of the first 116 renames after
  // it, which the untried renames from her line could run on into.
  std::vector<std::string> refusals = {std::string("lines 2 to 146") +
                                       kAnotherWay};

  HersRepeatedPastTheBudget() {
    std::vector<std::string> folders = {"z", "p\r\nm"};
    for (int i = 0; i < 69; ++i) {
      folders.insert(folders.end(), {"a", "ke.tmp => m", "a", "k0.tmp\r\nm"});
    }
    folders.insert(folders.end(),
                   {"a", "ke.tmp => m", "a", "k0.tmp\r\nw", "e.tmp => m", "a",
                    "ke.tmp => m", "a", "k0.tmp\r\nq"});
    text += SpreadLine(folders, "e.tmp", "0.tmp", "\r\n");
    std::string his_new_path = "m/";
    for (const std::string& folder : folders) his_new_path += folder + "/";
    there.push_back(his_new_path + "0.tmp");
    for (int i = 0; i < 300; ++i) {
      const std::string folder = "m/z/z" + std::to_string(i) + "/";
      text += folder + "e.tmp => " + folder + "0.tmp\r\n";
      there.push_back(folder + "0.tmp");
      if (i < 116) {
        refusals.push_back("line " + std::to_string(147 + i) + kAnotherWay);
      } else {
        renames.emplace_back(folder + "e.tmp", folder + "0.tmp");
      }
    }
  }
};

// The line of a rename in m/z whose folders are named "x", CR LF, "m" and
// "z" by turns, 70 times, so that an arrow starts more renames than are
// tried at the lines "m/z/x"; then 70 renames in m/z, so that more
// lines than are tried may end them. All of them are there.
struct HisRepeatedPastTheBudget {
  std::string text;
  std::vector<std::string> there;
  Renames renames;

  HisRepeatedPastTheBudget() {
    std::vector<std::string> folders = {"z"};
    for (int i = 0; i < 70; ++i) {
      folders.insert(folders.end(), {"x\r\nm", "z"});
    }
    text = SpreadLine(folders, "e.tmp", "0.tmp", "\r\n");
    std::string his_new_path = "m/";
    for (const std::string& folder : folders) his_new_path += folder + "/";
    there.push_back(his_new_path + "0.tmp");
    for (int i = 0; i < 70; ++i) {
      const std::string folder = "m/z/z" + std::to_string(i) + "/";
      text += folder + "e.tmp => " + folder + "0.tmp\r\n";
      there.push_back(folder + "0.tmp");
      renames.emplace_back(folder + "e.tmp", folder + "0.tmp");
    }
  }
};

// Lines 1 to 5 read as a rename in m that is not there, lines 5 to 9 as
// one of the working folder that is not there, and as these renames and
// lines of standard error.
const std::string kRunOverInTwoFolders =
    "m/ae.tmp => m/a0.tmp\r\n"
    "m/fe.tmp => m/f0.tmp\r\n"
    "brackenwold: b/e.tmp => m/ae.tmp => m/a0.tmp\r\n"
    "m/fe.tmp => m/f0.tmp\r\n"
    "brackenwold: b/0.tmp\r\n"
    "ce.tmp => c0.tmp\r\n"
    "brackenwold: x/e.tmp => brackenwold: b/0.tmp\r\n"
    "ce.tmp => c0.tmp\r\n"
    "brackenwold: x/0.tmp\r\n";
const Renames kReadInTwoFolders = {{"m/ae.tmp", "m/a0.tmp"},
                                   {"m/fe.tmp", "m/f0.tmp"},
                                   {"m/fe.tmp", "m/f0.tmp"},
                                   {"ce.tmp", "c0.tmp"},
                                   {"ce.tmp", "c0.tmp"}};

INSTANTIATE_TEST_SUITE_P(
    Captures, CapturedOutputThereTest,
    testing::Values(
        // The rename in m/a that her line and his first ones make would lie
        // through a folder of m/a that is not there, and would leave the
        // rest of his lines to nothing: both are read alone.
        ThereCase{
            "HerLineReadOnWithHisIsReadAlone",
            kHersReadOnWithHis,
            {"m/a/k0.tmp", kHisRenamed},
            {{"m/a/ke.tmp", "m/a/k0.tmp"},
             {"m/z/e.tmp => m/a/ke.tmp => m/a/k0.tmp\r\nm/z/0.tmp\r\nye.tmp",
              kHisRenamed}},
            {}},
        // The renames from her line on that were not tried would lie
        // through a folder of m/a that is not there, which only whoever
        // may rename her file could have taken away: her line is read
        // alone, however often his names repeat it.
        [] {
          const HersRepeatedPastTheBudget capture;
          return ThereCase{"HerLineRepeatedPastTheBudgetIsReadAlone",
                           capture.text, capture.there, capture.renames,
                           capture.refusals};
        }(),
        // A rename in m that is not there runs over lines 1 to 5, one of the
        // working folder over lines 5 to 9; each first names an entry not
        // there in the folder of the renames among its own lines, which are
        // read, and the lines of standard error they run over are not.
        ThereCase{"EachLineReadAgainstWhatRunsOverIt",
                  kRunOverInTwoFolders,
                  {"m/a0.tmp", "m/f0.tmp", "c0.tmp"},
                  kReadInTwoFolders,
                  {std::string("line 3") + kAnotherWay,
                   std::string("line 5") + kAnotherWay,
                   std::string("line 7") + kAnotherWay,
                   std::string("line 9") + kAnotherWay}},
        // The same, where only the one undoing may take entries out of m
        // and the working folder: those renames were never there, and the
        // lines of standard error they run over are read as well.
        ThereCase{"WhatIsGoneForGoodShutsNothingOut",
                  kRunOverInTwoFolders,
                  {"m/a0.tmp", "m/f0.tmp", "c0.tmp"},
                  kReadInTwoFolders,
                  {},
                  {"m", ""}},
        // The same rename in m, and one of the working folder that is not
        // there over lines 3 to 9: a line in m that both run over is read
        // by neither.
        ThereCase{"ALineReadAgainstAllThatRunOverIt",
                  "m/ae.tmp => m/a0.tmp\r\n"
                  "m/fe.tmp => m/f0.tmp\r\n"
                  "brackenwold: b/e.tmp => m/ae.tmp => m/a0.tmp\r\n"
                  "m/fe.tmp => m/f0.tmp\r\n"
                  "brackenwold: b/0.tmp\r\n"
                  "brackenwold: y/e.tmp => brackenwold: b/e.tmp => m/ae.tmp "
                  "=> m/a0.tmp\r\n"
                  "m/fe.tmp => m/f0.tmp\r\n"
                  "brackenwold: b/0.tmp\r\n"
                  "brackenwold: y/0.tmp\r\n",
                  {"m/a0.tmp", "m/f0.tmp"},
                  {{"m/ae.tmp", "m/a0.tmp"}, {"m/fe.tmp", "m/f0.tmp"}},
                  {std::string("line 3") + kAnotherWay,
                   std::string("line 4") + kAnotherWay,
                   std::string("line 5") + kAnotherWay,
                   std::string("line 6") + kAnotherWay,
                   std::string("line 7") + kAnotherWay,
                   std::string("line 8") + kAnotherWay,
                   std::string("line 9") + kAnotherWay}},
        // His rename, then trudy's line, which his names end with twice,
        // so that a rename whose folder lies in / starts at a line of his
        // and ends at the end of hers. That rename would leave his first
        // lines to nothing: no run printed it, and her line is read.
        ThereCase{"AReadingThatLeavesLinesToNothingShutsNoLineOut",
                  kHisThenHers,
                  {kHisNewPath, "/m/t/t1.tmp"},
                  {{kHisOldPath, kHisNewPath}, {"/m/t/te.tmp", "/m/t/t1.tmp"}},
                  {}},
        // The untried renames lie through folders that are there: they
        // may be renames the run made, and the lines they may take up are
        // refused.
        [] {
          const HisRepeatedPastTheBudget capture;
          return ThereCase{"UntriedRenamesThatAreThere",
                           capture.text,
                           capture.there,
                           capture.renames,
                           {"lines 1 to 141: their names repeat lines so often "
                            "that not every way of joining them into one "
                            "rename whose names hold CR LF was tried"}};
        }(),
        // Without his renamed file, what is left reads none of his lines.
        ThereCase{"WhatIsLeftMustReadEveryLine",
                  kHersReadOnWithHis,
                  {"m/a/k0.tmp"},
                  {},
                  {std::string("lines 1 to 6") + kAnotherWay}},
        // He took his renamed file away: that reads none of the lines his
        // rename broke into, in m/a nor in his own folder, whose entry on
        // the way is still there.
        ThereCase{"TakingHisFileAwayReadsNoLineOfHis",
                  kInjectedIntoTwoFolders,
                  {"m/z/x.imap", "m/a/in.imap", kInjectingFolder},
                  {},
                  {std::string("line 1") + kAnotherWay,
                   std::string("line 2") + kAnotherWay,
                   std::string("line 3") + kAnotherWay,
                   std::string("line 4") + kAnotherWay,
                   std::string("line 5") + kAnotherWay}},
        // With his folder gone from m/z as well, whoever took it could
        // rename m/z/x.imap: that line reads, and those in m/a do not.
        ThereCase{"TakingAFolderAwayReadsOnlyLinesOfItsFolder",
                  kInjectedIntoTwoFolders,
                  {"m/z/x.imap", "m/a/in.imap"},
                  {{"m/z/x-1.imap", "m/z/x.imap"}},
                  {std::string("line 2") + kAnotherWay,
                   std::string("line 3") + kAnotherWay,
                   std::string("line 4") + kAnotherWay,
                   std::string("line 5") + kAnotherWay}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text rejected as a whole. Only the start of the reason is compared, so the rest of its wording
// can change without touching the table.
struct UnreadableCase {
  const char* name;
  std::string text;
  const char* reason_start;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class CapturedOutputUnreadableTest
    : public testing::TestWithParam<UnreadableCase> {};

TEST_P(CapturedOutputUnreadableTest, ReadsNothing) {
  const CapturedReading reading =
      ReadCapturedOutput(GetParam().text, '/', text::LeadBytes(), kAllThere);
  ASSERT_NE(reading.unreadable, std::nullopt);
  EXPECT_THAT(*reading.unreadable, StartsWith(GetParam().reason_start));
  EXPECT_THAT(reading.renames, IsEmpty());
}

constexpr char kUtf16[] = "it was saved as UTF-16";
constexpr char kNul[] = "it holds a NUL byte, which no path holds";

// The explicit lengths, 28 and 22, count the NULs and the line end; without them std::string would
// stop at the first NUL. Some literals are split so that an escape does not swallow the character
// after it, as "\0" before "0.tmp" or "\xE9" before "e.tmp" would. In UTF-16 every ASCII character
// has a zero byte, so only a pair of zeros may count as a NUL. The last case is 42 bytes plus one,
// which leaves half a character.
INSTANTIATE_TEST_SUITE_P(
    Captures, CapturedOutputUnreadableTest,
    testing::Values(
        // A path cut at the NUL would name another file than the line.
        UnreadableCase{"NulByte",
                       std::string("m/X11\0e.tmp => m/X11\0"
                                   "0.tmp\r\n",
                                   28),
                       kNul},
        UnreadableCase{"NulCharacterInUtf16",
                       AsUtf16(std::string("m/e\0.tmp => m/0\0.tmp\r\n", 22)),
                       kNul},
        // PowerShell decoded the bytes in a code page the undo cannot know.
        UnreadableCase{"Utf16BeyondAscii",
                       AsUtf16("m/\xE9"
                               "e.tmp => m/\xE9"
                               "0.tmp\r\n"),
                       kUtf16},
        UnreadableCase{"Utf16OfOddLength",
                       AsUtf16("m/e.tmp => m/0.tmp\r\n") + "x", kUtf16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::app
