#pragma once
// Dynamic entries: owned when the tool made them, borrowed when they belong to a Binary. A
// wrapper of a specific kind is an ELF_DynamicEntry of the same object and ownership.
#include <cstdint>
#include <string>

#include "facade/handle.hpp"

namespace morv {

class ELF_DynamicEntry {
 public:
  // A new entry of the kind the tag calls for, value 0, owned by the caller.
  static ELF_DynamicEntry create(uint64_t tag);

  ELF_DynamicEntry(DynamicEntry* entry, bool owned)
      : entry_(owned ? owned_handle(entry) : borrowed_handle(entry)) {}

  // The tag as a whole 64-bit value (a processor-specific tag carries its group above bit 31).
  uint64_t tag() const;
  uint64_t value() const;

  DynamicEntry* object() const { return entry_.get(); }
  bool owned() const { return entry_.get_deleter().owned; }
  // Gives the object up without deleting it (the wrapper is empty afterwards); used to hand
  // it to a wrapper of its kind.
  DynamicEntry* release() { return entry_.release(); }

 private:
  Handle<DynamicEntry> entry_;
};

// DT_NEEDED.
class ELF_DynamicEntryLibrary : public ELF_DynamicEntry {
 public:
  using ELF_DynamicEntry::ELF_DynamicEntry;

  std::string name() const;
  void set_name(std::string name);
};

// DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY.
class ELF_DynamicEntryArray : public ELF_DynamicEntry {
 public:
  using ELF_DynamicEntry::ELF_DynamicEntry;
};

// DT_RPATH: a ':'-separated path list.
class ELF_DynamicEntryRpath : public ELF_DynamicEntry {
 public:
  using ELF_DynamicEntry::ELF_DynamicEntry;

  // A new DT_RPATH entry (value 0) holding the list, owned by the caller.
  static ELF_DynamicEntryRpath create(std::string rpath);

  std::string rpath() const;
  void set_rpath(std::string rpath);
  // Puts the directory at the end of the list.
  void append(std::string directory);
};

// DT_RUNPATH: a ':'-separated path list.
class ELF_DynamicEntryRunPath : public ELF_DynamicEntry {
 public:
  using ELF_DynamicEntry::ELF_DynamicEntry;

  // A new DT_RUNPATH entry (value 0) holding the list, owned by the caller.
  static ELF_DynamicEntryRunPath create(std::string runpath);

  std::string runpath() const;
  void set_runpath(std::string runpath);
  // Puts the directory at the end of the list.
  void append(std::string directory);
};

// DT_SONAME.
class ELF_DynamicSharedObject : public ELF_DynamicEntry {
 public:
  using ELF_DynamicEntry::ELF_DynamicEntry;

  // A new DT_SONAME entry (value 0) holding the name, owned by the caller.
  static ELF_DynamicSharedObject create(std::string name);

  std::string name() const;
  void set_name(std::string name);
};

// DT_FLAGS, DT_FLAGS_1.
class ELF_DynamicEntryFlags : public ELF_DynamicEntry {
 public:
  using ELF_DynamicEntry::ELF_DynamicEntry;

  // The high half of the value names the family (0 DT_FLAGS, 1 DT_FLAGS_1), the low half the
  // bit; the bit is set only when the family matches the entry's tag.
  void add_flag(uint64_t flag);
};

}  // namespace morv
