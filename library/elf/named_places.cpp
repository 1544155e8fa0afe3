#include "elf/named_places.hpp"

#include <span>
#include <string>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/machine_type.hpp"
#include "elf/mips_got.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

// Entries that name code or data: one of them inside a range means it holds more than tables.
constexpr DynamicTag FIXED_TAGS[] = {DynamicTag::INIT,       DynamicTag::FINI,          DynamicTag::PLTGOT,
                                     DynamicTag::INIT_ARRAY, DynamicTag::FINI_ARRAY,    DynamicTag::PREINIT_ARRAY,
                                     DynamicTag::SYMTAB_SHNDX};

bool inside(uint64_t value, uint64_t start, uint64_t end) { return start <= value && value < end; }

// The word a relocation patches, where a REL record keeps its addend; 0 when it can't be read.
uint64_t stored_word(const Binary& binary, uint64_t address, uint64_t word) {
  const std::span<const uint8_t> bytes = binary.get_content_from_virtual_address(address, word);
  if (bytes.size() != word) {
    return 0;
  }
  uint64_t value = 0;
  for (uint64_t i = 0; i < word; ++i) {
    const uint64_t byte = bytes[binary.is_big_endian() ? i : word - 1 - i];
    value = value << 8 | byte;
  }
  return value;
}

}  // namespace

bool follows_block(const Symbol& symbol, const std::set<const Section*>& block) {
  const std::string& name = symbol.name();
  const bool label = symbol.type() == SymbolType::SECTION || name == "__abi_tag" || name == "$d" ||
                     name.rfind("$d.", 0) == 0;
  return label && block.count(symbol.section()) != 0;
}

bool only_tables_name(const Binary& binary, uint64_t start, uint64_t end, const std::set<const Section*>& block) {
  const uint64_t word = binary.elf_class() == ElfClass::ELF32 ? 4 : 8;
  for (const auto* symbols : {&binary.symtab_symbols(), &binary.dynamic_symbols()}) {
    for (const auto& symbol : *symbols) {
      if (symbol->shndx() != 0 && inside(symbol->value(), start, end) && !follows_block(*symbol, block)) {
        return false;
      }
    }
  }
  for (const auto& relocation : binary.relocations()) {
    if (inside(relocation->address(), start, end) ||
        inside(static_cast<uint64_t>(relocation->addend()), start, end) ||
        inside(stored_word(binary, relocation->address(), word), start, end)) {
      return false;
    }
  }
  for (const DynamicTag tag : FIXED_TAGS) {
    const DynamicEntry* entry = binary.get_dynamic_entry(tag);
    if (entry != nullptr && inside(entry->value(), start, end)) {
      return false;
    }
  }
  // The loader relocates a MIPS GOT's local words without records: a link-time address or a
  // 64 KiB page base there may be one of the range's.
  if (binary.header().machine_type() == MachineType::MIPS) {
    const Result<MipsGot> got = mips_got(binary);
    if (!got) {
      return false;
    }
    // A count larger than the words the file holds leaves the range where it is.
    const uint64_t size = got->local_count * word;
    if (binary.get_content_from_virtual_address(got->address, size).size() != size) {
      return false;
    }
    for (uint64_t i = 0; i < got->local_count; ++i) {
      if (inside(stored_word(binary, got->address + i * word, word), start, end)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace morv
