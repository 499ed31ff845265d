#include "dry_run/folder_predictions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace brackenwold::dry_run {

namespace {

// Blocks of this size hold the names; a longer set of names has a block of
// its own.
constexpr std::size_t kBlockBytes = 64 * 1024;

std::size_t HashOf(std::string_view key) {
  return std::hash<std::string_view>()(key);
}

}  // namespace

std::string_view FolderPredictions::OriginOf(const Record& record) {
  return {record.data, record.origin_length};
}

std::string_view FolderPredictions::NameOf(const Record& record) {
  return {record.data + record.origin_length, record.name_length};
}

std::string_view FolderPredictions::FreedKeyOf(const Record& record) {
  if (record.freed_key_length == 0) return OriginOf(record);
  return {record.data + record.origin_length + record.name_length,
          record.freed_key_length};
}

std::string_view FolderPredictions::TakenKeyOf(const Record& record) {
  if (record.taken_key_length == 0) return NameOf(record);
  return {record.data + record.origin_length + record.name_length +
              record.freed_key_length,
          record.taken_key_length};
}

const char* FolderPredictions::Store(
    std::initializer_list<std::string_view> parts) {
  std::size_t bytes = 0;
  for (const std::string_view part : parts) bytes += part.size();
  if (bytes > free_bytes_) {
    const std::size_t size = std::max(bytes, kBlockBytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_space_ = blocks_.back().get();
    free_bytes_ = size;
  }
  char* const start = free_space_;
  for (const std::string_view part : parts) {
    if (!part.empty()) std::memcpy(free_space_, part.data(), part.size());
    free_space_ += part.size();
  }
  free_bytes_ -= bytes;
  return start;
}

void FolderPredictions::Add(std::string_view origin, std::string_view freed_key,
                            std::string_view name, std::string_view taken_key) {
  const std::string_view stored_freed_key =
      freed_key == origin ? std::string_view() : freed_key;
  const std::string_view stored_taken_key =
      taken_key == name ? std::string_view() : taken_key;
  records_.push_back({Store({origin, name, stored_freed_key, stored_taken_key}),
                      static_cast<std::uint32_t>(origin.size()),
                      static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(stored_freed_key.size()),
                      static_cast<std::uint32_t>(stored_taken_key.size())});
  const auto number = static_cast<std::uint32_t>(records_.size() - 1);
  freed_.Insert(records_, number);
  taken_.Insert(records_, number);
}

void FolderPredictions::MoveOn(std::string_view taken_key,
                               std::string_view name,
                               std::string_view new_taken_key) {
  const std::optional<std::uint32_t> number = taken_.Find(records_, taken_key);
  if (!number) return;
  const Record& moved = records_[*number];
  const std::string_view stored_taken_key =
      new_taken_key == name ? std::string_view() : new_taken_key;
  // The real entry stays freed by the record it was freed by; the new
  // record only says where it went.
  Record record{
      Store({OriginOf(moved), name, std::string_view(), stored_taken_key}),
      moved.origin_length, static_cast<std::uint32_t>(name.size()), 0,
      static_cast<std::uint32_t>(stored_taken_key.size())};
  taken_.Remove(records_, *number);
  records_.push_back(record);
  taken_.Insert(records_, static_cast<std::uint32_t>(records_.size() - 1));
}

std::optional<FolderPredictions::Rename> FolderPredictions::FindTaken(
    std::string_view taken_key) const {
  const std::optional<std::uint32_t> number = taken_.Find(records_, taken_key);
  if (!number) return std::nullopt;
  const Record& record = records_[*number];
  return Rename{NameOf(record), OriginOf(record)};
}

bool FolderPredictions::IsFreed(std::string_view freed_key) const {
  return freed_.Find(records_, freed_key).has_value();
}

std::vector<std::string_view> FolderPredictions::TakenNames() const {
  std::vector<std::string_view> names;
  taken_.ForEach(
      [&](std::uint32_t number) { names.push_back(NameOf(records_[number])); });
  return names;
}

void FolderPredictions::Index::Insert(const std::deque<Record>& records,
                                      std::uint32_t number) {
  // At most half the slots are used, so that a search ends soon.
  if ((used_ + 1) * 2 > slots_.size()) Grow(records);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HashOf(key_of_(records[number])) & mask;;
       slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) {
      slots_[slot] = number + 1;
      ++used_;
      return;
    }
  }
}

std::optional<std::uint32_t> FolderPredictions::Index::Find(
    const std::deque<Record>& records, std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HashOf(key) & mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    if (slots_[slot] != kRemoved && key_of_(records[slots_[slot] - 1]) == key) {
      return slots_[slot] - 1;
    }
  }
  return std::nullopt;
}

void FolderPredictions::Index::Remove(const std::deque<Record>& records,
                                      std::uint32_t number) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HashOf(key_of_(records[number])) & mask;
       slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (slots_[slot] == number + 1) {
      // Left marked, not emptied: searches for keys placed past it go on.
      slots_[slot] = kRemoved;
      return;
    }
  }
}

void FolderPredictions::Index::Grow(const std::deque<Record>& records) {
  std::vector<std::uint32_t> old = std::move(slots_);
  std::size_t live = 0;
  for (const std::uint32_t slot : old) live += slot != 0 && slot != kRemoved;
  slots_.assign(std::max<std::size_t>(16, std::bit_ceil((live + 1) * 2)), 0);
  used_ = 0;
  for (const std::uint32_t slot : old) {
    if (slot != 0 && slot != kRemoved) Insert(records, slot - 1);
  }
}

}  // namespace brackenwold::dry_run
