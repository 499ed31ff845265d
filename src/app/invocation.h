#ifndef BRACKENWOLD_APP_INVOCATION_H_
#define BRACKENWOLD_APP_INVOCATION_H_

#include <optional>
#include <string>
#include <vector>

namespace brackenwold::app {

// An argument after the program itself, in the encoding of names. One that
// the encoding cannot spell exactly has a '?' for each character it lacks,
// which is fit to name it in a message but names no file: a look-alike
// would name another one.
struct Argument {
  std::string text;
  bool exact = true;

  friend bool operator==(const Argument&, const Argument&) = default;
};

// What a command line asks for.
struct Invocation {
  enum class Mode {
    // Two or more arguments, or an option used wrongly: the usage text.
    kUsage,
    // --help, -h or /?: the usage text and the options.
    kHelp,
    // --version: the program's name and version.
    kVersion,
    // Repair the tree below the root.
    kRepair,
    // The same walk without renaming anything.
    kDryRun,
    // Reverse the renames recorded in a journal.
    kUndo,
  };

  Mode mode = Mode::kUsage;
  // kRepair and kDryRun: the root, or nothing when the mail server is to be
  // asked for it. kUndo: the journal.
  std::optional<Argument> operand;
  // kRepair: the journal the run records its renames in, if any.
  std::optional<Argument> journal;
};

// Reads the arguments after the program itself. The options --dry-run (or
// -n), --journal, --undo, --help (or -h, /?) and --version count only as the
// first argument, and the last two only alone; every other command line means
// what it always has: no argument asks the mail server for the root, one is
// the root, two or more ask for the usage text. An argument that cannot be
// spelled exactly is no option, but counts as an argument all the same.
Invocation ReadInvocation(const std::vector<Argument>& arguments);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_INVOCATION_H_
