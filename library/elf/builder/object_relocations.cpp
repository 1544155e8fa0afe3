// The relocation sections of relocatable objects. Each relocation goes back into a section of
// the form it was read from (SHT_REL records or SHT_RELA records) that patches its target, in
// the order it was read; a relocation that has no such section fails the build.
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/object_file_layout.hpp"
#include "elf/builder/relocation_records.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

bool is_relocation_section(const Section& s) {
  return s.type() == SectionType::REL || s.type() == SectionType::RELA;
}

SectionType section_type_of(const Relocation& r) {
  return r.encoding() == RelocationEncoding::REL ? SectionType::REL : SectionType::RELA;
}

template <class ELF>
uint64_t record_size(const Section& s) {
  return relocation_record_size<ELF>(s.type() == SectionType::RELA);
}

// The relocation sections of one target and form, in section order, each with the number of
// records it held; relocations fill them in that order, the last taking any rest.
struct Candidates {
  std::vector<Section*> sections;
  std::vector<uint64_t> room;
  size_t current = 0;
  uint64_t used = 0;

  Section* take() {
    while (current + 1 < sections.size() && used >= room[current]) {
      ++current;
      used = 0;
    }
    ++used;
    return sections[current];
  }
};

struct CandidateKey {
  const Section* target;
  SectionType type;
  bool operator==(const CandidateKey&) const = default;
};

struct CandidateKeyHash {
  size_t operator()(const CandidateKey& k) const {
    return std::hash<const Section*>()(k.target) ^ static_cast<size_t>(k.type);
  }
};

template <class ELF>
std::unordered_map<CandidateKey, Candidates, CandidateKeyHash> relocation_sections(Binary& binary) {
  std::unordered_map<CandidateKey, Candidates, CandidateKeyHash> out;
  auto& sections = binary.sections();
  for (const auto& section : sections) {
    if (!is_relocation_section(*section)) {
      continue;
    }
    if (section->information() == 0 || section->information() >= sections.size()) {
      log_warn("Relocation index for section '{}' is corrupted", section->name());
      continue;
    }
    Candidates& c = out[{sections[section->information()].get(), section->type()}];
    c.sections.push_back(section.get());
    c.room.push_back(section->size() / record_size<ELF>(*section));
  }
  return out;
}

}  // namespace

// Which relocation section each object relocation is written into, and the bytes each section
// needs; a section that no longer fits is recorded with its new size.
template <class ELF>
Status Builder::size_relocation_sections() {
  ObjectFileLayout& layout = *object_file_layout();
  auto candidates = relocation_sections<ELF>(binary_);
  for (const auto& r : binary_.relocations()) {
    if (r->purpose() != RelocationPurpose::OBJECT) {
      continue;
    }
    if (!r->has_section()) {
      log_error("Relocation @0x{:x} misses a section", r->address());
      return ErrorCode::BUILD_FAILED;
    }
    const auto found = candidates.find({r->section(), section_type_of(*r)});
    if (found == candidates.end()) {
      log_error("Can find the relocation section associated with '{}'", r->section()->name());
      return ErrorCode::BUILD_FAILED;
    }
    Section* section = found->second.take();
    layout.relocations_by_section[section].push_back(r.get());
    layout.relocation_section_sizes[section] += record_size<ELF>(*section);
  }
  for (const auto& [section, size] : layout.relocation_section_sizes) {
    if (section->size() < size) {
      layout.new_section_sizes[section] = size;
    }
  }
  return {};
}

// Every relocation section that holds relocations of the model gets them back, with the index
// of its symbol in the static symbol table (found by identity: objects from `ld -r` hold
// several local symbols of one name). Sections whose relocations the model does not hold stay.
template <class ELF>
Status Builder::write_object_relocations() {
  ObjectFileLayout& layout = *object_file_layout();
  if (layout.relocations_by_section.empty()) {
    log_error("Relocations are empty");
    return {};
  }
  std::unordered_map<const Symbol*, uint32_t> indexes;
  for (size_t i = 0; i < binary_.symtab_symbols().size(); ++i) {
    indexes.emplace(binary_.symtab_symbols()[i].get(), static_cast<uint32_t>(i));
  }
  const auto machine = static_cast<uint32_t>(binary_.header().machine_type());
  for (const auto& owned : binary_.sections()) {
    Section* section = owned.get();
    const auto listed = layout.relocations_by_section.find(section);
    if (listed == layout.relocations_by_section.end()) {
      continue;
    }
    std::vector<RelocationRecord> records;
    records.reserve(listed->second.size());
    for (Relocation* r : listed->second) {
      if (r->has_symbol()) {
        const auto found = indexes.find(r->symbol());
        if (found == indexes.end()) {
          log_error("Can't find the symbol idx associated with the relocation ({})", r->symbol()->name());
          return ErrorCode::BUILD_FAILED;
        }
        r->set_info(found->second);
      }
      records.push_back({r->address(), r->type(), r->info(), r->addend(), r->r_ssym(), r->r_type2(), r->r_type3()});
    }
    const bool rela = section->type() == SectionType::RELA;
    Result<std::vector<uint8_t>> bytes = encode_relocation_records<ELF>(records, rela, binary_.is_big_endian(), machine);
    if (!bytes) {
      return bytes.error();
    }
    const uint64_t size = bytes->size();
    section->set_content(std::move(*bytes));
    if (section->size() != size) {
      log_error("Can't write the relocations of '{}'", section->name());
      return ErrorCode::BUILD_FAILED;
    }
  }
  return {};
}

template Status Builder::size_relocation_sections<ELF32>();
template Status Builder::size_relocation_sections<ELF64>();
template Status Builder::write_object_relocations<ELF32>();
template Status Builder::write_object_relocations<ELF64>();

}  // namespace morv
