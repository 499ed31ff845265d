#include "files/journal_reading.h"

#include <new>

namespace brackenwold::files {

using platform::ErrorKind;
using platform::Result;
using platform::SystemError;

Result<std::string> ReadJournal(OpenJournalFile& file, std::uint64_t memory,
                                const JournalRefusalCodes& codes) {
  Result<OpenJournalFile::Facts> facts = file.Examine();
  if (!facts.ok()) return facts.error();
  if (!facts.value().regular) {
    return SystemError{ErrorKind::kOther, codes.not_regular,
                       "it is not a regular file"};
  }
  // A file that grows while it is read is read as it was when examined. A
  // file larger than memory, a sparse one say, is no journal a run left,
  // and must not end the undo without its status: it is refused before
  // anything is allocated, and so is one whose allocation fails. A 32-bit
  // build cannot hold what a 64-bit size may say; cutting the size down
  // would read the start of the journal as if it were all of it.
  const SystemError too_large{
      ErrorKind::kOther, codes.too_large,
      "it is larger than the memory there is to read it in"};
  const std::uint64_t size = facts.value().size;
  std::string content;
  if (size > memory || size > content.max_size()) return too_large;
  // A hole reads as NUL bytes, which no journal holds: a sparse file is
  // refused without reading gigabytes of them first.
  if (facts.value().has_holes) {
    return SystemError{ErrorKind::kOther, codes.has_holes,
                       "it has holes, which read as NUL bytes"};
  }
  try {
    content.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return too_large;
  }
  std::size_t filled = 0;
  while (filled < content.size()) {
    Result<std::size_t> count =
        file.ReadNext(content.data() + filled, content.size() - filled);
    if (!count.ok()) return count.error();
    if (count.value() == 0) break;
    filled += count.value();
  }
  content.resize(filled);
  return content;
}

}  // namespace brackenwold::files
