#include "other_formats/pe_hash.hpp"

#include "other_formats/pe/pe_shapes.hpp"

namespace morv {

PeHash::~PeHash() = default;

void PeHash::visit(const pe::Binary& binary) {
  process(binary.dos_header).process(binary.header).process(binary.optional_header);
  for (const auto& directory : binary.data_directories) process(*directory);
  for (const auto& section : binary.sections) process(*section);
  for (const auto& relocation : binary.relocations) process(*relocation);
  for (const auto& import : binary.imports) process(*import);
  for (const auto& import : binary.delay_imports) process(*import);
  for (const auto& debug : binary.debug) process(*debug);
  if (binary.rich_header) process(*binary.rich_header);
  if (binary.tls) process(*binary.tls);
  if (binary.load_configuration) process(*binary.load_configuration);
}

void PeHash::visit(const pe::DosHeader& h) {
  process_all(std::array{h.e_magic, h.e_cblp, h.e_cp, h.e_crlc, h.e_cparhdr, h.e_minalloc, h.e_maxalloc,
                         h.e_ss, h.e_sp, h.e_csum, h.e_ip, h.e_cs, h.e_lfarlc, h.e_ovno});
  process_all(h.e_res);
  process(size_t{h.e_oemid}).process(size_t{h.e_oeminfo});
  process_all(h.e_res2);
  process(size_t{h.e_lfanew});
}

void PeHash::visit(const pe::RichHeader& header) {
  process(size_t{header.key});
  for (const pe::RichEntry& entry : header.entries) process(entry);
}

void PeHash::visit(const pe::RichEntry& entry) {
  process(size_t{entry.id}).process(size_t{entry.build_id}).process(size_t{entry.count});
}

void PeHash::visit(const pe::Header& h) {
  process_all(h.signature);
  process(size_t{h.machine}).process(size_t{h.numberof_sections});
  process_all(std::array{h.time_date_stamp, h.pointerto_symbol_table, h.numberof_symbols});
  process(size_t{h.sizeof_optional_header}).process(size_t{h.characteristics});
}

void PeHash::visit(const pe::OptionalHeader& h) {
  process(size_t{static_cast<uint8_t>(h.magic & 0xFF)});
  process(size_t{h.major_linker_version}).process(size_t{h.minor_linker_version});
  process_all(std::array{h.sizeof_code, h.sizeof_initialized_data, h.sizeof_uninitialized_data,
                         h.addressof_entrypoint, h.baseof_code});
  if (h.magic == pe::OptionalHeader::PE32) process(size_t{h.baseof_data});
  process(static_cast<size_t>(h.imagebase));
  process(size_t{h.section_alignment}).process(size_t{h.file_alignment});
  process_all(std::array{h.major_operating_system_version, h.minor_operating_system_version,
                         h.major_image_version, h.minor_image_version, h.major_subsystem_version,
                         h.minor_subsystem_version});
  process_all(std::array{h.win32_version_value, h.sizeof_image, h.sizeof_headers, h.checksum});
  process(size_t{h.subsystem}).process(size_t{h.dll_characteristics});
  process_all(
      std::array{h.sizeof_stack_reserve, h.sizeof_stack_commit, h.sizeof_heap_reserve, h.sizeof_heap_commit});
  process(size_t{h.loader_flags}).process(size_t{h.numberof_rva_and_size});
}

void PeHash::visit(const pe::DataDirectory& directory) {
  process_all(std::array{directory.rva, directory.size, directory.type});
}

void PeHash::visit(const pe::TLS& tls) {
  process_all(std::array{tls.addressof_raw_data_start, tls.addressof_raw_data_end, tls.addressof_index,
                         tls.addressof_callbacks});
  process(size_t{tls.sizeof_zero_fill}).process(size_t{tls.characteristics});
  process(tls.data_template);
  process_all(tls.callbacks);
}

void PeHash::visit(const pe::Section& s) {
  process(s.name);
  process_all(std::array{s.offset, s.size, s.virtual_size, s.virtual_address, s.offset,
                         s.pointerto_relocation, s.pointerto_line_numbers});
  process(size_t{s.numberof_relocations}).process(size_t{s.numberof_line_numbers});
  process(size_t{s.characteristics}).process(s.content);
}

void PeHash::visit(const pe::Relocation& relocation) {
  process(size_t{relocation.virtual_address});
  for (const pe::RelocationEntry& entry : relocation.entries) process(entry);
}

void PeHash::visit(const pe::RelocationEntry& entry) {
  // The entry's word as the block stores it: type in the top four bits, position below.
  const auto word = static_cast<uint16_t>((entry.type << 12) | entry.position);
  process(size_t{word}).process(size_t{entry.position}).process(size_t{entry.type});
}

void PeHash::visit(const pe::Export& exports) {
  process(size_t{exports.characteristics}).process(size_t{exports.time_date_stamp});
  process(size_t{exports.major_version}).process(size_t{exports.minor_version});
  process(size_t{exports.ordinal_base}).process(exports.name);
  for (const pe::ExportEntry& entry : exports.entries) process(entry);
}

void PeHash::visit(const pe::ExportEntry& entry) {
  process(entry.name).process(size_t{entry.ordinal}).process(size_t{entry.address});
  process(size_t{entry.is_extern});
}

void PeHash::visit(const pe::Debug& d) {
  process(size_t{d.characteristics}).process(size_t{d.time_date_stamp});
  process(size_t{d.major_version}).process(size_t{d.minor_version});
  process_all(std::array{d.type, d.sizeof_data, d.addressof_rawdata, d.pointerto_rawdata});
}

void PeHash::visit(const pe::CodeView& code_view) {
  visit(static_cast<const pe::Debug&>(code_view));
  process(size_t{code_view.cv_signature});
}

void PeHash::visit(const pe::CodeViewPDB& pdb) {
  visit(static_cast<const pe::CodeView&>(pdb));
  process_byte_array(pdb.signature);
  process(size_t{pdb.age}).process(pdb.filename);
}

void PeHash::visit(const pe::Import& import) {
  process_all(std::array{import.forwarder_chain, import.timedatestamp, import.import_address_table_rva,
                         import.import_lookup_table_rva});
  process(import.name);
  for (const pe::ImportEntry& entry : import.entries) process(entry);
}

void PeHash::visit(const pe::ImportEntry& entry) {
  process(static_cast<size_t>(entry.data)).process(size_t{entry.hint});
  process(static_cast<size_t>(entry.iat_value)).process(entry.name);
  process(static_cast<size_t>(entry.data));
}

void PeHash::visit(const pe::DelayImport& import) {
  process(size_t{import.attribute}).process(import.name);
  process_all(
      std::array{import.handle, import.iat, import.names_table, import.biat, import.uiat, import.timestamp});
  for (const pe::DelayImportEntry& entry : import.entries) process(entry);
}

void PeHash::visit(const pe::DelayImportEntry& entry) {
  process(entry.name).process(static_cast<size_t>(entry.data)).process(size_t{entry.hint});
}

void PeHash::visit(const pe::LoadConfiguration& c) {
  process_all(std::array<size_t, 4>{c.size, c.time_date_stamp, c.major_version, c.minor_version});
  process_all(std::array{c.global_flags_clear, c.global_flags_set, c.critical_section_default_timeout});
  process_all(std::array{c.decommit_free_block_threshold, c.decommit_total_free_threshold,
                         c.lock_prefix_table, c.maximum_allocation_size, c.virtual_memory_threshold,
                         c.process_affinity_mask});
  process(size_t{c.process_heap_flags})
      .process(size_t{c.csd_version})
      .process(size_t{c.dependent_load_flags});
  process(static_cast<size_t>(c.editlist)).process(static_cast<size_t>(c.security_cookie));

  auto present = [this](const std::optional<uint64_t>& member) {
    if (member) process(static_cast<size_t>(*member));
  };
  for (const auto* member : {&c.se_handler_table, &c.se_handler_count, &c.guard_cf_check_function_pointer,
                             &c.guard_cf_dispatch_function_pointer, &c.guard_cf_function_table,
                             &c.guard_cf_function_count, &c.guard_flags}) {
    present(*member);
  }
  if (c.code_integrity) process(*c.code_integrity);
  for (const auto* member : {&c.guard_address_taken_iat_entry_table,
                             &c.guard_address_taken_iat_entry_count,
                             &c.guard_long_jump_target_table,
                             &c.guard_long_jump_target_count,
                             &c.dynamic_value_reloc_table,
                             &c.hybrid_metadata_pointer,
                             &c.guard_rf_failure_routine,
                             &c.guard_rf_failure_routine_function_pointer,
                             &c.dynamic_value_reloctable_offset,
                             &c.dynamic_value_reloctable_section,
                             &c.reserved2,
                             &c.guard_rf_verify_stackpointer_function_pointer,
                             &c.hotpatch_table_offset,
                             &c.reserved3,
                             &c.enclave_configuration_ptr,
                             &c.volatile_metadata_pointer,
                             &c.guard_eh_continuation_table,
                             &c.guard_eh_continuation_count,
                             &c.guard_xfg_check_function_pointer,
                             &c.guard_xfg_dispatch_function_pointer,
                             &c.guard_xfg_table_dispatch_function_pointer,
                             &c.cast_guard_os_determined_failure_mode}) {
    present(*member);
  }
}

void PeHash::visit(const pe::CodeIntegrity& integrity) {
  process(size_t{integrity.flags}).process(size_t{integrity.catalog});
  process(size_t{integrity.catalog_offset}).process(size_t{integrity.reserved});
}

void PeHash::visit(const pe::Pogo& pogo) {
  visit(static_cast<const pe::Debug&>(pogo));
  process(size_t{pogo.signature});
  for (const pe::PogoEntry& entry : pogo.entries) process(entry);
}

void PeHash::visit(const pe::PogoEntry& entry) {
  process(entry.name).process(size_t{entry.start_rva}).process(size_t{entry.size});
}

void PeHash::visit(const pe::Repro& repro) {
  visit(static_cast<const pe::Debug&>(repro));
  process(repro.hash);
}

}  // namespace morv
