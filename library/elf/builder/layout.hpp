#pragma once
// What one build has decided and encoded so far: new sizes, move decisions, cached table
// encodings and name-to-offset maps. Sizing fills a layout, placement and the writers read it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morv {

class Binary;
class Builder;
class Section;

class Layout {
 public:
  using offsets_t = std::unordered_map<std::string, uint32_t>;

  Layout(Binary& binary, Builder& builder, bool big_endian)
      : binary_(binary), big_endian_(big_endian), builder_(builder) {}
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  virtual ~Layout() = default;

  virtual offsets_t& section_name_offsets() { return section_name_offsets_; }
  virtual offsets_t& strtab_offsets() { return strtab_offsets_; }
  virtual std::vector<uint8_t>& raw_section_names() { return raw_section_names_; }
  virtual std::vector<uint8_t>& raw_strtab() { return raw_strtab_; }

  // The static symbol names live in the section-name table (sh_link of the first SHT_SYMTAB
  // equals e_shstrndx, both non-zero and inside the section table).
  bool is_strtab_shared() const;
  // Builds the section-name table once and returns its size.
  uint64_t section_names_size();
  // A name the placement step gives a section it adds; collected by section_names_size.
  void add_placement_name(std::string name) { placement_names_.push_back(std::move(name)); }
  // True when the section-name table keeps the file's bytes and every section its sh_name.
  bool section_names_kept() const { return section_names_kept_; }
  // Builds the .strtab once and returns its size; 0 when shared or without static symbols.
  uint64_t strtab_size();

  Binary& binary() { return binary_; }
  const Binary& binary() const { return binary_; }
  Builder& builder() { return builder_; }
  bool big_endian() const { return big_endian_; }

  Section* strtab_section() const { return strtab_section_; }
  void set_strtab_section(Section* section) { strtab_section_ = section; }
  uint32_t first_defined_dynsym_index() const { return first_defined_dynsym_index_; }
  void set_first_defined_dynsym_index(uint32_t index) { first_defined_dynsym_index_ = index; }

 protected:
  Binary& binary_;
  offsets_t section_name_offsets_;
  offsets_t strtab_offsets_;
  std::vector<uint8_t> raw_section_names_;
  std::vector<uint8_t> raw_strtab_;
  Section* strtab_section_ = nullptr;
  uint32_t first_defined_dynsym_index_ = UINT32_MAX;
  bool big_endian_ = false;
  bool section_names_kept_ = false;
  std::vector<std::string> placement_names_;
  Builder& builder_;

 private:
  bool keep_section_names(const std::vector<std::string>& extra_names);
};

}  // namespace morv
