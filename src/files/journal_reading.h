#ifndef BRACKENWOLD_FILES_JOURNAL_READING_H_
#define BRACKENWOLD_FILES_JOURNAL_READING_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace brackenwold::files {

// A journal file its system has opened for reading (and, on a privileged
// run, found trustworthy), telling what ReadJournal needs to know of it.
class OpenJournalFile {
 public:
  struct Facts {
    // A file on a disk, which tells its size: neither a folder, nor a pipe,
    // a console or a device.
    bool regular = false;
    std::uint64_t size = 0;
    // Whether any part of it is a hole, which reads as NUL bytes.
    bool has_holes = false;
  };

  virtual ~OpenJournalFile() = default;

  virtual platform::Result<Facts> Examine() = 0;
  // Reads its next bytes, up to `count` of them, into `buffer`: how many
  // it read, none at its end.
  virtual platform::Result<std::size_t> ReadNext(char* buffer,
                                                 std::size_t count) = 0;
};

// The system's own error numbers for the files ReadJournal refuses.
struct JournalRefusalCodes {
  int not_regular;
  int too_large;
  int has_holes;
};

// The content of `file`, read as bytes, no more of it than its size when it
// was examined. A file that is not regular, that has holes, or that is
// larger than `memory` (the memory there is to read it in) or than an
// allocation can hold, is refused with the matching code of `codes`.
platform::Result<std::string> ReadJournal(OpenJournalFile& file,
                                          std::uint64_t memory,
                                          const JournalRefusalCodes& codes);

}  // namespace brackenwold::files

#endif  // BRACKENWOLD_FILES_JOURNAL_READING_H_
