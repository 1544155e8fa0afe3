#include "elf/parser/parse_relocations.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/beside_work.hpp"
#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "core/object_block.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {

namespace {

template <class REL_T>
constexpr RelocationEncoding encoding_of() {
  return requires(REL_T record) { record.r_addend; } ? RelocationEncoding::RELA : RelocationEncoding::REL;
}

uint32_t machine_of(const Binary& binary) { return static_cast<uint32_t>(binary.header().machine_type()); }

// Mixes one 64-bit field into a running hash, all 64 bits of it (splitmix64's finaliser), so
// records that differ only in their upper halves land apart.
size_t mix(size_t h, uint64_t v) {
  uint64_t x = v + 0x9e3779b97f4a7c15ULL + (static_cast<uint64_t>(h) << 6) + (static_cast<uint64_t>(h) >> 2);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<size_t>(x ^ (x >> 31) ^ h);
}

// Two relocations of one section are the same when address, type, addend, info and the
// symbol's name agree; a relocation with a symbol never equals one without.
struct SameRelocationHash {
  size_t operator()(const Relocation* r) const {
    size_t h = mix(0, r->address());
    h = mix(h, static_cast<uint64_t>(r->type()));
    h = mix(h, r->info());
    h = mix(h, static_cast<uint64_t>(r->addend()));
    if (r->has_symbol()) {
      h = mix(h, std::hash<std::string_view>{}(r->symbol()->name()));
    }
    return h;
  }
};

struct SameRelocation {
  bool operator()(const Relocation* a, const Relocation* b) const {
    if (a->address() != b->address() || a->type() != b->type() || a->addend() != b->addend() ||
        a->info() != b->info() || a->has_symbol() != b->has_symbol()) {
      return false;
    }
    return !a->has_symbol() || a->symbol()->name() == b->symbol()->name();
  }
};

// Some linkers let DT_RELASZ (or DT_RELSZ) take in the DT_JMPREL table that ends the range, or
// be that table alone (a program whose only relocations are its PLT slots); the loader leaves
// it to its PLT pass, so it is read once, as PLT relocations.
uint64_t without_plt_tail(const Binary& binary, uint64_t offset, uint64_t size) {
  const DynamicEntry* jmprel = binary.get_dynamic_entry(DynamicTag::JMPREL);
  const DynamicEntry* pltrelsz = binary.get_dynamic_entry(DynamicTag::PLTRELSZ);
  if (jmprel == nullptr || pltrelsz == nullptr) {
    return size;
  }
  const Result<uint64_t> plt = binary.virtual_address_to_offset(jmprel->value());
  const uint64_t plt_size = pltrelsz->value();
  if (plt && plt_size != 0 && plt_size <= size && *plt >= offset && *plt - offset == size - plt_size) {
    return size - plt_size;
  }
  return size;
}

// The records of the DT_JMPREL table, which is read after DT_RELA or DT_REL, bounded by the
// file as its reader bounds them (in records of the first table's form: only room is asked
// for). Room for both spares the list of a large library a regrowth, which would copy every
// pointer into fresh memory.
uint64_t plt_records_to_come(const Binary& binary, const BinaryStream& stream, uint64_t record_size) {
  const DynamicEntry* jmprel = binary.get_dynamic_entry(DynamicTag::JMPREL);
  const DynamicEntry* pltrelsz = binary.get_dynamic_entry(DynamicTag::PLTRELSZ);
  if (jmprel == nullptr || pltrelsz == nullptr) {
    return 0;
  }
  const Result<uint64_t> offset = binary.virtual_address_to_offset(jmprel->value());
  if (!offset || *offset >= stream.size()) {
    return 0;
  }
  return std::min({pltrelsz->value() / record_size, (stream.size() - *offset) / record_size, MAX_TABLE_RELOCATIONS});
}

// Tables of at least this many records are read by several threads.
constexpr uint64_t PARALLEL_RECORDS = 1 << 16;
constexpr unsigned MAX_READERS = 4;

// Threads only for streams over memory and for machines whose relocation types are known
// (an unknown machine's first relocation logs and records that machine).
unsigned reader_count(const BinaryStream& stream, uint32_t machine, uint64_t n) {
  if (n < PARALLEL_RECORDS || stream.kind() == StreamKind::STREAM_FILE ||
      relocation_group_of_machine(machine) == RelocationGroup::NONE) {
    return 1;
  }
  return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_READERS);
}

// A large library holds hundreds of thousands of relocations. They are made in one block of
// storage (one allocation, one release), and the first touch of that much fresh memory is most
// of the parse, so large tables are cut into parts made by several threads, whose page faults
// proceed side by side. Every part fills its own slots of the block and of the list, so the
// order is the table's; the list ends before the first record that could not be read, and the
// position after it.
template <class ELF_T, class REL_T>
void read_table(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t n, RelocationPurpose purpose,
                bool link_dynamic_symbols) {
  if (n == 0) {
    stream.set_position(offset);
    return;
  }
  Binary::relocations_t& list = binary.relocations();
  const size_t first = list.size();
  ObjectBlock* block = ObjectBlock::create(n, sizeof(Relocation));
  try {
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    list.resize(first + n);
  } catch (const std::bad_alloc&) {
    log_error("Can't allocate the relocation list");
    if (block != nullptr) {
      block->settle(0);
    }
    return;
  }
  const uint32_t machine = machine_of(binary);
  const bool mips64_le = has_little_endian_mips64_info(binary, stream);
  const unsigned parts = reader_count(stream, machine, n);
  // Per part: the index of its first record not read (its end when all were).
  std::vector<uint64_t> stopped(parts);
  auto part_begin = [n, parts](unsigned part) { return n * part / parts; };
  run_in_slices(n, parts, [&](size_t part, size_t begin, size_t end) {
    uint64_t i = begin;
    stopped[part] = begin + stream.visit_values<REL_T>(offset + begin * sizeof(REL_T), end - begin,
                                                       [&](const REL_T& record) {
      Relocation* relocation = block->make<Relocation>(i, in_model_order(record, mips64_le), purpose,
                                                       encoding_of<REL_T>(), machine);
      link_table_symbol(*relocation, binary, link_dynamic_symbols);
      relocation->set_binary(&binary);
      list[first + i++].reset(relocation);
    });
  });
  uint64_t made = 0;
  uint64_t cut = n;
  for (unsigned part = 0; part < parts; ++part) {
    made += stopped[part] - part_begin(part);
    if (stopped[part] < part_begin(part + 1)) {
      cut = std::min(cut, stopped[part]);
    }
  }
  block->settle(made);
  list.resize(first + cut);
  stream.set_position(offset + cut * sizeof(REL_T));
}

}  // namespace

bool has_little_endian_mips64_info(const Binary& binary, const BinaryStream& stream) {
  constexpr uint32_t EM_MIPS = 8;
  const bool file_little_endian = (std::endian::native == std::endian::little) != stream.should_swap();
  return binary.elf_class() == ElfClass::ELF64 && machine_of(binary) == EM_MIPS && file_little_endian;
}

uint64_t table_record_count(const BinaryStream& stream, uint64_t offset, uint64_t size, uint64_t record_size) {
  const uint64_t available = offset < stream.size() ? (stream.size() - offset) / record_size : 0;
  const uint64_t n = std::min<uint64_t>(size / record_size, available);
  if (n > MAX_TABLE_RELOCATIONS) {
    log_warn("The relocation table at 0x{:x} holds {} records; the first {} are read", offset, n,
             MAX_TABLE_RELOCATIONS);
    return MAX_TABLE_RELOCATIONS;
  }
  return n;
}

void link_table_symbol(Relocation& relocation, Binary& binary, bool link) {
  if (link && relocation.info() < binary.dynamic_symbols().size()) {
    relocation.set_symbol(binary.dynamic_symbols()[relocation.info()].get());
  }
}

bool append_relocation(Binary& binary, std::unique_ptr<Relocation> relocation) {
  try {
    relocation->set_binary(&binary);
    binary.relocations().push_back(std::move(relocation));
    return true;
  } catch (const std::bad_alloc&) {
    log_error("Can't allocate the relocation list");
    return false;
  }
}

uint64_t bytes_outside_headers(const Binary& binary, uint64_t file_size) {
  const bool is64 = binary.elf_class() == ElfClass::ELF64;
  // The bytes of a table at [offset, offset + size) that lie in the file; offset 0 names no
  // table.
  auto in_file = [file_size](uint64_t offset, uint64_t size) {
    return offset == 0 || offset >= file_size ? 0 : std::min(size, file_size - offset);
  };
  const Header& header = binary.header();
  const uint64_t headers = std::min<uint64_t>(file_size, is64 ? 64 : 52) +
                           in_file(header.section_headers_offset(), binary.sections().size() * (is64 ? 64 : 40)) +
                           in_file(header.program_headers_offset(), binary.segments().size() * (is64 ? 56 : 32));
  return file_size > headers ? file_size - headers : 0;
}

SectionRelocationBudget::SectionRelocationBudget(const Binary& binary, uint64_t file_size)
    : remaining_(bytes_outside_headers(binary, file_size)) {}

uint64_t SectionRelocationBudget::take(uint64_t wanted, const Section& section) {
  const uint64_t granted = std::min(wanted, remaining_);
  remaining_ -= granted;
  if (granted < wanted && !warned_) {
    warned_ = true;
    log_warn("Too many relocation bytes in sections; '{}' and the sections after it are read in part or not at all",
             section.name());
  }
  return granted;
}

namespace {

// A plain loop: large files hold hundreds of thousands of relocations, and the filtered view
// would test each through a std::function.
bool has_relocations_of(const Binary& binary, RelocationPurpose purpose) {
  return std::any_of(binary.relocations().begin(), binary.relocations().end(),
                     [purpose](const auto& relocation) { return relocation->purpose() == purpose; });
}

}  // namespace

template <class ELF_T, class REL_T>
Status parse_dt_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                            bool link_dynamic_symbols) {
  if (has_relocations_of(binary, RelocationPurpose::DYNAMIC)) {
    return {};
  }
  const uint64_t n = table_record_count(stream, offset, without_plt_tail(binary, offset, size), sizeof(REL_T));
  Binary::relocations_t& list = binary.relocations();
  const uint64_t room = n == 0 ? 0 : n + plt_records_to_come(binary, stream, sizeof(REL_T));
  if (list.capacity() < room) {
    try {
      list.reserve(room);
    } catch (const std::bad_alloc&) {
      log_error("Can't reserve {} relocations", room);
      return {};
    }
  }
  read_table<ELF_T, REL_T>(stream, binary, offset, n, RelocationPurpose::DYNAMIC, link_dynamic_symbols);
  return {};
}

template <class ELF_T, class REL_T>
Status read_plt_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                            bool link_dynamic_symbols) {
  const uint64_t n = table_record_count(stream, offset, size, sizeof(REL_T));
  read_table<ELF_T, REL_T>(stream, binary, offset, n, RelocationPurpose::PLTGOT, link_dynamic_symbols);
  return {};
}

template <class ELF_T, class REL_T>
Status parse_plt_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                             bool link_dynamic_symbols) {
  if (has_relocations_of(binary, RelocationPurpose::PLTGOT)) {
    return {};
  }
  return read_plt_relocations<ELF_T, REL_T>(stream, binary, offset, size, link_dynamic_symbols);
}

namespace {

Section* section_at(Binary& binary, uint32_t index) {
  return index != 0 && index < binary.sections().size() ? binary.sections()[index].get() : nullptr;
}

// The symbol of a section relocation: its symbol table (sh_link) says whether the index names
// a dynamic or a static symbol; without one, a dynamic symbol wins when the index has one.
Symbol* section_symbol(Binary& binary, uint32_t idx, const Section* table) {
  auto& dynamic = binary.dynamic_symbols();
  auto& statics = binary.symtab_symbols();
  if (idx != 0 && idx < dynamic.size()) {
    if (table == nullptr || table->type() == SectionType::DYNSYM) {
      return dynamic[idx].get();
    }
    if (table->type() == SectionType::SYMTAB && idx < statics.size()) {
      return statics[idx].get();
    }
    return nullptr;
  }
  if (idx < statics.size() && (table == nullptr || table->type() == SectionType::SYMTAB)) {
    return statics[idx].get();
  }
  return nullptr;
}

}  // namespace

template <class ELF_T, class REL_T>
Status parse_section_relocations(BinaryStream& stream, Binary& binary, const Section& section,
                                 SectionRelocationBudget& budget) {
  Section* applies_to = section_at(binary, section.information());
  Section* symbol_table = section_at(binary, section.link());
  const bool object_file = binary.header().file_type() == FileType::REL && binary.segments().empty();
  const uint32_t machine = machine_of(binary);
  const bool mips64_le = has_little_endian_mips64_info(binary, stream);

  const std::span<const uint8_t> content = section.content();
  uint64_t allowed = budget.take(content.size(), section);
  if (allowed < content.size()) {
    allowed -= allowed % sizeof(REL_T);  // a cut section ends at a whole record, quietly
  }
  SpanStream records(content.data(), allowed);
  records.set_swap(stream.should_swap());
  std::unordered_set<const Relocation*, SameRelocationHash, SameRelocation> kept;
  try {
    while (records.position() < records.size()) {
      const uint64_t at = records.position();
      Result<REL_T> record = records.read_value<REL_T>();
      if (!record) {
        log_warn("Can't parse relocation at offset: 0x{:04x} in {}", at, section.name());
        break;
      }
      auto relocation = std::make_unique<Relocation>(
          in_model_order(*record, mips64_le), object_file ? RelocationPurpose::OBJECT : RelocationPurpose::NONE, encoding_of<REL_T>(), machine);
      relocation->set_section(applies_to);
      relocation->set_symbol_table(symbol_table);
      relocation->set_symbol(section_symbol(binary, relocation->info(), symbol_table));
      if (kept.contains(relocation.get())) {
        continue;
      }
      kept.insert(relocation.get());
      if (!append_relocation(binary, std::move(relocation))) {
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    log_error("Can't allocate the relocations of {}", section.name());
  }
  return {};
}

template <class ELF_T>
Status parse_relocation_sections(BinaryStream& stream, Binary& binary) {
  const bool all = binary.relocations().empty();
  SectionRelocationBudget budget(binary, stream.size());
  // Indexing, not iterating: the readers append to the relocation list only, but the section
  // list is read by index to stay clear of any iterator the readers could disturb.
  for (size_t i = 0; i < binary.sections().size(); ++i) {
    const Section& section = *binary.sections()[i];
    if (!all && section.has(SectionFlag::ALLOC)) {
      continue;
    }
    if (section.type() == SectionType::REL) {
      parse_section_relocations<ELF_T, typename ELF_T::Rel>(stream, binary, section, budget);
    } else if (section.type() == SectionType::RELA) {
      parse_section_relocations<ELF_T, typename ELF_T::Rela>(stream, binary, section, budget);
    }
  }
  return {};
}

#define MORV_INSTANTIATE_RELOCATION_READERS(ELF_T, REL_T)                                                   \
  template Status parse_dt_relocations<ELF_T, REL_T>(BinaryStream&, Binary&, uint64_t, uint64_t, bool);     \
  template Status parse_plt_relocations<ELF_T, REL_T>(BinaryStream&, Binary&, uint64_t, uint64_t, bool);    \
  template Status read_plt_relocations<ELF_T, REL_T>(BinaryStream&, Binary&, uint64_t, uint64_t, bool);     \
  template Status parse_section_relocations<ELF_T, REL_T>(BinaryStream&, Binary&, const Section&,           \
                                                          SectionRelocationBudget&);

MORV_INSTANTIATE_RELOCATION_READERS(ELF32, ELF32::Rel)
MORV_INSTANTIATE_RELOCATION_READERS(ELF32, ELF32::Rela)
MORV_INSTANTIATE_RELOCATION_READERS(ELF64, ELF64::Rel)
MORV_INSTANTIATE_RELOCATION_READERS(ELF64, ELF64::Rela)
template Status parse_relocation_sections<ELF32>(BinaryStream&, Binary&);
template Status parse_relocation_sections<ELF64>(BinaryStream&, Binary&);

#undef MORV_INSTANTIATE_RELOCATION_READERS

// The parser's steps: its stream, its Binary and its switch.
template <class ELF_T, class REL_T>
Status Parser::parse_dt_relocations(uint64_t offset, uint64_t size) {
  return morv::parse_dt_relocations<ELF_T, REL_T>(*stream_, *binary_, offset, size, config_.with_dynamic_symbols);
}

// Only this reader makes PLT/GOT relocations, so before its first call the parser's own Binary
// holds none; the test of the list (a walk over every relocation read so far) is spared then.
template <class ELF_T, class REL_T>
Status Parser::parse_plt_relocations(uint64_t offset, uint64_t size) {
  if (!plt_table_read_) {
    plt_table_read_ = true;
    return morv::read_plt_relocations<ELF_T, REL_T>(*stream_, *binary_, offset, size, config_.with_dynamic_symbols);
  }
  return morv::parse_plt_relocations<ELF_T, REL_T>(*stream_, *binary_, offset, size, config_.with_dynamic_symbols);
}

template <class ELF_T>
void Parser::parse_section_relocations_phase() {
  parse_relocation_sections<ELF_T>(*stream_, *binary_);
}

#define MORV_INSTANTIATE_PARSER_STEPS(ELF_T)                                              \
  template Status Parser::parse_dt_relocations<ELF_T, ELF_T::Rel>(uint64_t, uint64_t);    \
  template Status Parser::parse_dt_relocations<ELF_T, ELF_T::Rela>(uint64_t, uint64_t);   \
  template Status Parser::parse_plt_relocations<ELF_T, ELF_T::Rel>(uint64_t, uint64_t);   \
  template Status Parser::parse_plt_relocations<ELF_T, ELF_T::Rela>(uint64_t, uint64_t);  \
  template void Parser::parse_section_relocations_phase<ELF_T>();

MORV_INSTANTIATE_PARSER_STEPS(ELF32)
MORV_INSTANTIATE_PARSER_STEPS(ELF64)

#undef MORV_INSTANTIATE_PARSER_STEPS

}  // namespace morv
