#ifndef BRACKENWOLD_DRY_RUN_FOLDER_PREDICTIONS_H_
#define BRACKENWOLD_DRY_RUN_FOLDER_PREDICTIONS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace brackenwold::dry_run {

// The renames predicted in one folder while the walk is in it, held so that
// a folder of a million renames costs little more than its names: each
// rename's names are copied once into blocks that never move, and two open
// tables of rename numbers find a rename by the name it took and by the
// real entry it moved away. Names are found by keys the caller makes (the
// file system's own, or the names themselves); a key equal to its name is
// not stored again.
class FolderPredictions {
 public:
  // One predicted rename: the name it took, and the real entry it stands
  // for, which keeps its old name in the real folder.
  struct Rename {
    std::string_view name;
    std::string_view origin;
  };

  // Records that the real entry `origin`, freed under `freed_key`, now has
  // `name`, taken under `taken_key`.
  void Add(std::string_view origin, std::string_view freed_key,
           std::string_view name, std::string_view taken_key);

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
  std::vector<std::string_view> TakenNames() const;

 private:
  // A rename's strings lie one after the other from `data`: the origin,
  // the name, then each key that differs from its name (a length of zero
  // says it does not).
  struct Record {
    const char* data;
    std::uint32_t origin_length;
    std::uint32_t name_length;
    std::uint32_t freed_key_length;
    std::uint32_t taken_key_length;
  };

  // A table of record numbers plus one by the hash of a key: zero is an
  // empty slot, kRemoved a slot whose rename moved on.
  class Index {
   public:
    using KeyOf = std::string_view (*)(const Record&);
    explicit Index(KeyOf key_of) : key_of_(key_of) {}
    void Insert(const std::deque<Record>& records, std::uint32_t number);
    // The number of the record whose key is `key`, or none.
    std::optional<std::uint32_t> Find(const std::deque<Record>& records,
                                      std::string_view key) const;
    void Remove(const std::deque<Record>& records, std::uint32_t number);
    template <typename Visit>
    void ForEach(Visit visit) const {
      for (const std::uint32_t slot : slots_) {
        if (slot != 0 && slot != kRemoved) visit(slot - 1);
      }
    }

   private:
    static constexpr std::uint32_t kRemoved = UINT32_MAX;
    void Grow(const std::deque<Record>& records);
    KeyOf key_of_;
    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;  // Slots not empty, removed ones included.
  };

  static std::string_view OriginOf(const Record& record);
  static std::string_view NameOf(const Record& record);
  static std::string_view FreedKeyOf(const Record& record);
  static std::string_view TakenKeyOf(const Record& record);

  // Copies `parts` one after the other into the blocks; where they start.
  const char* Store(std::initializer_list<std::string_view> parts);

  std::deque<Record> records_;
  Index taken_{&TakenKeyOf};
  Index freed_{&FreedKeyOf};
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_space_ = nullptr;
  std::size_t free_bytes_ = 0;
};

}  // namespace brackenwold::dry_run

#endif  // BRACKENWOLD_DRY_RUN_FOLDER_PREDICTIONS_H_
