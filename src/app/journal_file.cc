/*
 * Writes the journal of a run's renames as lines of text and reads it back, refusing lines that do
 * not fit the form. The writer gathers records in one buffer: the header, then for each rename its
 * plan, any aside names and its outcome, and last the run's end. The reader checks the header and
 * passes each later line to a record reader, which fills one shared reading and holds the record
 * against what is already in it. Names are escaped, so that separators never occur inside them.
 * Fields are known by their place alone, so both sides must change together.
 */
#include "app/journal_file.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "app/version.h"

namespace brackenwold::app {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A space parts fields, '/' parts folders and '%' opens an escape, so none of them may stand in a
// name as it is. Control characters, the line end among them, and bytes above '~' are escaped too,
// which keeps a record on one line of ASCII.
bool StandsForItself(unsigned char byte) {
  return byte >= '!' && byte <= '~' && byte != '%' && byte != '/';
}

// Lower-case digits are refused, as AppendEncoded writes upper-case ones: a slash is %2F and not
// %2f.
std::optional<int> HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}

// The whole text must be digits: a sign, a stray character, an empty text or a number past 64 bits
// gives nothing. Leading zeros are taken, which the padded decimals of times need: 000000005 reads
// as 5.
std::optional<std::uint64_t> ReadNumber(std::string_view text) {
  std::uint64_t number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return number;
}

// Gives at least one field and keeps empty ones, so a doubled space changes the count of fields.
// The fields are views into the text of `line` and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The records of renames are written for every file renamed: their fields
// are appended to the record in place, without a string of their own.

// `number` in decimal, at least `width` digits.
template <typename Integer>
void AppendNumber(std::string& record, Integer number, std::size_t width = 1) {
  // A 64-bit integer takes 20 characters at most, its sign included, so the conversion cannot run
  // out of room.
  char digits[24];
  const char* end = std::to_chars(digits, std::end(digits), number).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) record.append(width - length, '0');
  record.append(digits, length);
}

// "a b/c" becomes a%20b%2Fc; DecodeName is the reverse.
void AppendEncoded(std::string& record, std::string_view name) {
  // Most names are all bytes that stand for themselves: each stretch of
  // them is appended at once.
  for (std::size_t at = 0; at < name.size();) {
    std::size_t end = at;
    while (end < name.size() &&
           StandsForItself(static_cast<unsigned char>(name[end]))) {
      ++end;
    }
    record.append(name.substr(at, end - at));
    if (end == name.size()) return;
    // A plain char above 0x7F may be negative, and its shifted value would then index outside the
    // digits.
    const auto byte = static_cast<unsigned char>(name[end]);
    const char escaped[] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    record.append(escaped, sizeof(escaped));
    at = end + 1;
  }
}

// Written as device:index:index_high, the order in which ReadIdentity takes the parts.
void AppendIdentity(std::string& record,
                    const std::optional<platform::FileIdentity>& identity) {
  if (!identity) {
    record += '-';
    return;
  }
  AppendNumber(record, identity->device);
  record += ':';
  AppendNumber(record, identity->index);
  record += ':';
  AppendNumber(record, identity->index_high);
}

// Seconds, a dot and nine digits of nanoseconds.
void AppendTime(std::string& record, const platform::FileTime& time) {
  AppendNumber(record, time.seconds);
  record += '.';
  // Unpadded, 5 nanoseconds after second 12 would be written 12.5 and look like half a second;
  // padded, they are 12.000000005.
  AppendNumber(record, time.nanoseconds, 9);
}

void AppendBorn(std::string& record,
                const std::optional<platform::FileTime>& born) {
  if (born) {
    AppendTime(record, *born);
  } else {
    record += '-';
  }
}

// Takes the form AppendTime writes and no shorter one. The seconds are signed and so are read
// here, not by ReadNumber, which takes no minus sign.
std::optional<platform::FileTime> ReadTime(std::string_view field) {
  const std::size_t dot = field.find('.');
  if (dot == std::string_view::npos || field.size() - dot - 1 != 9) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + dot, seconds);
  const std::optional<std::uint64_t> nanoseconds =
      ReadNumber(field.substr(dot + 1));
  if (dot == 0 || error != std::errc() || end != field.data() + dot ||
      !nanoseconds || *nanoseconds >= 1'000'000'000) {
    return std::nullopt;
  }
  return platform::FileTime{seconds, static_cast<std::uint32_t>(*nanoseconds)};
}

// The birth time field's value; nothing inside where it reads "-", and
// nothing at all where it is not one.
std::optional<std::optional<platform::FileTime>> ReadBorn(
    std::string_view field) {
  // An outer value with an empty inner one: the field was read and says there is no time. The
  // std::nullopt below says instead that the field is malformed.
  if (field == "-") return std::optional<platform::FileTime>();
  const std::optional<platform::FileTime> time = ReadTime(field);
  if (!time) return std::nullopt;
  return std::optional<std::optional<platform::FileTime>>(time);
}

// The size and change time fields' value, as ReadBorn reads its field.
std::optional<std::optional<platform::FileChange>> ReadChange(
    std::string_view size_field, std::string_view changed_field) {
  // Both fields are "-" or neither is: where only one is, ReadNumber or ReadTime fails on it and
  // the pair is refused.
  if (size_field == "-" && changed_field == "-") {
    return std::optional<platform::FileChange>();
  }
  const std::optional<std::uint64_t> size = ReadNumber(size_field);
  const std::optional<platform::FileTime> changed = ReadTime(changed_field);
  if (!size || !changed) return std::nullopt;
  return std::optional<platform::FileChange>(
      platform::FileChange{*size, *changed});
}

// Fills three fields whatever is known, so that a done record has five in each case and Read can
// go by the count.
void AppendRenamed(std::string& record,
                   const std::optional<platform::EntryStamp>& renamed) {
  if (!renamed) {
    record += "- - -";
    return;
  }
  AppendIdentity(record, renamed->identity);
  const std::optional<platform::FileChange>& change = renamed->change;
  if (!change) {
    record += " - -";
    return;
  }
  record += ' ';
  AppendNumber(record, change->size);
  record += ' ';
  AppendTime(record, change->changed);
}

// The identity field's value; nothing inside where it reads "-", and
// nothing at all where it is not one.
std::optional<std::optional<platform::FileIdentity>> ReadIdentity(
    std::string_view field) {
  if (field == "-") return std::optional<platform::FileIdentity>();
  const std::vector<std::string_view> parts = Fields(field, ':');
  if (parts.size() != 3) return std::nullopt;
  const std::optional<std::uint64_t> device = ReadNumber(parts[0]);
  const std::optional<std::uint64_t> index = ReadNumber(parts[1]);
  const std::optional<std::uint64_t> high = ReadNumber(parts[2]);
  if (!device || !index || !high) return std::nullopt;
  return std::optional<platform::FileIdentity>(
      platform::FileIdentity{*device, *index, *high});
}

// The fields of what a file was just after its rename: an identity with
// its size and change time, an identity alone, or nothing, with "-" in
// every field.
std::optional<std::optional<platform::EntryStamp>> ReadRenamed(
    std::string_view identity_field, std::string_view size_field,
    std::string_view changed_field) {
  const auto identity = ReadIdentity(identity_field);
  const auto change = ReadChange(size_field, changed_field);
  // A size and change time need an identity beside them; without one the fields are refused.
  if (!identity || !change || (!*identity && *change)) return std::nullopt;
  if (!*identity) return std::optional<platform::EntryStamp>();
  // The record has no field for the stamp's middle member, which stays empty.
  return std::optional<platform::EntryStamp>(
      platform::EntryStamp{**identity, std::nullopt, *change});
}

// A path of a record whose root was a file: encoded, never empty, and
// without a NUL byte, which no path holds.
std::optional<std::string> ReadPath(std::string_view field) {
  std::optional<std::string> path = DecodeName(field);
  if (!path || path->empty() || path->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return path;
}

// A name of a record: a path, and one entry of its folder, as a listing
// gives it. "..", "." or a name holding "/" would lead the undo out of
// the folder the record names, and no listing holds them.
std::optional<std::string> ReadName(std::string_view field) {
  std::optional<std::string> name = ReadPath(field);
  if (!name || *name == "." || *name == ".." ||
      name->find('/') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

std::optional<std::vector<std::string>> ReadFolders(std::string_view field) {
  // Planned writes an empty list of folders this way. Split like the others it would give one
  // empty name, which ReadName refuses, as it does for "/a//b" and "/a/"; "/a/b" gives a and b.
  if (field == "/") return std::vector<std::string>();
  if (!field.starts_with('/')) return std::nullopt;
  std::vector<std::string> folders;
  for (std::string_view part : Fields(field.substr(1), '/')) {
    std::optional<std::string> folder = ReadName(part);
    if (!folder) return std::nullopt;
    folders.push_back(std::move(*folder));
  }
  return folders;
}

// End writes these words and ReadEnd looks them up: a journal written with a word that is changed
// here later would be refused.
constexpr std::pair<RunEnd::How, std::string_view> kHowNames[] = {
    {RunEnd::How::kCompleted, "completed"},
    {RunEnd::How::kFailure, "failure"},
    {RunEnd::How::kInterrupted, "interrupted"},
};

// How many fields name the cause after HOW.
std::size_t CauseFields(RunEnd::How how) {
  // End and ReadEnd both ask here, so that the fields written and the fields expected agree: kind
  // and message for a failure, the kind alone for an interruption.
  switch (how) {
    case RunEnd::How::kCompleted:
      return 0;
    case RunEnd::How::kFailure:
      return 2;
    case RunEnd::How::kInterrupted:
      return 1;
  }
  return 0;
}

// Seconds with three decimals.
std::string SecondsField(std::chrono::milliseconds duration) {
  // 12045 milliseconds give "12.045", the remainder 45 padded to three digits. The duration must
  // not be negative: the cast would make a huge number of it.
  const auto milliseconds = static_cast<std::uint64_t>(duration.count());
  std::string thousandths = std::to_string(milliseconds % 1000);
  thousandths.insert(0, 3 - thousandths.size(), '0');
  return std::to_string(milliseconds / 1000) + "." + thousandths;
}

std::optional<std::chrono::milliseconds> ReadSeconds(std::string_view field) {
  const std::size_t dot = field.find('.');
  // Exactly three digits, or "12.45" would read as 12 seconds and 45 thousandths.
  if (dot == std::string_view::npos || field.size() - dot - 1 != 3) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> seconds = ReadNumber(field.substr(0, dot));
  const std::optional<std::uint64_t> thousandths =
      ReadNumber(field.substr(dot + 1));
  if (!seconds || !thousandths) return std::nullopt;
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(*seconds * 1000 + *thousandths));
}

// The end record's fields after "end": what is known of the run's end.
std::optional<RunEnd> ReadEnd(const std::vector<std::string_view>& fields) {
  RunEnd end;
  // Read passes on only records of two fields or more, so fields[1] is there.
  const auto how = std::find_if(
      std::begin(kHowNames), std::end(kHowNames),
      [&](const auto& named) { return named.second == fields[1]; });
  if (how == std::end(kHowNames)) return std::nullopt;
  end.how = how->first;
  const std::size_t cause = CauseFields(end.how);
  // HOW settles the count: 8 fields for completed, 9 for interrupted, 10 for failure. This must be
  // checked before a later field is indexed.
  if (fields.size() != 2 + cause + 6) return std::nullopt;
  // A cause that this HOW does not have counts as an empty string, since nothing at all would have
  // the record refused below.
  std::optional<std::string> kind =
      cause >= 1 ? DecodeName(fields[2]) : std::string();
  std::optional<std::string> message =
      cause >= 2 ? DecodeName(fields[3]) : std::string();
  // Six fields follow the cause: after a failure the status is fields[4] and the duration
  // fields[9].
  const std::size_t counts = 2 + cause;
  const std::optional<std::uint64_t> status = ReadNumber(fields[counts]);
  const std::optional<std::uint64_t> folders = ReadNumber(fields[counts + 1]);
  const std::optional<std::uint64_t> files = ReadNumber(fields[counts + 2]);
  const std::optional<std::uint64_t> renamed = ReadNumber(fields[counts + 3]);
  const std::optional<std::uint64_t> problems = ReadNumber(fields[counts + 4]);
  const std::optional<std::chrono::milliseconds> duration =
      ReadSeconds(fields[counts + 5]);
  // The status is kept in 32 bits, so a larger number is refused here rather than cut by the cast
  // below.
  if (!kind || !message || !status || *status > UINT32_MAX || !folders ||
      !files || !renamed || !problems || !duration) {
    return std::nullopt;
  }
  end.kind = std::move(*kind);
  end.message = std::move(*message);
  end.status = static_cast<std::uint32_t>(*status);
  end.counts = {*folders, *files, *renamed, *problems};
  end.duration = *duration;
  return end;
}

// Reads the records after the header into `reading`, or says why the
// journal is refused.
class RecordReader {
 public:
  // `first_version`: the journal is of the form version 1 wrote.
  RecordReader(JournalFileReading& reading, bool first_version)
      : reading_(reading), first_version_(first_version) {}

  // Why the record `line` cannot be one a run wrote, or empty.
  std::string Read(std::string_view line) {
    if (reading_.end) return "it follows the record of the run's end";
    const std::vector<std::string_view> fields = Fields(line, ' ');
    // Only a lower bound, because the exact count depends on HOW; ReadEnd checks it.
    if (fields[0] == "end" && !first_version_ && fields.size() >= 2) {
      return End(fields);
    }
    // The form of version 1 has no birth time in a rename, hence one field fewer, and no stamp in
    // a done record, hence three fewer.
    if (fields[0] == "rename" && fields.size() == (first_version_ ? 6 : 7)) {
      return Rename(fields);
    }
    if (fields[0] == "done" && fields.size() == (first_version_ ? 2 : 5)) {
      return Done(fields);
    }
    if (fields[0] == "aside" && fields.size() == 3 && !first_version_) {
      return Aside(fields[1], fields[2]);
    }
    if (fields[0] == "failed" && fields.size() == 3) {
      std::optional<std::string> reason = DecodeName(fields[2]);
      if (!reason) return "its reason is not encoded as the program does";
      return Outcome(fields[1], RecordedRename::Outcome::kFailed,
                     std::move(*reason));
    }
    // A known word with the wrong number of fields ends up here too, as does an empty line.
    return "it is no record the program writes";
  }

 private:
  std::string End(const std::vector<std::string_view>& fields) {
    std::optional<RunEnd> end = ReadEnd(fields);
    if (!end) return "it is no end of a run as the program records one";
    reading_.end = std::move(end);
    return "";
  }

  std::string Rename(const std::vector<std::string_view>& fields) {
    std::vector<RecordedRename>& renames = reading_.renames;
    // Only the last rename may lack an outcome, where the run broke off during it or before its
    // done record went out.
    if (!renames.empty() &&
        renames.back().outcome == RecordedRename::Outcome::kUnknown) {
      return "the rename before it has no outcome, yet the run went on";
    }
    RecordedRename rename;
    const std::optional<std::uint64_t> number = ReadNumber(fields[1]);
    // Numbers run from 1 without gaps. One that could not be read is refused here as well, since
    // an empty optional equals no number.
    if (number != renames.size() + 1) {
      return "its number does not follow the one before";
    }
    rename.number = *number;
    rename.in_working_directory = fields[2] == ".";
    std::optional<std::vector<std::string>> folders =
        rename.in_working_directory ? std::vector<std::string>()
                                    : ReadFolders(fields[2]);
    // With "." the names are paths and may hold "/"; below listed folders each must be a single
    // entry of its folder.
    const auto read_name = rename.in_working_directory ? ReadPath : ReadName;
    std::optional<std::string> old_name = read_name(fields[3]);
    std::optional<std::string> new_name = read_name(fields[4]);
    const auto identity = ReadIdentity(fields[5]);
    // For version 1 the outer value is there and the inner one empty, so that the absent birth
    // time is not taken for a malformed one. fields[6] is touched only where the record has it.
    const auto born = first_version_ ? std::optional<platform::FileTime>()
                                     : ReadBorn(fields[6]);
    if (!folders || !old_name || !new_name || !identity || !born) {
      return "a folder, a name or the identity in it is not written as the "
             "program writes them";
    }
    rename.folders = std::move(*folders);
    rename.old_name = std::move(*old_name);
    rename.new_name = std::move(*new_name);
    rename.identity = *identity;
    rename.born = *born;
    // Added only once every field has been read; the records that follow look for their rename at
    // the end of this list.
    renames.push_back(std::move(rename));
    return "";
  }

  std::string Done(const std::vector<std::string_view>& fields) {
    const auto renamed = first_version_
                             ? std::optional<platform::EntryStamp>()
                             : ReadRenamed(fields[2], fields[3], fields[4]);
    if (!renamed) {
      return "the identity, the size or the change time in it is not "
             "written as the program writes them";
    }
    std::string refusal =
        Outcome(fields[1], RecordedRename::Outcome::kDone, "");
    // Outcome must come first: where it refuses, the list may be empty or its last rename may be
    // another one.
    if (refusal.empty()) reading_.renames.back().renamed = *renamed;
    return refusal;
  }

  // A rename may have several aside names, kept in the order of their records, and takes them only
  // until its outcome is read.
  std::string Aside(std::string_view number_field,
                    std::string_view name_field) {
    std::optional<std::string> name = ReadName(name_field);
    if (!name) return "its name is not one of a folder's entries";
    std::vector<RecordedRename>& renames = reading_.renames;
    if (renames.empty() || ReadNumber(number_field) != renames.back().number ||
        renames.back().outcome != RecordedRename::Outcome::kUnknown) {
      return "it names no rename recorded before it and still under way";
    }
    renames.back().aside_names.push_back(std::move(*name));
    return "";
  }

  // Settles the last rename once: after that its outcome is no longer kUnknown, so a second done
  // or failed record for it is refused.
  std::string Outcome(std::string_view number_field,
                      RecordedRename::Outcome outcome, std::string failure) {
    std::vector<RecordedRename>& renames = reading_.renames;
    if (renames.empty() || ReadNumber(number_field) != renames.back().number ||
        renames.back().outcome != RecordedRename::Outcome::kUnknown) {
      return "it is the outcome of no rename recorded right before it";
    }
    renames.back().outcome = outcome;
    renames.back().failure = std::move(failure);
    return "";
  }

  // Belongs to the caller and must outlive the reader. The renames and the end in it are the state
  // each record is checked against.
  JournalFileReading& reading_;
  const bool first_version_;
};

// The value of the header line `line` named `key`, decoded.
std::optional<std::string> HeaderValue(std::string_view line,
                                       std::string_view key) {
  // The space tells a key from a longer word that starts alike. Taking it cannot throw, as the
  // line is at least as long as the key.
  if (!line.starts_with(key) || line.substr(key.size(), 1) != " ") {
    return std::nullopt;
  }
  return DecodeName(line.substr(key.size() + 1));
}

}  // namespace

std::string EncodeName(std::string_view name) {
  std::string encoded;
  encoded.reserve(name.size());
  AppendEncoded(encoded, name);
  return encoded;
}

std::optional<std::string> DecodeName(std::string_view encoded) {
  std::string name;
  name.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(encoded[i]);
    if (StandsForItself(byte)) {
      name += encoded[i];
      continue;
    }
    // Two digits must follow, so a last "%2" is refused. In "a%20b" the escape gives 2 * 16 + 0 =
    // 32, a space, and reading goes on at the b.
    if (byte != '%' || i + 2 >= encoded.size()) return std::nullopt;
    const std::optional<int> high = HexValue(encoded[i + 1]);
    const std::optional<int> low = HexValue(encoded[i + 2]);
    if (!high || !low) return std::nullopt;
    const auto decoded = static_cast<unsigned char>(*high * 16 + *low);
    // A byte that stands for itself is never escaped, so that each name has
    // one spelling.
    if (StandsForItself(decoded)) return std::nullopt;
    name += static_cast<char>(decoded);
    i += 2;
  }
  return name;
}

platform::Status JournalWriter::Begin(const JournalRoot& root,
                                      const JournalSetting& setting) {
  const std::optional<std::string>& folder = setting.working_folder;
  // The keys stand in the order of kHeader in ReadJournalFile, which expects each on its own line.
  // The header must be written before the first rename.
  unwritten_ += std::string(kJournalFormatLine) + "\n" + "program " +
                EncodeName(kVersion) + "\n" + "root " + EncodeName(root.given) +
                "\n" + "printed " + EncodeName(root.printed) + "\n" +
                "opened " + EncodeName(root.opened) + "\n" + "cwd " +
                (folder ? EncodeName(*folder) : "-") + "\n" + "collation " +
                EncodeName(setting.collation) + "\n";
  return WriteOut();
}

// Flushes the plan before it returns, so that a run cut short during the rename leaves a record
// without an outcome rather than no trace. A done record still held from the rename before goes
// out ahead of it in the same write.
platform::Status JournalWriter::Planned(const walk::PlannedRename& rename) {
  std::string& record = unwritten_;
  record += "rename ";
  // Counted up before it is written: Aside and Finished then name this rename by the number as it
  // stands.
  AppendNumber(record, ++renames_);
  record += ' ';
  // The folder field is "." for the working directory, "/" for an empty list and otherwise of the
  // form "/a/b", as ReadFolders takes it.
  if (rename.in_working_directory) {
    record += '.';
  } else if (rename.folders.empty()) {
    record += '/';
  }
  for (std::string_view name : rename.folders) {
    record += '/';
    AppendEncoded(record, name);
  }
  record += ' ';
  AppendEncoded(record, rename.old_name);
  record += ' ';
  AppendEncoded(record, rename.new_name);
  record += ' ';
  AppendIdentity(record, rename.identity);
  record += ' ';
  AppendBorn(record, rename.born);
  record += '\n';
  return WriteOut();
}

// Belongs between Planned and Finished, since the reader takes the record only while the rename
// has no outcome. It goes out at once.
platform::Status JournalWriter::Aside(std::string_view name) {
  unwritten_ +=
      "aside " + std::to_string(renames_) + " " + EncodeName(name) + "\n";
  return WriteOut();
}

// A failure is written at once, a success only held. A run killed right after a success may
// therefore leave its last rename without an outcome although it was made, so whoever reads
// kUnknown must reckon with both.
platform::Status JournalWriter::Finished(
    const platform::Status& outcome,
    const std::optional<platform::EntryStamp>& renamed) {
  std::string& record = unwritten_;
  if (!outcome.ok()) {
    record += "failed " + std::to_string(renames_) + " " +
              EncodeName(outcome.error().reason) + "\n";
    return WriteOut();
  }
  // The rename is made: its record waits to go out in the same write as
  // the next one.
  record += "done ";
  AppendNumber(record, renames_);
  record += ' ';
  AppendRenamed(record, renamed);
  record += '\n';
  // Says only that the record is held; whether it could be written shows in a later call.
  return platform::Status();
}

// Goes out together with a done record still held, which stands before it as the reader demands.
// Status 0, 3 folders, 40 files, 2 renamed, no problems and 1500 milliseconds give "end completed
// 0 3 40 2 0 1.500".
platform::Status JournalWriter::End(const RunEnd& end) {
  std::string record = "end";
  for (const auto& [how, name] : kHowNames) {
    if (how == end.how) record += " " + std::string(name);
  }
  const std::size_t cause = CauseFields(end.how);
  // An empty kind or message still leaves its field, empty between two spaces, so the count
  // ReadEnd checks holds.
  if (cause >= 1) record += " " + EncodeName(end.kind);
  if (cause >= 2) record += " " + EncodeName(end.message);
  const walk::WalkCounts& counts = end.counts;
  unwritten_ +=
      record + " " + std::to_string(end.status) + " " +
      std::to_string(counts.folders) + " " + std::to_string(counts.files) +
      " " + std::to_string(counts.renamed) + " " +
      std::to_string(counts.problems) + " " + SecondsField(end.duration) + "\n";
  return WriteOut();
}

// Sends out a done record that Finished kept back, where no further record would carry it along.
// With nothing held there is neither a write nor a flush.
platform::Status JournalWriter::WriteHeld() {
  if (unwritten_.empty()) return platform::Status();
  return WriteOut();
}

platform::Status JournalWriter::WriteOut() {
  platform::Status written = file_.Write(unwritten_);
  // What failed to go out is dropped with the failure, as the stream drops
  // it: the walk stops on it.
  unwritten_.clear();
  // Returned before the flush, so that the caller sees the error of the write itself.
  if (!written.ok()) return written;
  return file_.Flush();
}

// The name follows UTC, as system_clock counts, and not local time. Attempt 1 adds no number;
// attempt 2 adds "-2" before ".journal", which gives another name within the same second.
std::string DatedJournalName(std::chrono::system_clock::time_point at,
                             unsigned attempt) {
  using namespace std::chrono;
  // Rounded down even for times before the epoch, so that the time of day taken from the rest is
  // never negative.
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(floor<seconds>(at - day));
  const auto digits = [](long long number, std::size_t width) {
    std::string text = std::to_string(number);
    // 7 at width 2 gives "07". The minimum keeps the subtraction from wrapping where the number is
    // longer than the width.
    text.insert(0, width - std::min(width, text.size()), '0');
    return text;
  };
  std::string name = "brackenwold-" + digits(static_cast<int>(date.year()), 4) +
                     digits(static_cast<unsigned>(date.month()), 2) +
                     digits(static_cast<unsigned>(date.day()), 2) + "-" +
                     digits(time.hours().count(), 2) +
                     digits(time.minutes().count(), 2) +
                     digits(time.seconds().count(), 2);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".journal";
}

// The line end is part of the test: a first line that only begins alike, or is cut off, does not
// count.
bool IsJournalFile(std::string_view text) {
  return text.starts_with(std::string(kJournalFormatLine) + "\n") ||
         text.starts_with(std::string(kFirstJournalFormatLine) + "\n");
}

JournalFileReading ReadJournalFile(std::string_view text) {
  JournalFileReading reading;
  std::vector<std::string_view> lines = Fields(text, '\n');
  // What follows the last line end is a record the run did not finish.
  reading.cut_off = !lines.back().empty();
  // Finished text ends in a line end and leaves an empty field here, unfinished text a partial
  // record; neither is a line to read. Even an empty text gives one field to remove.
  lines.pop_back();
  constexpr std::string_view kHeader[] = {"program", "root", "printed",
                                          "opened",  "cwd",  "collation"};
  // Version 1 ends its header with the roots.
  constexpr std::size_t kFirstVersionHeader = 4;
  // Sized for the longer header; for version 1 the last two stay empty and are not looked at.
  std::optional<std::string> values[std::size(kHeader)];
  if (lines.empty() ||
      (lines[0] != kJournalFormatLine && lines[0] != kFirstJournalFormatLine)) {
    reading.refusal = "it does not start as a journal of the program's own";
    return reading;
  }
  reading.first_version = lines[0] == kFirstJournalFormatLine;
  const std::size_t header =
      reading.first_version ? kFirstVersionHeader : std::size(kHeader);
  for (std::size_t i = 0; i < header; ++i) {
    // A header cut short lacks this line: the value stays empty and the journal is refused as for
    // a wrong key.
    if (i + 1 < lines.size()) values[i] = HeaderValue(lines[i + 1], kHeader[i]);
    if (!values[i]) {
      reading.refusal = "its header is not the one the program writes";
      return reading;
    }
  }
  // One more for the format line: records start at lines[5] in version 1 and at lines[7]
  // otherwise.
  const std::size_t header_lines = header + 1;
  // The indexes follow kHeader. values[0], the program's version, only had to be readable and is
  // not kept.
  reading.root = {std::move(*values[1]), std::move(*values[2]),
                  std::move(*values[3])};
  if (!reading.first_version) {
    // An absolute path is never "-", which stands for none.
    if (*values[4] != "-")
      reading.setting.working_folder = std::move(values[4]);
    reading.setting.collation = std::move(*values[5]);
  }
  RecordReader records(reading, reading.first_version);
  for (std::size_t i = header_lines; i < lines.size(); ++i) {
    if (std::string refusal = records.Read(lines[i]); !refusal.empty()) {
      reading.refusal = "line " + std::to_string(i + 1) + ": " + refusal;
      // One bad record spoils the whole journal: the renames read before it go too, so that no
      // caller acts on a part of them. The root and the setting stay filled in.
      reading.renames.clear();
      reading.end.reset();
      return reading;
    }
  }
  return reading;
}

}  // namespace brackenwold::app
