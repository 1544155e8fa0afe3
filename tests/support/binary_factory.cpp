/*
 * Turns short descriptions of sections, segments, symbols, relocations and version data into
 * on-disk records, wraps them in model objects and hands those to one Binary. An add call stores
 * its object in a list of the Binary and returns a reference, which stays good while the list
 * grows because the lists hold pointers. Sections and segments share one DataHandler, whose bytes
 * grow as parts are added. Order matters: symbols look up their section by index and relocations
 * look up their symbol, so sections come first, then symbols, then relocations. Once release() has
 * moved the Binary out, the factory has nothing left to add to.
 */
#include "support/binary_factory.hpp"

#include <algorithm>
#include <cstring>

#include "core/elf_records.hpp"
#include "elf/data_handler.hpp"
#include "elf/note.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv::test {

namespace {

// The decltype casts let one template fill both classes: for ELF32 the address, offset and size
// fields keep the low 32 bits, so an offset of 0x100000010 is stored as 0x10. sh_name stays 0,
// since add_section sets the name on the Section itself.
template <class Shdr>
Shdr section_record(const SectionDesc& desc) {
  Shdr record{};
  record.sh_type = static_cast<uint32_t>(static_cast<uint64_t>(desc.type));
  record.sh_flags = static_cast<decltype(record.sh_flags)>(desc.flags);
  record.sh_addr = static_cast<decltype(record.sh_addr)>(desc.address);
  record.sh_offset = static_cast<decltype(record.sh_offset)>(desc.offset);
  record.sh_size = static_cast<decltype(record.sh_size)>(desc.size);
  record.sh_link = desc.link;
  record.sh_info = desc.info;
  record.sh_addralign = static_cast<decltype(record.sh_addralign)>(desc.alignment);
  record.sh_entsize = static_cast<decltype(record.sh_entsize)>(desc.entry_size);
  return record;
}

template <class Phdr>
Phdr segment_record(const SegmentDesc& desc) {
  using word = decltype(Phdr{}.p_offset);
  // Fields are assigned by name because p_flags sits at a different place in the 32-bit and 64-bit
  // records.
  Phdr record{};
  record.p_type = static_cast<uint32_t>(static_cast<uint64_t>(desc.type));
  record.p_flags = desc.flags;
  record.p_offset = static_cast<word>(desc.offset);
  record.p_vaddr = static_cast<word>(desc.address);
  record.p_paddr = static_cast<word>(desc.address);
  record.p_filesz = static_cast<word>(desc.file_size);
  // A file_size of 0x200 with memory_size 0 gives p_memsz 0x200, so a segment with file bytes but
  // no memory can't be described here.
  record.p_memsz = static_cast<word>(desc.memory_size != 0 ? desc.memory_size : desc.file_size);
  record.p_align = static_cast<word>(desc.alignment);
  return record;
}

template <class Sym>
Sym symbol_record(const SymbolDesc& desc) {
  Sym record{};
  // The binding fills the high four bits and the type the low four: binding 1 with type 2 gives
  // 0x12. The mask keeps a larger type value from spilling into the binding.
  record.st_info = static_cast<uint8_t>(static_cast<uint32_t>(desc.binding) << 4 |
                                        (static_cast<uint32_t>(desc.type) & 0xf));
  record.st_other = desc.other;
  record.st_shndx = desc.shndx;
  record.st_value = static_cast<decltype(record.st_value)>(desc.value);
  record.st_size = static_cast<decltype(record.st_size)>(desc.size);
  return record;
}

// The parser's membership rule: by address for allocated sections, by offset for the others.
bool inside(const Section& section, const Segment& segment) {
  // A nonzero address settles the question alone: a section that fails the address test is not
  // tried again by offset. The end is inclusive, so a section at 0x1100 of size 0x100 lies inside
  // a segment at 0x1000 of size 0x200.
  if (section.virtual_address() != 0) {
    return segment.virtual_address() <= section.virtual_address() &&
           section.virtual_address() + section.size() <= segment.virtual_address() + segment.virtual_size();
  }
  if (section.offset() != 0) {
    return segment.file_offset() <= section.offset() &&
           section.offset() + section.size() <= segment.file_offset() + segment.physical_size();
  }
  // With neither address nor offset, as for a null section, there is nothing to place it by, so it
  // joins no segment.
  return false;
}

// Records the pair on both sides with plain pointers that own nothing. It does not look for an
// existing link, so it must run once per pair.
void link(Section& section, Segment& segment) {
  segment.sections().push_back(&section);
  section.segments().push_back(&segment);
}

}  // namespace

BinaryFactory::BinaryFactory(ElfClass elf_class, bool big_endian, FileType type, MachineType machine)
    : elf_class_(elf_class), big_endian_(big_endian), binary_(std::make_unique<Binary>()) {
  Binary& binary = *binary_;
  binary.set_elf_class(elf_class);
  binary.set_big_endian(big_endian);
  Header& header = binary.header();
  // The identity goes in before the class, byte order and version, so that those setters have the
  // last word on their bytes.
  Header::identity_t identity{0x7f, 'E', 'L', 'F'};
  header.set_identity(identity);
  header.set_identity_class(elf_class);
  header.set_identity_data(big_endian ? ElfData::MSB : ElfData::LSB);
  header.set_identity_version(1);
  header.set_file_type(type);
  header.set_machine_type(machine);
  header.set_object_file_version(1);
  header.set_header_size(is64() ? 64 : 52);
  header.set_program_header_size(is64() ? 56 : 32);
  header.set_section_header_size(is64() ? 64 : 40);
  header.set_program_headers_offset(is64() ? 64 : 52);
  // The content starts as a zeroed block the size of the ELF header. The values set above live in
  // the Header object and are not written into these bytes.
  binary.set_data_handler(std::make_unique<DataHandler>(std::vector<uint8_t>(is64() ? 64 : 52, 0)));
}

// This is the handler's own vector, not a copy. Iterators and element pointers into it can go
// stale whenever a later call grows the file.
std::vector<uint8_t>& BinaryFactory::bytes() { return binary_->data_handler()->content(); }

// Unlike std::vector::reserve this changes the size itself, and it never shrinks the file.
BinaryFactory& BinaryFactory::reserve(uint64_t size) {
  if (bytes().size() < size) {
    bytes().resize(size, 0);
  }
  return *this;
}

BinaryFactory& BinaryFactory::write_bytes(uint64_t offset, const std::vector<uint8_t>& data) {
  // The range must exist before the copy: 5 bytes at 0x100 need a file of at least 0x105 bytes.
  reserve(offset + data.size());
  std::copy(data.begin(), data.end(), bytes().begin() + static_cast<ptrdiff_t>(offset));
  return *this;
}

// Covers segments added before the section; add_segment has the matching loop for sections added
// before the segment. Between them each pair is linked once, whichever part came first.
void BinaryFactory::link_section_to_segments(Section& section) {
  for (const auto& segment : binary_->segments()) {
    if (inside(section, *segment)) {
      link(section, *segment);
    }
  }
}

Section& BinaryFactory::add_section(const SectionDesc& desc) {
  const auto machine = static_cast<uint32_t>(binary_->header().machine_type());
  std::unique_ptr<Section> section =
      is64() ? std::make_unique<Section>(section_record<details::Elf64_Shdr>(desc), machine)
             : std::make_unique<Section>(section_record<details::Elf32_Shdr>(desc), machine);
  section->set_name(desc.name);
  section->set_data_handler(binary_->data_handler());
  // The file grows to hold every section with bytes; a SHT_NOBITS section gets a node only
  // when its range lies inside the file as it stands, as a parsed one does.
  const bool nobits = desc.type == SectionType::NOBITS;
  if (!nobits) {
    reserve(desc.offset + desc.size);
  }
  // Comparing with size() - desc.size avoids a sum that could overflow, and the first test keeps
  // the subtraction from going below zero. In a file of 0x200 bytes, a range at 0x180 of size
  // 0x100 fails, since 0x180 is more than 0x100.
  const bool in_file = desc.size <= bytes().size() && desc.offset <= bytes().size() - desc.size;
  // A section with both offset and size 0 gets no node, while an empty one at a nonzero offset
  // does.
  if ((desc.size != 0 || desc.offset != 0) && in_file) {
    binary_->data_handler()->create_node(desc.offset, desc.size, DataNodeKind::NODE_SECTION);
  }
  link_section_to_segments(*section);
  Section& added = *section;
  binary_->sections().push_back(std::move(section));
  // The count follows the list, and no null section is added on its own. The first section added
  // takes index 0, which make_symbol treats as no section, so add a null one first if symbols
  // refer to sections.
  binary_->header().set_numberof_sections(static_cast<uint32_t>(binary_->sections().size()));
  return added;
}

Segment& BinaryFactory::add_segment(const SegmentDesc& desc) {
  // Machine and OS ABI are taken from the header as it is now, so a test that needs other values
  // sets them before adding the segment.
  const auto machine = static_cast<uint32_t>(binary_->header().machine_type());
  const uint8_t osabi = binary_->header().os_abi();
  std::unique_ptr<Segment> segment =
      is64() ? std::make_unique<Segment>(segment_record<details::Elf64_Phdr>(desc), machine, osabi)
             : std::make_unique<Segment>(segment_record<details::Elf32_Phdr>(desc), machine, osabi);
  segment->set_data_handler(binary_->data_handler());
  binary_->data_handler()->create_node(desc.offset, desc.file_size, DataNodeKind::NODE_SEGMENT);
  // Only file bytes count: offset 0x1000 with file_size 0x200 and memory_size 0x800 needs 0x1200
  // bytes, and the rest of the memory takes no room in the file.
  reserve(desc.offset + desc.file_size);
  for (const auto& section : binary_->sections()) {
    if (inside(*section, *segment)) {
      link(*section, *segment);
    }
  }
  Segment& added = *segment;
  binary_->segments().push_back(std::move(segment));
  binary_->header().set_numberof_segments(static_cast<uint32_t>(binary_->segments().size()));
  return added;
}

Segment& BinaryFactory::add_interpreter(const std::string& path, uint64_t offset, uint64_t address) {
  std::vector<uint8_t> text(path.begin(), path.end());
  // The NUL counts in the segment's file size and in interpreter_size, while set_interpreter gets
  // the bare path: a path of 10 characters gives 11 for both sizes.
  text.push_back(0);
  write_bytes(offset, text);
  Segment& segment = add_segment({.type = SegmentType::INTERP, .offset = offset, .file_size = text.size(),
                                  .address = address, .alignment = 1});
  binary_->set_interpreter(path);
  binary_->parsed_sizes().interpreter_size = text.size();
  return segment;
}

// Takes ownership of the entry, which must not be null. Only the Binary's list changes; no bytes
// are written for a dynamic section.
DynamicEntry& BinaryFactory::add_dynamic_entry(std::unique_ptr<DynamicEntry> entry) {
  DynamicEntry& added = *entry;
  binary_->dynamic_entries().push_back(std::move(entry));
  return added;
}

DynamicEntry& BinaryFactory::add_dynamic_entry(DynamicTag tag, uint64_t value) {
  return add_dynamic_entry(DynamicEntry::create(tag, value));
}

Symbol& BinaryFactory::make_symbol(const SymbolDesc& desc, Binary::symbols_t& list) {
  const auto machine = static_cast<uint32_t>(binary_->header().machine_type());
  std::unique_ptr<Symbol> symbol = is64()
                                       ? std::make_unique<Symbol>(symbol_record<details::Elf64_Sym>(desc), machine)
                                       : std::make_unique<Symbol>(symbol_record<details::Elf32_Sym>(desc), machine);
  symbol->set_name(desc.name);
  // Index 0 and indexes past the list leave the symbol without a section, though st_shndx keeps
  // the number. With three sections, 2 finds the last one and 3 finds none; reserved values such
  // as SHN_ABS normally fall out the same way.
  if (desc.shndx != 0 && desc.shndx < binary_->sections().size()) {
    symbol->set_section(binary_->sections()[desc.shndx].get());
  }
  Symbol& added = *symbol;
  list.push_back(std::move(symbol));
  return added;
}

Symbol& BinaryFactory::add_dynamic_symbol(const SymbolDesc& desc) {
  return make_symbol(desc, binary_->dynamic_symbols());
}

Symbol& BinaryFactory::add_symtab_symbol(const SymbolDesc& desc) {
  return make_symbol(desc, binary_->symtab_symbols());
}

// The symbol and the version hold plain pointers, so aux must be owned elsewhere, for example by a
// requirement or definition of this Binary. Versions are listed in call order, and a DT_VERSYM
// table runs parallel to the dynamic symbols, so add them in symbol order.
SymbolVersion& BinaryFactory::add_symbol_version(Symbol& symbol, uint16_t value, SymbolVersionAux* aux) {
  auto version = std::make_unique<SymbolVersion>(value);
  version->set_auxiliary(aux);
  symbol.set_symbol_version(version.get());
  SymbolVersion& added = *version;
  binary_->symbol_versions().push_back(std::move(version));
  return added;
}

SymbolVersionRequirement& BinaryFactory::add_version_requirement(
    const std::string& file, const std::vector<std::pair<std::string, uint16_t>>& versions) {
  details::Elf_Verneed record{};
  record.vn_version = 1;
  auto requirement = std::make_unique<SymbolVersionRequirement>(record);
  requirement->set_file_name(file);
  for (const auto& [name, other] : versions) {
    details::Elf_Vernaux aux_record{};
    // This number ties the name to symbols: a symbol whose version value is 2 refers to the
    // auxiliary record with vna_other 2.
    aux_record.vna_other = other;
    auto aux = std::make_unique<SymbolVersionAuxRequirement>(aux_record);
    aux->set_name(name);
    requirement->add_aux_requirement(std::move(aux));
  }
  SymbolVersionRequirement& added = *requirement;
  binary_->symbol_version_requirements().push_back(std::move(requirement));
  return added;
}

SymbolVersionDefinition& BinaryFactory::add_version_definition(uint16_t ndx,
                                                               const std::vector<std::string>& names) {
  details::Elf_Verdef record{};
  record.vd_version = 1;
  record.vd_ndx = ndx;
  auto definition = std::make_unique<SymbolVersionDefinition>(record);
  // Order matters: by the ELF versioning convention the first name is the definition's own and
  // later ones name its parents.
  for (const std::string& name : names) {
    definition->add_name(std::make_unique<SymbolVersionAux>(name));
  }
  SymbolVersionDefinition& added = *definition;
  binary_->symbol_version_definitions().push_back(std::move(definition));
  return added;
}

Relocation& BinaryFactory::add_relocation(uint64_t address, uint32_t raw_type, RelocationPurpose purpose,
                                          RelocationEncoding encoding, Symbol* symbol, int64_t addend) {
  const auto machine = static_cast<uint32_t>(binary_->header().machine_type());
  // The symbol must already be in the dynamic list to be found. A negative index, as for a symbol
  // of the other table, becomes 0 in r_info, yet the symbol is still attached below.
  const int64_t index = symbol != nullptr ? binary_->get_dynamic_symbol_index(*symbol) : 0;
  const uint64_t symbol_index = index < 0 ? 0 : static_cast<uint64_t>(index);
  const bool rel = encoding == RelocationEncoding::REL;
  std::unique_ptr<Relocation> relocation;
  if (is64()) {
    // The 64-bit r_info has the symbol index in its upper half: index 3 with type 7 gives
    // 0x300000007. A REL record has no addend field, so the addend argument is dropped for that
    // encoding.
    const uint64_t info = symbol_index << 32 | raw_type;
    relocation = rel ? std::make_unique<Relocation>(details::Elf64_Rel{address, info}, purpose, encoding, machine)
                     : std::make_unique<Relocation>(details::Elf64_Rela{address, info, addend}, purpose,
                                                    encoding, machine);
  } else {
    // The 32-bit r_info leaves 8 bits for the type and 24 for the index: index 3 with type 7 gives
    // 0x307.
    const auto info = static_cast<uint32_t>(symbol_index << 8 | (raw_type & 0xff));
    const auto offset = static_cast<uint32_t>(address);
    relocation = rel ? std::make_unique<Relocation>(details::Elf32_Rel{offset, info}, purpose, encoding, machine)
                     : std::make_unique<Relocation>(
                           details::Elf32_Rela{offset, info, static_cast<int32_t>(addend)}, purpose, encoding,
                           machine);
  }
  relocation->set_symbol(symbol);
  // The pointer outlives release(), which moves the ownership but not the Binary object.
  relocation->set_binary(binary_.get());
  Relocation& added = *relocation;
  binary_->relocations().push_back(std::move(relocation));
  return added;
}

// The reference is taken before the move empties the pointer, so a null note must not be passed.
Note& BinaryFactory::add_note(std::unique_ptr<Note> note) {
  Note& added = *note;
  binary_->notes().push_back(std::move(note));
  return added;
}

}  // namespace morv::test
