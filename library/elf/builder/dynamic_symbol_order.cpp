// The order the loader needs in a dynamic symbol table: local symbols first (sh_info counts
// them), and every symbol the GNU hash must find in the tail it covers.
#include <algorithm>
#include <optional>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

using symbols_t = Binary::symbols_t;

bool is_local(const std::unique_ptr<Symbol>& s) { return s->binding() == SymbolBinding::LOCAL; }

// Undefined and without a canonical PLT address: nothing can look it up. An undefined symbol
// with a value (function-pointer equality in non-PIE programs) must stay hashed.
bool is_unhashed(const std::unique_ptr<Symbol>& s) { return s->shndx() == 0 && s->value() == 0; }

uint32_t first_hashed(const symbols_t& symbols, size_t from) {
  const auto it = std::find_if(symbols.begin() + static_cast<ptrdiff_t>(from), symbols.end(),
                               [](const auto& s) { return !is_unhashed(s); });
  return static_cast<uint32_t>(it - symbols.begin());
}

// The start of the hashed tail when the list is already in an order the loader accepts: local
// symbols first and, with a GNU hash, every symbol it must find at or behind its symoffset.
std::optional<uint32_t> ordered_tail(const Binary& binary, size_t locals) {
  const symbols_t& symbols = binary.dynamic_symbols();
  if (!std::is_partitioned(symbols.begin(), symbols.end(), is_local)) {
    return std::nullopt;
  }
  const GnuHash* gnu = binary.gnu_hash();
  if (gnu == nullptr) {
    return first_hashed(symbols, locals);
  }
  const uint32_t offset = gnu->symbol_index();
  if (offset < locals || offset > symbols.size()) {
    return std::nullopt;
  }
  const auto head_end = symbols.begin() + offset;
  const auto start = symbols.begin() + static_cast<ptrdiff_t>(locals);
  if (!std::all_of(start, head_end, is_unhashed)) {
    return std::nullopt;
  }
  return offset;
}

}  // namespace

uint32_t Builder::sort_dynamic_symbols() {
  symbols_t& symbols = binary_.dynamic_symbols();
  const auto locals = static_cast<size_t>(std::count_if(symbols.begin(), symbols.end(), is_local));
  const std::optional<uint32_t> tail = ordered_tail(binary_, locals);
  // Symbol indexes are only free to change when the table itself is written again.
  const bool rewritten = config_.rebuild_dynsym && binary_.get_dynamic_entry(DynamicTag::SYMTAB) != nullptr;
  if (!tail && !rewritten) {
    return first_hashed(symbols, 0);
  }
  if (!tail) {
    std::stable_partition(symbols.begin(), symbols.end(), is_local);
    std::stable_partition(symbols.begin() + static_cast<ptrdiff_t>(locals), symbols.end(), is_unhashed);
  }
  if (Section* dynsym = binary_.get_section(".dynsym"); dynsym != nullptr && dynsym->information() != locals) {
    dynsym->set_information(static_cast<uint32_t>(locals));
  }
  return tail ? *tail : first_hashed(symbols, locals);
}

// On MIPS the order of the global dynamic symbols follows the GOT (DT_MIPS_GOTSYM), which
// nothing here re-points: such a table must stay as it is.
Status Builder::check_dynamic_symbol_order() {
  if (binary_.header().machine_type() != MachineType::MIPS || !config_.rebuild_dynsym ||
      binary_.get_dynamic_entry(DynamicTag::SYMTAB) == nullptr) {
    return {};
  }
  const symbols_t& symbols = binary_.dynamic_symbols();
  const auto locals = static_cast<size_t>(std::count_if(symbols.begin(), symbols.end(), is_local));
  if (ordered_tail(binary_, locals)) {
    return {};
  }
  log_error("The dynamic symbols of a MIPS file follow its GOT and can't be reordered");
  return ErrorCode::BUILD_FAILED;
}

}  // namespace morv
