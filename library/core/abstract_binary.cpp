/*
 * Supplies the defaults a format inherits unless it overrides them, plus two non-virtual helpers
 * built on virtual answers: name lookup walks get_abstract_symbols(), and the default page size
 * depends on elf_machine().
 */
#include "core/abstract_binary.hpp"

#include "core/logger.hpp"
#include "core/visitor.hpp"

namespace morv {

namespace {

constexpr uint32_t kMachineSparcV9 = 43;
constexpr uint32_t kMachineLoongArch = 258;

}  // namespace

AbstractBinary::~AbstractBinary() = default;

void AbstractBinary::accept(Visitor& visitor) const { visitor.visit(*this); }

Result<uint64_t> AbstractBinary::get_function_address(const std::string&) const {
  log_error("Not implemented for this format");
  return ErrorCode::UNIMPLEMENTED;
}

std::ostream& AbstractBinary::print(std::ostream& os) const { return os; }

uint64_t AbstractBinary::page_size() const { return default_page_size(); }

// The list is a temporary, but its pointers refer to the model's own symbols, so the result
// outlives this call.
AbstractSymbol* AbstractBinary::get_symbol(const std::string& name) {
  for (AbstractSymbol* symbol : get_abstract_symbols()) {
    if (symbol->name() == name) {
      return symbol;
    }
  }
  return nullptr;
}

// Machine 43 gives 0x2000 only for ELF; other formats return 0x1000 before elf_machine() is asked.
uint64_t AbstractBinary::default_page_size() const {
  if (format_ != ExeFormat::FORMAT_ELF) {
    return 0x1000;
  }
  switch (elf_machine()) {
    case kMachineSparcV9:
      return 0x2000;
    case kMachineLoongArch:
      return 0x4000;
    default:
      return 0x1000;
  }
}

uint32_t AbstractBinary::elf_machine() const { return 0; }

}  // namespace morv
