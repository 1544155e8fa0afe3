#pragma once
// Format-independent base of a binary: what every executable format's model answers.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/abstract_header.hpp"
#include "core/abstract_relocation.hpp"
#include "core/abstract_section.hpp"
#include "core/abstract_symbol.hpp"
#include "core/object.hpp"
#include "core/result.hpp"

namespace morv {

enum class ExeFormat : uint32_t {
  FORMAT_UNKNOWN = 0,
  FORMAT_ELF = 1,
};

// How a format-independent caller means an address it hands to a patch; ELF ignores it.
enum class AddressKind : uint32_t {
  ADDRESS_AUTO = 0,
  ADDRESS_RVA = 1,
  ADDRESS_VA = 2,
};

class AbstractBinary : public Object {
 public:
  explicit AbstractBinary(ExeFormat format) : format_(format) {}
  AbstractBinary(const AbstractBinary&) = delete;
  AbstractBinary& operator=(const AbstractBinary&) = delete;
  ~AbstractBinary() override;

  void accept(Visitor& visitor) const override;

  virtual void remove_section_by_name(const std::string& name, bool clear) = 0;
  virtual uint64_t entrypoint() const = 0;
  // Formats without function lookup log and report UNIMPLEMENTED.
  virtual Result<uint64_t> get_function_address(const std::string& name) const;
  virtual void patch_address(uint64_t address, const std::vector<uint8_t>& bytes,
                             AddressKind kind = AddressKind::ADDRESS_AUTO) = 0;
  virtual void patch_address_integer(uint64_t address, uint64_t value, size_t size) = 0;
  // A borrowed view, valid until the underlying bytes change; empty when nothing maps there.
  virtual std::span<const uint8_t> get_content_from_virtual_address(uint64_t address,
                                                                    uint64_t size) const = 0;
  virtual bool is_pie() const = 0;
  virtual bool has_nx() const = 0;
  virtual uint64_t imagebase() const = 0;
  virtual std::vector<Function> get_ctor_functions() const = 0;
  virtual Result<uint64_t> offset_to_virtual_address(uint64_t offset, uint64_t slide = 0) const = 0;
  virtual std::ostream& print(std::ostream& os) const;
  virtual uint64_t page_size() const;
  virtual AbstractHeader get_abstract_header() const = 0;
  // Non-owning views into the model's lists, valid until those lists change.
  virtual std::vector<AbstractSymbol*> get_abstract_symbols() = 0;
  virtual std::vector<AbstractSection*> get_abstract_sections() = 0;
  virtual std::vector<AbstractRelocation*> get_abstract_relocations() = 0;
  virtual std::vector<Function> get_exported_functions() const = 0;
  virtual std::vector<Function> get_imported_functions() const = 0;
  virtual std::vector<std::string> get_imported_libraries() const = 0;

  // First symbol of the abstract list with exactly this name, or null.
  AbstractSymbol* get_symbol(const std::string& name);

  // Page size the format and machine use when nothing else is configured.
  uint64_t default_page_size() const;

  ExeFormat format() const { return format_; }
  uint64_t input_file_size() const { return input_file_size_; }
  void set_input_file_size(uint64_t size) { input_file_size_ = size; }

 protected:
  // The file's e_machine for the machine-dependent defaults; a format answers it from its
  // own header so the value never goes stale after the header is edited.
  virtual uint32_t elf_machine() const;

 private:
  ExeFormat format_;
  uint64_t input_file_size_ = 0;
};

}  // namespace morv
