/*
 * Turns the binary's dynamic symbols into the bytes of the symbol table and of the version table,
 * and puts them where DT_SYMTAB and DT_VERSYM point. The work has two stages: the size functions
 * note in the layout how much new room a table needs, and the write functions later encode it and
 * patch it in. Both encoders walk the same symbol list, so record i of one table belongs to record
 * i of the other, and that list must be in its final order before either is written. An encoder
 * returns a whole table or an error, so a failed encoding patches nothing.
 */
#include "elf/builder/dynamic_symbol_writer.hpp"

#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"

namespace morv {

// The fields are set by name because ELF32 and ELF64 store them in a different order; a record
// takes 16 bytes in the first and 24 in the second.
template <class ELF_T>
Result<std::vector<uint8_t>> encode_dynamic_symbols(const Binary::symbols_t& symbols,
                                                    std::span<const uint32_t> name_offsets, bool big_endian) {
  using Sym = typename ELF_T::Sym;
  using Word = typename ELF_T::uint;
  // Offsets and symbols are paired by index alone, so a shorter list would be read past its end in
  // the loop below.
  if (name_offsets.size() != symbols.size()) {
    log_error("{} name offsets for {} dynamic symbols", name_offsets.size(), symbols.size());
    return ErrorCode::LOOKUP_FAILED;
  }
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(symbols.size() * sizeof(Sym));
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Symbol& symbol = *symbols[i];
    Sym record{};
    record.st_name = name_offsets[i];
    record.st_value = static_cast<Word>(symbol.value());
    record.st_size = static_cast<Word>(symbol.size());
    record.st_info = symbol.information();
    record.st_other = symbol.other();
    record.st_shndx = symbol.shndx();
    out.write_value(record);
  }
  // One check after the loop covers every write, so a stream that failed midway yields an error
  // and not a short table.
  if (out.failed()) {
    log_error("Can't allocate the dynamic symbol table");
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

Result<std::vector<uint8_t>> encode_symbol_versions(const Binary::symbols_t& symbols, bool big_endian) {
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(2 * symbols.size());
  for (const auto& symbol : symbols) {
    // Tested before the version is dereferenced below.
    if (!symbol->has_version()) {
      log_error("No version associated with the symbol {}", symbol->name());
      return ErrorCode::LOOKUP_FAILED;
    }
    out.write_value(symbol->symbol_version()->value());
  }
  if (out.failed()) {
    log_error("Can't allocate the symbol version table");
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

// The template bodies live in this source file, so other files can link only against the classes
// instantiated here.
template Result<std::vector<uint8_t>> encode_dynamic_symbols<ELF32>(const Binary::symbols_t&,
                                                                    std::span<const uint32_t>, bool);
template Result<std::vector<uint8_t>> encode_dynamic_symbols<ELF64>(const Binary::symbols_t&,
                                                                    std::span<const uint32_t>, bool);

template <class ELF>
void Builder::size_dynsym() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_dynsym || binary_.get_dynamic_entry(DynamicTag::SYMTAB) == nullptr) {
    return;
  }
  const uint64_t size = binary_.dynamic_symbols().size() * sizeof(typename ELF::Sym);
  // Room is asked for only when the old place is too small or a move is forced. For ELF64, a
  // parsed table of 240 bytes holds 10 symbols: an eleventh needs 264, which is recorded, while 9
  // need 216 and the table stays where it is.
  if (binary_.parsed_sizes().dynsym_size < size || config_.force_relocation) {
    layout.new_dynsym_size = size;
  }
}

// The table holds one index per dynamic symbol, whatever the number of versions is.
void Builder::size_versym() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_versym || binary_.get_dynamic_entry(DynamicTag::VERSYM) == nullptr) {
    return;
  }
  const uint64_t size = 2 * binary_.dynamic_symbols().size();
  // With 11 symbols the table needs 22 bytes, so a parsed size of 20 asks for new room and one of
  // 22 doesn't.
  if (binary_.parsed_sizes().versym_size < size || config_.force_relocation) {
    layout.new_versym_size = size;
  }
}

// The names take their offsets in the new string table; without it no name has one and the
// table is refused, since the symbols may have been reordered.
template <class ELF>
Status Builder::write_dynamic_symbols() {
  const DynamicEntry* symtab = binary_.get_dynamic_entry(DynamicTag::SYMTAB);
  if (symtab == nullptr) {
    log_error("Can't find the DT_SYMTAB entry");
    return ErrorCode::LOOKUP_FAILED;
  }
  ExeLayout& layout = *exe_layout();
  // This call matches the offsets to the symbols again if their order changed after the string
  // table was planned, so it has to come before the encoding.
  Result<std::span<const uint32_t>> name_offsets = layout.dynsym_name_offsets();
  if (!name_offsets) {
    return name_offsets.error();
  }
  Result<std::vector<uint8_t>> table =
      encode_dynamic_symbols<ELF>(binary_.dynamic_symbols(), *name_offsets, layout.big_endian());
  if (!table) {
    return table.error();
  }
  // The address is read from the entry at this moment, so a table that moves needs its new address
  // in DT_SYMTAB before this runs.
  return patch_address(static_cast<typename ELF::uint>(symtab->value()), *table);
}

template <class ELF>
Status Builder::write_symbol_versions() {
  // A mismatch is only worth a warning: the encoder takes each index from the symbol itself and
  // doesn't read this list.
  if (binary_.symbol_versions().size() != binary_.dynamic_symbols().size()) {
    log_warn("The number of symbol version is different from the number of dynamic symbols {} != {}",
             binary_.symbol_versions().size(), binary_.dynamic_symbols().size());
  }
  const DynamicEntry* versym = binary_.get_dynamic_entry(DynamicTag::VERSYM);
  if (versym == nullptr) {
    log_error("Can't find DT_VERSYM entry");
    return ErrorCode::LOOKUP_FAILED;
  }
  Result<std::vector<uint8_t>> table = encode_symbol_versions(binary_.dynamic_symbols(), exe_layout()->big_endian());
  if (!table) {
    return table.error();
  }
  return patch_address(static_cast<typename ELF::uint>(versym->value()), *table);
}

#define MORV_DYNSYM_INSTANTIATE(ELF)                      \
  template void Builder::size_dynsym<ELF>();              \
  template Status Builder::write_dynamic_symbols<ELF>();  \
  template Status Builder::write_symbol_versions<ELF>();
MORV_DYNSYM_INSTANTIATE(ELF32)
MORV_DYNSYM_INSTANTIATE(ELF64)
#undef MORV_DYNSYM_INSTANTIATE

}  // namespace morv
