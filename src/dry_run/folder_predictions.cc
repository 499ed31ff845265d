#include "dry_run/folder_predictions.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <span>

namespace brackenwold::dry_run {

namespace {

// Blocks of this size hold the records; a longer record has blocks of its
// own.
constexpr std::size_t kBlockBytes = 64 * 1024;

std::size_t HashOf(std::string_view key) {
  return std::hash<std::string_view>()(key);
}

// The slot of `hash` in a table of `slots` slots, which need not be a
// power of two: the hash's two halves folded into 32 bits and scaled.
std::size_t SlotOf(std::size_t hash, std::size_t slots) {
  const auto wide = static_cast<std::uint64_t>(hash);
  const auto folded = static_cast<std::uint32_t>(wide ^ (wide >> 32));
  return static_cast<std::size_t>((std::uint64_t{folded} * slots) >> 32);
}

// A record starts with its lengths, each in as many bytes as it needs,
// seven bits to a byte, the last byte of each without the top bit: most
// names are shorter than 128 bytes, and so is each length. The first, the
// tag, holds the origin's length, or, where the record holds the origin's
// place in a listing instead of its bytes, the listing's number, followed
// by the entry's index; then the lengths of what the new name keeps and
// changes; then, only where a key is not its name, those of the keys.
constexpr unsigned char kMoreBits = 0x80;

std::size_t LengthBytes(std::size_t length) {
  std::size_t bytes = 1;
  for (; length >= kMoreBits; length >>= 7) ++bytes;
  return bytes;
}

char* PutLength(char* out, std::size_t length) {
  for (; length >= kMoreBits; length >>= 7) {
    *out++ = static_cast<char>((length & (kMoreBits - 1)) | kMoreBits);
  }
  *out++ = static_cast<char>(length);
  return out;
}

// The flags in a tag's lowest bits.
constexpr std::size_t kListedOrigin = 1;
constexpr std::size_t kKeysStored = 2;
constexpr int kTagBits = 2;

const char* GetLength(const char* in, std::size_t& length) {
  length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    length |= std::size_t{byte & (kMoreBits - 1u)} << shift;
    if ((byte & kMoreBits) == 0) return in;
  }
}

}  // namespace

ListedNames::ListedNames(std::shared_ptr<const platform::Listing> listing)
    : listing_(std::move(listing)) {
  const std::size_t count = listing_->size();
  // Indexes plus one are held in 32 bits; a listing too large for that is
  // searched in none.
  if (count >= UINT32_MAX) return;
  // At most four slots in five are used, so that a search ends soon.
  slots_.assign(count / 4 * 5 + 5, 0);
  for (std::size_t index = 0; index < count; ++index) {
    std::size_t slot =
        SlotOf(HashOf(listing_->entry(index).name), slots_.size());
    while (slots_[slot] != 0) slot = slot + 1 == slots_.size() ? 0 : slot + 1;
    slots_[slot] = static_cast<std::uint32_t>(index + 1);
  }
}

template <typename Visit>
bool ListedNames::AnyNamed(std::string_view name, Visit visit) const {
  if (slots_.empty()) return false;
  for (std::size_t slot = SlotOf(HashOf(name), slots_.size());
       slots_[slot] != 0; slot = slot + 1 == slots_.size() ? 0 : slot + 1) {
    const std::size_t index = slots_[slot] - 1;
    if (listing_->entry(index).name == name && visit(index)) return true;
  }
  return false;
}

bool ListedNames::Holds(std::string_view name) const {
  return AnyNamed(name, [](std::size_t) { return true; });
}

bool ListedNames::AnyMarked(std::string_view name,
                            const std::vector<bool>& marks) const {
  return AnyNamed(name, [&](std::size_t index) { return marks[index]; });
}

bool FolderPredictions::Record::NameIs(std::string_view name) const {
  return name.size() == NameLength() &&
         name.substr(0, kept_start) == origin.substr(0, kept_start) &&
         name.substr(kept_start, middle.size()) == middle &&
         name.substr(name.size() - kept_end) ==
             origin.substr(origin.size() - kept_end);
}

void FolderPredictions::Record::AppendName(std::string& out) const {
  out.append(origin.substr(0, kept_start));
  out.append(middle);
  out.append(origin.substr(origin.size() - kept_end));
}

FolderPredictions::Record FolderPredictions::RecordAt(
    std::uint32_t position) const {
  const char* at = blocks_[position / kBlockBytes] + position % kBlockBytes;
  std::size_t middle_length, freed_key_length = 0, taken_key_length = 0;
  Record record;
  std::size_t tag;
  at = GetLength(at, tag);
  if ((tag & kListedOrigin) != 0) {
    ListedPlace& listed = record.listed.emplace();
    listed.listing = tag >> kTagBits;
    at = GetLength(at, listed.index);
    record.origin = listings_[listed.listing].listing->entry(listed.index).name;
  }
  at = GetLength(at, record.kept_start);
  at = GetLength(at, middle_length);
  at = GetLength(at, record.kept_end);
  if ((tag & kKeysStored) != 0) {
    at = GetLength(at, freed_key_length);
    at = GetLength(at, taken_key_length);
  }
  if (!record.listed) {
    record.origin = {at, tag >> kTagBits};
    at += record.origin.size();
  }
  record.middle = {at, middle_length};
  at += middle_length;
  record.freed_key = {at, freed_key_length};
  at += freed_key_length;
  record.taken_key = {at, taken_key_length};
  return record;
}

std::uint32_t FolderPredictions::Store(std::string_view origin,
                                       const std::optional<ListedPlace>& listed,
                                       std::string_view name,
                                       std::string_view freed_key,
                                       std::string_view taken_key) {
  // The new name keeps what it shares with the origin at either end.
  const std::size_t shorter = std::min(origin.size(), name.size());
  std::size_t kept_start = 0;
  while (kept_start < shorter && origin[kept_start] == name[kept_start]) {
    ++kept_start;
  }
  std::size_t kept_end = 0;
  while (kept_end < shorter - kept_start &&
         origin[origin.size() - 1 - kept_end] ==
             name[name.size() - 1 - kept_end]) {
    ++kept_end;
  }
  const std::string_view middle =
      name.substr(kept_start, name.size() - kept_start - kept_end);
  const bool keys_stored = !freed_key.empty() || !taken_key.empty();
  std::size_t all_lengths[7];
  std::size_t count = 0;
  const std::size_t flags =
      (listed ? kListedOrigin : 0) | (keys_stored ? kKeysStored : 0);
  all_lengths[count++] =
      ((listed ? listed->listing : origin.size()) << kTagBits) | flags;
  if (listed) all_lengths[count++] = listed->index;
  for (const std::size_t length : {kept_start, middle.size(), kept_end}) {
    all_lengths[count++] = length;
  }
  if (keys_stored) {
    all_lengths[count++] = freed_key.size();
    all_lengths[count++] = taken_key.size();
  }
  const std::span<const std::size_t> lengths(all_lengths, count);
  const std::string_view origin_part = listed ? std::string_view() : origin;
  std::size_t bytes =
      origin_part.size() + middle.size() + freed_key.size() + taken_key.size();
  for (const std::size_t length : lengths) bytes += LengthBytes(length);
  if (bytes > free_bytes_) {
    const std::size_t spanned = (bytes + kBlockBytes - 1) / kBlockBytes;
    // A table slot holds a position plus one, and never kRemoved.
    if ((blocks_.size() + spanned) * kBlockBytes > UINT32_MAX - 1) {
      throw std::bad_alloc();
    }
    char* const start =
        allocations_
            .emplace_back(
                std::make_unique_for_overwrite<char[]>(spanned * kBlockBytes))
            .get();
    next_position_ = blocks_.size() * kBlockBytes;
    for (std::size_t block = 0; block < spanned; ++block) {
      blocks_.push_back(start + block * kBlockBytes);
    }
    free_bytes_ = spanned * kBlockBytes;
  }
  const auto position = static_cast<std::uint32_t>(next_position_);
  char* out = blocks_[position / kBlockBytes] + position % kBlockBytes;
  for (const std::size_t length : lengths) out = PutLength(out, length);
  for (const std::string_view part :
       {origin_part, middle, freed_key, taken_key}) {
    if (!part.empty()) std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  next_position_ += bytes;
  free_bytes_ -= bytes;
  return position;
}

void FolderPredictions::Add(std::string_view origin, std::string_view freed_key,
                            std::string_view name, std::string_view taken_key) {
  ++most_keys_;
  const std::uint32_t position =
      Store(origin, std::nullopt, name,
            freed_key == origin ? std::string_view() : freed_key,
            taken_key == name ? std::string_view() : taken_key);
  freed_.Insert(*this, position, HashOf(freed_key));
  taken_.Insert(*this, position, HashOf(taken_key));
}

void FolderPredictions::AddListed(
    std::shared_ptr<const platform::Listing> listing,
    std::shared_ptr<const ListedNames> names, std::size_t index,
    std::string_view freed_key, std::string_view name,
    std::string_view taken_key) {
  if (listings_.empty() || listings_.back().listing != listing) {
    // Each of its entries is moved away at most once.
    most_keys_ += listing->size();
    // Names found in another listing would mark the wrong entries.
    if (names && &names->listing() != listing.get()) names.reset();
    std::vector<bool> freed(names ? listing->size() : 0, false);
    listings_.push_back(
        {std::move(listing), std::move(names), std::move(freed)});
  }
  KeptListing& kept = listings_.back();
  const ListedPlace listed{listings_.size() - 1, index};
  const std::string_view origin = kept.listing->entry(index).name;
  const std::uint32_t position =
      Store(origin, listed, name,
            freed_key == origin ? std::string_view() : freed_key,
            taken_key == name ? std::string_view() : taken_key);
  if (kept.names && freed_key == origin) {
    kept.freed[index] = true;
  } else {
    freed_.Insert(*this, position, HashOf(freed_key));
  }
  taken_.Insert(*this, position, HashOf(taken_key));
}

void FolderPredictions::MoveOn(std::string_view taken_key,
                               std::string_view name,
                               std::string_view new_taken_key) {
  const std::optional<std::uint32_t> moved = taken_.Find(*this, taken_key);
  if (!moved) return;
  // The real entry stays freed by the record it was freed by; the new
  // record only says where it went, and finds the origin where the old
  // one does: in a listing kept, or copied from a block, which storing
  // the new record does not move.
  const Record old_record = RecordAt(*moved);
  const std::uint32_t position =
      Store(old_record.origin, old_record.listed, name, std::string_view(),
            new_taken_key == name ? std::string_view() : new_taken_key);
  taken_.Remove(*moved, HashOf(taken_key));
  taken_.Insert(*this, position, HashOf(new_taken_key));
}

std::optional<FolderPredictions::Rename> FolderPredictions::FindTaken(
    std::string_view taken_key) const {
  const std::optional<std::uint32_t> position = taken_.Find(*this, taken_key);
  if (!position) return std::nullopt;
  const Record record = RecordAt(*position);
  Rename rename{std::string(), record.origin};
  record.AppendName(rename.name);
  return rename;
}

bool FolderPredictions::IsFreed(std::string_view freed_key) const {
  if (freed_.Find(*this, freed_key)) return true;
  // An entry freed under its own name is found by it in its listing, in
  // whichever listing of the folder its rename came from.
  for (const KeptListing& kept : listings_) {
    if (kept.names && kept.names->AnyMarked(freed_key, kept.freed)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> FolderPredictions::TakenNames() const {
  std::vector<std::string> names;
  taken_.ForEach([&](std::uint32_t position) {
    RecordAt(position).AppendName(names.emplace_back());
  });
  return names;
}

bool FolderPredictions::Index::KeyIs(const Record& record,
                                     std::string_view key) const {
  if (kind_ == KeyKind::kFreed) {
    return key == (record.freed_key.empty() ? record.origin : record.freed_key);
  }
  return record.taken_key.empty() ? record.NameIs(key)
                                  : key == record.taken_key;
}

std::size_t FolderPredictions::Index::HashOf(const Record& record,
                                             std::string& room) const {
  if (kind_ == KeyKind::kFreed) {
    return dry_run::HashOf(record.freed_key.empty() ? record.origin
                                                    : record.freed_key);
  }
  if (!record.taken_key.empty()) return dry_run::HashOf(record.taken_key);
  room.clear();
  record.AppendName(room);
  return dry_run::HashOf(room);
}

std::size_t FolderPredictions::Index::FirstSlot(std::size_t hash) const {
  return SlotOf(hash, slots_.size());
}

std::size_t FolderPredictions::Index::NextSlot(std::size_t slot) const {
  return slot + 1 == slots_.size() ? 0 : slot + 1;
}

void FolderPredictions::Index::Insert(const FolderPredictions& owner,
                                      std::uint32_t position,
                                      std::size_t hash) {
  // At most four slots in five are used, so that a search ends soon.
  if ((used_ + 1) * 5 > slots_.size() * 4) Grow(owner);
  for (std::size_t slot = FirstSlot(hash);; slot = NextSlot(slot)) {
    if (slots_[slot] == 0) {
      slots_[slot] = position + 1;
      ++used_;
      return;
    }
  }
}

std::optional<std::uint32_t> FolderPredictions::Index::Find(
    const FolderPredictions& owner, std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  for (std::size_t slot = FirstSlot(dry_run::HashOf(key)); slots_[slot] != 0;
       slot = NextSlot(slot)) {
    if (slots_[slot] != kRemoved &&
        KeyIs(owner.RecordAt(slots_[slot] - 1), key)) {
      return slots_[slot] - 1;
    }
  }
  return std::nullopt;
}

void FolderPredictions::Index::Remove(std::uint32_t position,
                                      std::size_t hash) {
  for (std::size_t slot = FirstSlot(hash); slots_[slot] != 0;
       slot = NextSlot(slot)) {
    if (slots_[slot] == position + 1) {
      // Left marked, not emptied: searches for keys placed past it go on.
      slots_[slot] = kRemoved;
      return;
    }
  }
}

void FolderPredictions::Index::Grow(const FolderPredictions& owner) {
  std::vector<std::uint32_t> old = std::move(slots_);
  std::size_t live = 0;
  for (const std::uint32_t slot : old) live += slot != 0 && slot != kRemoved;
  // Room for twice the keys held, but not for more than the renames made
  // can ever give, so that a folder renamed whole ends in a table of about
  // its size; yet always a quarter more than held, so that the marks that
  // renames moving on leave fill it again only after as many more of them.
  const std::size_t keys = live + 1;
  const std::size_t room =
      std::max(std::min(2 * keys, owner.most_keys_), keys + keys / 4);
  std::vector<std::uint32_t> grown(std::max<std::size_t>(16, room / 4 * 5 + 5),
                                   0);
  slots_ = std::move(grown);
  used_ = 0;
  std::string room_for_name;
  for (const std::uint32_t slot : old) {
    if (slot != 0 && slot != kRemoved) {
      Insert(owner, slot - 1, HashOf(owner.RecordAt(slot - 1), room_for_name));
    }
  }
}

}  // namespace brackenwold::dry_run
