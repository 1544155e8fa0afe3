#pragma once
// A hand-built file for the symbol, version and hash-table readers: a BinaryFactory whose
// bytes are written in the file's byte order, one PT_LOAD mapping the whole image at address
// 0x10000 + offset, and the reader context over the data handler's bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/layouts.hpp"
#include "core/endian.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/data_handler_stream.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"

namespace morv::test {

class SymbolImage {
 public:
  static constexpr uint64_t BASE = 0x10000;

  SymbolImage(ElfClass elf_class, bool big_endian, uint64_t size = 0x4000,
              MachineType machine = MachineType::X86_64)
      : factory_(elf_class, big_endian, FileType::DYN, machine) {
    factory_.reserve(size);
    factory_.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = size, .address = BASE});
  }

  bool is64() const { return factory_.is64(); }
  uint64_t symbol_size() const { return is64() ? 24 : 16; }
  BinaryFactory& factory() { return factory_; }
  Binary& binary() { return factory_.binary(); }
  static uint64_t address(uint64_t offset) { return BASE + offset; }

  template <class T>
  void put(uint64_t offset, T value) {
    if (factory_.big_endian()) {
      swap_endian(value);
    }
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    factory_.write_bytes(offset, bytes);
  }
  // A word of the class: 4 bytes for ELF32, 8 for ELF64.
  void put_word(uint64_t offset, uint64_t value) {
    is64() ? put<uint64_t>(offset, value) : put<uint32_t>(offset, static_cast<uint32_t>(value));
  }
  void put_words32(uint64_t offset, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
      put<uint32_t>(offset + 4 * i, words[i]);
    }
  }
  void put_text(uint64_t offset, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    factory_.write_bytes(offset, bytes);
  }

  // One symbol record of the class at `offset`.
  void put_symbol(uint64_t offset, uint32_t name, uint64_t value = 0, uint64_t size = 0, uint8_t info = 0x12,
                  uint8_t other = 0, uint16_t shndx = 0) {
    put<uint32_t>(offset, name);
    if (is64()) {
      factory_.write_bytes(offset + 4, {info, other});
      put<uint16_t>(offset + 6, shndx);
      put<uint64_t>(offset + 8, value);
      put<uint64_t>(offset + 16, size);
    } else {
      put<uint32_t>(offset + 4, static_cast<uint32_t>(value));
      put<uint32_t>(offset + 8, static_cast<uint32_t>(size));
      factory_.write_bytes(offset + 12, {info, other});
      put<uint16_t>(offset + 14, shndx);
    }
  }

  // A REL (rela = false) or RELA record of the class naming symbol `symbol`.
  uint64_t put_relocation(uint64_t offset, uint32_t symbol, bool rela, uint32_t type = 1) {
    const uint64_t info = is64() ? (uint64_t{symbol} << 32 | type) : (uint64_t{symbol} << 8 | (type & 0xff));
    put_word(offset, 0x1000);
    put_word(offset + (is64() ? 8 : 4), info);
    if (rela) {
      put_word(offset + (is64() ? 16 : 8), 0);
    }
    return relocation_size(rela);
  }
  uint64_t relocation_size(bool rela) const { return is64() ? (rela ? 24 : 16) : (rela ? 12 : 8); }

  DynamicEntry& entry(DynamicTag tag, uint64_t value) { return factory_.add_dynamic_entry(tag, value); }
  Section& section(const SectionDesc& desc) {
    Section& added = factory_.add_section(desc);
    sections_[static_cast<uint32_t>(binary().sections().size() - 1)] = &added;
    return added;
  }

  // The readers' context; the dynamic string table is at `dynstr` (0: none), DT_STRSZ long
  // when the image has that entry. The name budget is the parser's for the image's size then.
  SymbolTablesContext& context() {
    if (!stream_) {
      stream_ = std::make_unique<DataHandlerStream>(*binary().data_handler());
      stream_->set_swap(factory_.big_endian());
      names_ = NameReader(NameReader::budget_for(stream_->size()));
      context_ = std::make_unique<SymbolTablesContext>(
          SymbolTablesContext{binary(), *stream_, sections_, names_, [this] { return dynamic_strings(); }});
    }
    return *context_;
  }
  StringTable dynamic_strings() {
    const DynamicEntry* size = binary().get_dynamic_entry(DynamicTag::STRSZ);
    return StringTable{dynstr, size != nullptr ? size->value() : BinaryStream::NO_LIMIT};
  }
  BinaryStream& stream() { return context().stream; }

  uint64_t dynstr = 0;

 private:
  BinaryFactory factory_;
  std::unordered_map<uint32_t, Section*> sections_;
  NameReader names_;
  std::unique_ptr<DataHandlerStream> stream_;
  std::unique_ptr<SymbolTablesContext> context_;
};

}  // namespace morv::test
