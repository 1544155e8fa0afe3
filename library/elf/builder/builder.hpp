#pragma once
// Turns one Binary back into an ELF image and saves it. A Builder serves one build and one
// save: construct, build, write when the build succeeded, destroy.
//
// A build runs in phases: sizing (every enabled table gets its new size and, where it has a
// byte encoding, its cached bytes in the layout), placement (what no longer fits moves to new
// space), writing (each table at the address its dynamic entry, segment or section names,
// then the section table, the program headers and the ELF header), and the overlay.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/output_stream.hpp"
#include "elf/builder/image_output.hpp"
#include "elf/builder/input_copy.hpp"
#include "elf/builder/likely_moves.hpp"
#include "elf/builder/part_store.hpp"
#include "core/result.hpp"
#include "elf/builder/builder_config.hpp"

namespace morv {

class Binary;
class ExeLayout;
class Layout;
class ObjectFileLayout;
struct NoteGroup;

class Builder {
 public:
  // The Binary is borrowed for the builder's lifetime; the configuration is copied.
  Builder(Binary& binary, BuilderConfig config);
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  // Builds the new image in memory, editing the Binary on the way.
  Status build();
  // Before the build: a save to a path where no file is yet starts copying the input there
  // meanwhile (see input_copy.hpp). Optional; write() works without it.
  void prepare_save(const std::string& path);
  // After a hole moved the input's bytes: that copy follows them.
  void follow_input_moves();
  // Saves the built image over the path in one piece (see builder_save.cpp).
  Status write(const std::string& path);

  const BuilderConfig& config() const { return config_; }
  BuilderConfig& config() { return config_; }
  ImageOutput& output() { return output_; }
  // The whole image in memory, its file ranges read in first: for callers that inspect it.
  const std::vector<uint8_t>& image();
  Binary& binary() { return binary_; }
  Layout* layout() { return layout_.get(); }
  // The layout of an executable, library or core file; null for other types.
  ExeLayout* exe_layout();
  ObjectFileLayout* object_file_layout();

  // Stores bytes at an address through the segment (in an object file, the section) that
  // holds it; fails after a log line when nothing holds it or the bytes run past its end.
  Status patch_address(uint64_t address, const std::vector<uint8_t>& bytes);
  // Stores the `size` bytes that `encode` gives there part by part (see part_store.hpp), the
  // parts of a large table on several threads; logs as Binary::patch_address does when nothing
  // holds the address or the bytes run past the end of what holds it.
  void patch_address_in_parts(uint64_t address, uint64_t size, const PartEncoder& encode);

  // --- Steps shared by both builds.
  // Reorders the dynamic symbols when needed; returns the index of the first hashed one.
  uint32_t sort_dynamic_symbols();
  Status check_dynamic_symbol_order();

  // --- Writers of the executable and library build, in the order the build runs them.
  template <class ELF>
  Status write_hash_tables();
  Status write_dynstr();
  template <class ELF>
  Status write_interpreter();
  template <class ELF>
  Status write_notes();
  template <class ELF>
  Status write_dynamic();
  template <class ELF>
  Status write_dynamic_symbols();
  template <class ELF>
  Status write_symbol_versions();
  template <class ELF>
  Status write_version_definitions();
  template <class ELF>
  Status write_version_requirements();
  template <class ELF>
  Status write_relr();
  template <class ELF>
  Status write_android_relocations();
  template <class ELF>
  Status write_dynamic_relocations();
  template <class ELF>
  Status write_plt_relocations();
  template <class ELF>
  Status write_symtab();
  template <class ELF>
  Status write_sections();
  template <class ELF>
  Status write_segments();
  template <class ELF>
  Status write_header();

 private:
  template <class ELF>
  Status build_for_class();
  void remove_empty_version_requirements();
  template <class ELF>
  Status build_exe_lib();
  template <class ELF>
  Status build_object_file();

  // --- Steps of the object-file build.
  template <class ELF>
  Status size_object_tables();
  template <class ELF>
  Status size_relocation_sections();
  template <class ELF>
  Status write_object_symtab();
  template <class ELF>
  Status write_object_relocations();

  // --- Sizing steps of the executable and library build, in their fixed order.
  template <class ELF>
  Status size_tables();
  void size_interpreter();
  Status size_notes();
  Status gather_moving_notes();
  Status size_gnu_hash();
  Status size_sysv_hash();
  template <class ELF>
  void size_dynamic();
  template <class ELF>
  void size_dynamic_relocations();
  template <class ELF>
  void size_relr(bool force = false);
  template <class ELF>
  void size_android_relocations(bool force = false);
  template <class ELF>
  void size_plt_relocations();
  void size_dynstr();
  template <class ELF>
  void size_dynsym();
  template <class ELF>
  void size_arrays();
  void size_versym();
  Status size_verdef();
  void size_verneed();
  void size_section_names();
  template <class ELF>
  Status size_symtab();
  // Fails when putting the static symbols in ELF order would shift indexes other sections hold.
  Status check_static_symbol_order();

  // Gives the program-header table its room before placement, and sizes the compact relocation
  // tables again from the addresses that may have moved.
  template <class ELF>
  void settle_relocation_addresses();
  // Encodes the relocation tables from the final addresses, checks that each fits, and sets
  // their size entries, all before the dynamic table is encoded.
  template <class ELF>
  Status finish_relocation_tables();
  template <class ELF>
  Status prepare_compact_tables();
  template <class ELF>
  Status prepare_record_tables();

  // --- Writers and trailing bytes, in their fixed order.
  template <class ELF>
  Status run_writers();
  // The init, preinit and fini arrays, with their size entries set to what is written.
  template <class ELF>
  Status write_arrays();
  void place_note_sections(const NoteGroup& group);
  void write_overlay();
  Status finish_image();

  BuilderConfig config_;
  ImageOutput output_;
  std::vector<uint8_t> image_;
  InputCopy input_copy_;
  // File ranges of the input the background copy leaves out: the build rewrites them whole.
  std::vector<InputSpan> copy_skips_;
  Binary& binary_;
  std::unique_ptr<Layout> layout_;
};

}  // namespace morv
