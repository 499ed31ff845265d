#ifndef BRACKENWOLD_APP_CAPTURED_OUTPUT_H_
#define BRACKENWOLD_APP_CAPTURED_OUTPUT_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/lead_bytes.h"

namespace brackenwold::app {

// One rename a captured standard output records, as the run printed it:
// what it meant to do, not whether it happened.
struct CapturedRename {
  // The first line it stands on; a name holding CR LF spreads it over more.
  std::size_t line = 0;
  std::string old_path;
  std::string new_path;
};

struct CapturedReading {
  std::vector<CapturedRename> renames;
  // Lines left alone, each as "line N: reason"; the rest is read on.
  std::vector<std::string> refusals;
  // Lines skipped that say nothing of a rename, each as "line N: reason".
  std::vector<std::string> notes;
  // True when a refused line is one that no run could have written, a
  // single line among lines that read, so that the capture was edited and
  // nothing in it may be trusted.
  bool tampered = false;
  // Why the capture cannot be read at all, where it cannot.
  std::optional<std::string> unreadable;
};

// What is there now under a path as a capture names it.
enum class EntryState {
  // An entry, a file or a folder, or one that someone besides its folder's
  // owner may have taken away.
  kThere,
  // Not there, taken away, if ever it was, by someone who may as well
  // rename any file of the folder it is missing from.
  kGone,
  // Not there, in a folder that only root and the one undoing may take
  // entries out of: no rename of the run can have left it there.
  kGoneForGood,
};

using EntryIsThere = std::function<EntryState(std::string_view path)>;

// Reads a run's standard output as it was captured to a file: lines of
// "OLD => NEW", each split at the " => " where the new path is what the
// repair makes of the old one (see walk::ReportLineSplits). Lines end in
// CR LF or, where a tool changed them, in LF alone; a name holding CR LF
// spreads its rename over several, which are read joined, however many.
// Each stretch of lines that no reading crosses the end of is read only
// where one reading, a rename or a line the program wrote to standard
// error (skipped with a note), takes it up and no other reading of any of
// its lines works; otherwise it is refused alone, as is a stretch of lines
// nothing reads, and one whose lines repeat so often that not every way of
// joining them was tried. Where a stretch is refused only because it reads
// more than one way, `entry_is_there` may still tell the readings apart: a
// rename whose new path lies through an entry that is not there drops out,
// and a reading left alone on its lines is acted on where the first entry
// that is not there on the new path of every rename dropped from them is
// missing from its folder. Whoever could have taken that entry away could
// as well have renamed the file that reading names; no one else can shut a
// reading out by taking his own file away. Ways not tried whose folders
// are not there drop out as well, judged by the first entry missing on the
// way: a line that one user's names repeat past what is tried costs the
// user it belongs to nothing where those ways would lie through a folder
// of hers. A dropped rename shuts nothing out where its entry is gone for
// good, or where no way of reading every line of the stretch, one reading
// that may have been printed after the other, takes it: no run printed
// it, whatever one user's names make of the lines of his neighbours. A UTF-8
// byte-order mark and empty lines at the end are passed over. A capture saved
// as UTF-16LE (as PowerShell's ">" does) is read where it holds ASCII only,
// which converts back exactly; any other is unreadable, and so is one holding a
// NUL byte. A last line without its line end is one the run was ended in the
// middle of, before its rename. Paths are read by characters, `lead_bytes`
// telling where a double-byte character starts.
CapturedReading ReadCapturedOutput(std::string_view text, char separator,
                                   const text::LeadBytes& lead_bytes,
                                   const EntryIsThere& entry_is_there);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_CAPTURED_OUTPUT_H_
