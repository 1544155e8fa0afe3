#pragma once
// Dynamic entries whose value is an offset into the dynamic string table, beyond DT_NEEDED,
// DT_SONAME, DT_RPATH and DT_RUNPATH: the audit libraries, the configuration file and the
// filters. They keep their text, so a rebuilt string table can give them their new offsets.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "elf/dynamic_entry.hpp"

namespace morv {

class DynamicEntryString : public DynamicEntry {
 public:
  DynamicEntryString(DynamicTag tag, std::string text) : DynamicEntry(tag, 0), text_(std::move(text)) {}
  DynamicEntryString(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}
  DynamicEntryString(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;

  const std::string& text() const { return text_; }
  void set_text(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

// DT_AUDIT, DT_DEPAUDIT, DT_CONFIG, DT_FILTER, DT_AUXILIARY and DT_USED, whatever
// architecture group the tag carries (DT_FILTER and DT_AUXILIARY lie in the processor range).
bool is_string_tag(DynamicTag tag);

}  // namespace morv
