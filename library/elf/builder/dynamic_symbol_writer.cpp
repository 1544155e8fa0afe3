#include "elf/builder/dynamic_symbol_writer.hpp"

#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"

namespace morv {

template <class ELF_T>
Result<std::vector<uint8_t>> encode_dynamic_symbols(const Binary::symbols_t& symbols, const StringOffsets& offsets,
                                                    bool big_endian) {
  using Sym = typename ELF_T::Sym;
  using Word = typename ELF_T::uint;
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(symbols.size() * sizeof(Sym));
  for (const auto& symbol : symbols) {
    auto offset = offsets.find(symbol->name());
    if (offset == offsets.end()) {
      log_error("Unable to find the symbol offset for '{}' in the string table", symbol->name());
      return ErrorCode::LOOKUP_FAILED;
    }
    Sym record{};
    record.st_name = offset->second;
    record.st_value = static_cast<Word>(symbol->value());
    record.st_size = static_cast<Word>(symbol->size());
    record.st_info = symbol->information();
    record.st_other = symbol->other();
    record.st_shndx = symbol->shndx();
    out.write_value(record);
  }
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

template Result<std::vector<uint8_t>> encode_dynamic_symbols<ELF32>(const Binary::symbols_t&, const StringOffsets&,
                                                                    bool);
template Result<std::vector<uint8_t>> encode_dynamic_symbols<ELF64>(const Binary::symbols_t&, const StringOffsets&,
                                                                    bool);

}  // namespace morv
