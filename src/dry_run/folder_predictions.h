#ifndef BRACKENWOLD_DRY_RUN_FOLDER_PREDICTIONS_H_
#define BRACKENWOLD_DRY_RUN_FOLDER_PREDICTIONS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace brackenwold::dry_run {

// The entries of a real listing found by their names' bytes: a table of
// entry indexes by the names' hashes, about a quarter larger than the
// listing, which it keeps.
class ListedNames {
 public:
  explicit ListedNames(std::shared_ptr<const platform::Listing> listing);

  // Whether an entry is named exactly `name`.
  bool Holds(std::string_view name) const;
  // Whether an entry named exactly `name` has its mark set in `marks`, one
  // per entry; a listing that names two entries alike has both looked at.
  bool AnyMarked(std::string_view name, const std::vector<bool>& marks) const;

  const platform::Listing& listing() const { return *listing_; }

 private:
  // Calls `visit` with the index of each entry named `name` until it
  // gives true, and says whether one did.
  template <typename Visit>
  bool AnyNamed(std::string_view name, Visit visit) const;

  std::shared_ptr<const platform::Listing> listing_;
  // An entry's index plus one; zero is an empty slot.
  std::vector<std::uint32_t> slots_;
};

// The renames predicted in one folder while the walk is in it, held so that
// a folder of a million renames costs little beside its listing: each
// rename is one record in blocks that never move, which holds the real
// entry's name, or its place in the real listing it came from, and the
// new name as what it changes of it (a rename repairs a few bytes of a
// name and keeps the rest), and two open tables of where the records are
// find a rename by the name it took and by the real entry it moved away;
// a listed entry moved away under its own name is marked in a bit of its
// listing instead, and found there by ListedNames. Names
// are found by keys the caller makes (the file system's own, or the names
// themselves); a key equal to its name is not stored again.
class FolderPredictions {
 public:
  // One predicted rename: the name it took, and the real entry it stands
  // for, which keeps its old name in the real folder.
  struct Rename {
    std::string name;
    std::string_view origin;
  };

  // Records that the real entry `origin`, freed under `freed_key`, now has
  // `name`, taken under `taken_key`. The record copies the name.
  void Add(std::string_view origin, std::string_view freed_key,
           std::string_view name, std::string_view taken_key);

  // The same for the real entry at `index` of `listing`: the record refers
  // to its place there, and the predictions keep the listing while they
  // last. Where `names` finds the entries of `listing` and the entry is
  // freed under its own name, it is marked freed in a bit of its own
  // rather than in a table of records.
  void AddListed(std::shared_ptr<const platform::Listing> listing,
                 std::shared_ptr<const ListedNames> names, std::size_t index,
                 std::string_view freed_key, std::string_view name,
                 std::string_view taken_key);

  // Records that the rename that took `taken_key` moves on to `name`, taken
  // under `new_taken_key`: its old new name is free again, its real entry
  // stays moved away.
  void MoveOn(std::string_view taken_key, std::string_view name,
              std::string_view new_taken_key);

  // The rename that took a name of `taken_key`, if one did.
  std::optional<Rename> FindTaken(std::string_view taken_key) const;

  // Whether a rename moved away the real entry of `freed_key`.
  bool IsFreed(std::string_view freed_key) const;

  // The names the renames took, in no order.
  std::vector<std::string> TakenNames() const;

 private:
  // Where a real entry lies in the listings the predictions keep.
  struct ListedPlace {
    std::size_t listing;
    std::size_t index;
  };

  // A rename's record, read from where it starts in the blocks.
  struct Record {
    std::string_view origin;
    // Where the origin was listed, for a record that refers to it there.
    std::optional<ListedPlace> listed;
    // The new name is the origin's first `kept_start` bytes, then
    // `middle`, then the origin's last `kept_end` bytes.
    std::size_t kept_start;
    std::string_view middle;
    std::size_t kept_end;
    // Empty where the key is the name itself.
    std::string_view freed_key;
    std::string_view taken_key;

    std::size_t NameLength() const {
      return kept_start + middle.size() + kept_end;
    }
    bool NameIs(std::string_view name) const;
    void AppendName(std::string& out) const;
  };

  // Which of a record's keys a table finds it by.
  enum class KeyKind { kFreed, kTaken };

  // A table of record positions plus one by the hash of a key: zero is an
  // empty slot, kRemoved a slot whose rename moved on.
  class Index {
   public:
    explicit Index(KeyKind kind) : kind_(kind) {}
    // `hash` is the hash of the record's key.
    void Insert(const FolderPredictions& owner, std::uint32_t position,
                std::size_t hash);
    // The position of the record whose key is `key`, or none.
    std::optional<std::uint32_t> Find(const FolderPredictions& owner,
                                      std::string_view key) const;
    void Remove(std::uint32_t position, std::size_t hash);
    template <typename Visit>
    void ForEach(Visit visit) const {
      for (const std::uint32_t slot : slots_) {
        if (slot != 0 && slot != kRemoved) visit(slot - 1);
      }
    }

   private:
    static constexpr std::uint32_t kRemoved = UINT32_MAX;
    bool KeyIs(const Record& record, std::string_view key) const;
    // The hash of a record's key, written out whole in `room` first where
    // it is the name.
    std::size_t HashOf(const Record& record, std::string& room) const;
    void Grow(const FolderPredictions& owner);
    // Where a search for a key of `hash` starts, and goes on after `slot`.
    std::size_t FirstSlot(std::size_t hash) const;
    std::size_t NextSlot(std::size_t slot) const;
    KeyKind kind_;
    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;  // Slots not empty, removed ones included.
  };

  Record RecordAt(std::uint32_t position) const;
  // Writes a record into the blocks and gives its position; where `listed`
  // is given, the record holds the origin's place rather than its bytes.
  // Throws std::bad_alloc where positions would pass 32 bits, as where
  // memory runs out.
  std::uint32_t Store(std::string_view origin,
                      const std::optional<ListedPlace>& listed,
                      std::string_view name, std::string_view freed_key,
                      std::string_view taken_key);

  Index taken_{KeyKind::kTaken};
  Index freed_{KeyKind::kFreed};
  // A record's position is the number of the block it starts in times the
  // block size plus where in the block it starts, so that the tables hold
  // a record's place in 32 bits. A record longer than a block has blocks
  // of its own, one allocation that takes as many block numbers as it
  // spans.
  std::vector<std::unique_ptr<char[]>> allocations_;
  std::vector<char*> blocks_;
  std::size_t next_position_ = 0;
  std::size_t free_bytes_ = 0;
  // A listing that records refer to for their origins; where its names
  // are found, which of its entries were moved away under their names.
  struct KeptListing {
    std::shared_ptr<const platform::Listing> listing;
    std::shared_ptr<const ListedNames> names;
    std::vector<bool> freed;
  };
  std::vector<KeptListing> listings_;
  // As many keys as either table can ever hold: one per rename recorded
  // from a name, and the entries of the listings records came from, each
  // of which is moved away at most once. A table grows past room for them
  // only a quarter at a time, should a caller give more.
  std::size_t most_keys_ = 0;
};

}  // namespace brackenwold::dry_run

#endif  // BRACKENWOLD_DRY_RUN_FOLDER_PREDICTIONS_H_
