/*
 * Declares in-memory records for the headers, tables and signing parts of a PE image, with public
 * members that start at zero, empty or null. Binary gathers the image records by value or by
 * owning pointer, while Signature is the root of the signing records. Related kinds share a base
 * (Debug, Attribute, ContentValue), so they can be held through one pointer type. Whoever fills a
 * record must keep its counts and sizes in step with its vectors.
 */
#pragma once
// The PE classes the structural hash visits beyond the resource and certificate models.
// Nothing in this system reads PE files, so these are plain records: each holds the members
// its hash visit feeds, and no more.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "other_formats/pe/x509_certificate.hpp"
#include "other_formats/visitable.hpp"

namespace morv::pe {

using Bytes = std::vector<uint8_t>;

// Thirty 16-bit words and the 32-bit e_lfanew, 64 bytes on disk; e_lfanew is the file offset of
// the PE signature.
class DosHeader : public Visitable<DosHeader> {
 public:
  uint16_t e_magic = 0, e_cblp = 0, e_cp = 0, e_crlc = 0, e_cparhdr = 0, e_minalloc = 0, e_maxalloc = 0;
  uint16_t e_ss = 0, e_sp = 0, e_csum = 0, e_ip = 0, e_cs = 0, e_lfarlc = 0, e_ovno = 0;
  std::array<uint16_t, 4> e_res{};
  uint16_t e_oemid = 0, e_oeminfo = 0;
  std::array<uint16_t, 10> e_res2{};
  uint32_t e_lfanew = 0;
};

class RichEntry : public Visitable<RichEntry> {
 public:
  uint16_t id = 0, build_id = 0;
  uint32_t count = 0;
};

// On disk the format masks the entries by XOR with the 32-bit key.
class RichHeader : public Visitable<RichHeader> {
 public:
  uint32_t key = 0;
  std::vector<RichEntry> entries;
};

// machine and characteristics are wider here than the 16-bit fields of the file.
class Header : public Visitable<Header> {
 public:
  std::array<uint8_t, 4> signature{};
  uint32_t machine = 0;
  uint16_t numberof_sections = 0;
  uint32_t time_date_stamp = 0, pointerto_symbol_table = 0, numberof_symbols = 0;
  uint16_t sizeof_optional_header = 0;
  uint32_t characteristics = 0;
};

class OptionalHeader : public Visitable<OptionalHeader> {
 public:
  static constexpr uint16_t PE32 = 0x10B;

  uint16_t magic = 0;
  uint8_t major_linker_version = 0, minor_linker_version = 0;
  uint32_t sizeof_code = 0, sizeof_initialized_data = 0, sizeof_uninitialized_data = 0;
  uint32_t addressof_entrypoint = 0, baseof_code = 0;
  // Only PE32 has this field.
  uint32_t baseof_data = 0;
  // 64 bits wide to fit PE32+ images too; a PE32 value needs only the low 32 bits.
  uint64_t imagebase = 0;
  uint32_t section_alignment = 0, file_alignment = 0;
  uint16_t major_operating_system_version = 0, minor_operating_system_version = 0;
  uint16_t major_image_version = 0, minor_image_version = 0;
  uint16_t major_subsystem_version = 0, minor_subsystem_version = 0;
  uint32_t win32_version_value = 0, sizeof_image = 0, sizeof_headers = 0, checksum = 0;
  uint16_t subsystem = 0, dll_characteristics = 0;
  uint64_t sizeof_stack_reserve = 0, sizeof_stack_commit = 0, sizeof_heap_reserve = 0, sizeof_heap_commit = 0;
  uint32_t loader_flags = 0, numberof_rva_and_size = 0;
};

// The file stores only an address and a size and tells directories apart by position, so type has
// to be filled in separately.
class DataDirectory : public Visitable<DataDirectory> {
 public:
  uint32_t rva = 0, size = 0, type = 0;
};

class TLS : public Visitable<TLS> {
 public:
  // These are virtual addresses with the image base included, not RVAs: with base 0x400000,
  // address 0x403000 is RVA 0x3000.
  uint64_t addressof_raw_data_start = 0, addressof_raw_data_end = 0;
  uint64_t addressof_index = 0, addressof_callbacks = 0;
  uint32_t sizeof_zero_fill = 0, characteristics = 0;
  Bytes data_template;
  std::vector<uint64_t> callbacks;
};

// size counts bytes in the file, virtual_size bytes in memory. Where virtual_size is larger, the
// loader fills the rest with zeros: 0x200 against 0x1000 leaves 0xE00 zero bytes.
class Section : public Visitable<Section> {
 public:
  std::string name;
  // The pointer to raw data.
  uint32_t offset = 0, size = 0, virtual_size = 0, virtual_address = 0;
  uint32_t pointerto_relocation = 0, pointerto_line_numbers = 0;
  uint16_t numberof_relocations = 0, numberof_line_numbers = 0;
  uint32_t characteristics = 0;
  Bytes content;
};

class RelocationEntry : public Visitable<RelocationEntry> {
 public:
  // The low 12 bits of the entry's word, and the 4 bits above them.
  uint16_t position = 0;
  uint32_t type = 0;
};

// One base-relocation block.
class Relocation : public Visitable<Relocation> {
 public:
  // Added to an entry's position to get the place to patch: the word 0x3A10 has type 3 and
  // position 0xA10, so with 0x2000 here the RVA is 0x2A10.
  uint32_t virtual_address = 0;
  std::vector<RelocationEntry> entries;
};

class ExportEntry : public Visitable<ExportEntry> {
 public:
  std::string name;
  uint16_t ordinal = 0;
  uint32_t address = 0;
  bool is_extern = false;
};

class Export : public Visitable<Export> {
 public:
  uint32_t characteristics = 0, time_date_stamp = 0;
  uint16_t major_version = 0, minor_version = 0;
  // The ordinal of the first slot in the address table: with a base of 5, the slot at index 2 has
  // ordinal 7.
  uint32_t ordinal_base = 0;
  std::string name;
  std::vector<ExportEntry> entries;
};

// A debug directory entry; base of the entries with a typed payload.
class Debug : public Visitable<Debug> {
 public:
  uint32_t characteristics = 0, time_date_stamp = 0;
  uint16_t major_version = 0, minor_version = 0;
  // The derived kinds do not set type themselves, so whoever creates one must assign it.
  uint32_t type = 0, sizeof_data = 0, addressof_rawdata = 0, pointerto_rawdata = 0;
};

// Middle of a three-level chain: a CodeViewPDB carries the Debug fields, this cv_signature and its
// own members.
class CodeView : public Visitable<CodeView, Debug> {
 public:
  uint32_t cv_signature = 0;
};

class CodeViewPDB : public Visitable<CodeViewPDB, CodeView> {
 public:
  // The GUID that, together with age, ties an image to its PDB file; it is separate from
  // cv_signature in the base.
  std::array<uint8_t, 16> signature{};
  uint32_t age = 0;
  std::string filename;
};

class PogoEntry : public Visitable<PogoEntry> {
 public:
  std::string name;
  uint32_t start_rva = 0, size = 0;
};

class Pogo : public Visitable<Pogo, Debug> {
 public:
  uint32_t signature = 0;
  std::vector<PogoEntry> entries;
};

class Repro : public Visitable<Repro, Debug> {
 public:
  Bytes hash;
};

// The top bit of the lookup entry, bit 31 in PE32 and bit 63 in PE32+, marks an import by ordinal,
// held in the low 16 bits. So 0x80000010 in PE32 means ordinal 16, with no hint or name to read.
class ImportEntry : public Visitable<ImportEntry> {
 public:
  // The lookup-table entry: an ordinal or the RVA of a hint/name record.
  uint64_t data = 0;
  uint16_t hint = 0;
  uint64_t iat_value = 0;
  std::string name;
};

class Import : public Visitable<Import> {
 public:
  uint32_t forwarder_chain = 0, timedatestamp = 0, import_address_table_rva = 0, import_lookup_table_rva = 0;
  std::string name;
  std::vector<ImportEntry> entries;
};

class DelayImportEntry : public Visitable<DelayImportEntry> {
 public:
  std::string name;
  uint64_t data = 0;
  uint32_t hint = 0;
};

class DelayImport : public Visitable<DelayImport> {
 public:
  uint32_t attribute = 0;
  std::string name;
  // Apart from timestamp, these are addresses in the image, not the data found there.
  uint32_t handle = 0, iat = 0, names_table = 0, biat = 0, uiat = 0, timestamp = 0;
  std::vector<DelayImportEntry> entries;
};

// Four 16-bit members make up the 8-byte table entry; the signed ones show 0xFFFF as -1.
class ResourceAccelerator : public Visitable<ResourceAccelerator> {
 public:
  int16_t flags = 0, ansi = 0;
  uint16_t id = 0;
  int16_t padding = 0;
};

// The value of a content info; its kinds have their own visits.
class ContentValue : public Object {
 public:
  std::string content_type;
};

class GenericContent : public Visitable<GenericContent, ContentValue> {
 public:
  Bytes raw;
};

class SpcIndirectData : public Visitable<SpcIndirectData, ContentValue> {
 public:
  Bytes digest;
  uint32_t digest_algorithm = 0;
};

class ContentInfo : public Visitable<ContentInfo> {
 public:
  // Owns the value and starts null, so test it before use. Deleting through ContentValue works
  // because Object has a virtual destructor. The pointer also makes ContentInfo, and Signature
  // with it, impossible to copy.
  std::unique_ptr<ContentValue> value;
};

// An authenticated or unauthenticated attribute of a signer; base of the attribute kinds.
class Attribute : public Visitable<Attribute> {
 public:
  // Stays 0 in the derived kinds until assigned, as none of them sets it; the creator must give
  // the value that matches the class.
  uint32_t type = 0;
};

class SignerInfo : public Visitable<SignerInfo> {
 public:
  uint32_t version = 0;
  Bytes serial_number;
  std::string issuer;
  uint32_t digest_algorithm = 0, digest_encryption_algorithm = 0;
  Bytes encrypted_digest;
  // Owning pointers keep the derived kinds whole, where a vector of plain Attribute would slice
  // them. They also let an attribute hold a SignerInfo or a Signature in turn.
  std::vector<std::unique_ptr<Attribute>> authenticated_attributes;
  std::vector<std::unique_ptr<Attribute>> unauthenticated_attributes;
};

class Signature : public Visitable<Signature> {
 public:
  uint32_t version = 0, digest_algorithm = 0;
  ContentInfo content_info;
  std::vector<X509Certificate> certificates;
  std::vector<SignerInfo> signers;
};

class ContentTypeAttribute : public Visitable<ContentTypeAttribute, Attribute> {
 public:
  std::string oid;
};

class GenericTypeAttribute : public Visitable<GenericTypeAttribute, Attribute> {
 public:
  Bytes raw;
  std::string oid;
};

// Adds no members, so only the inherited type is held.
class MsCounterSignAttribute : public Visitable<MsCounterSignAttribute, Attribute> {};

class MsManifestBinaryIdAttribute : public Visitable<MsManifestBinaryIdAttribute, Attribute> {
 public:
  std::string manifest_id;
};

class MsSpcNestedSignatureAttribute : public Visitable<MsSpcNestedSignatureAttribute, Attribute> {
 public:
  // A whole signature by value, whose signers may hold further nested ones, so a walk over the
  // attributes has to recurse.
  Signature signature;
};

class MsSpcStatementTypeAttribute : public Visitable<MsSpcStatementTypeAttribute, Attribute> {
 public:
  std::string oid;
};

class SpcRelaxedPeMarkerCheckAttribute : public Visitable<SpcRelaxedPeMarkerCheckAttribute, Attribute> {
 public:
  uint32_t value = 0;
};

class Pkcs9CounterSignatureAttribute : public Visitable<Pkcs9CounterSignatureAttribute, Attribute> {
 public:
  // The counter signer has attribute lists of its own, so a full walk recurses here as well.
  SignerInfo signer;
};

class Pkcs9MessageDigestAttribute : public Visitable<Pkcs9MessageDigestAttribute, Attribute> {
 public:
  Bytes digest;
};

class Pkcs9SigningTimeAttribute : public Visitable<Pkcs9SigningTimeAttribute, Attribute> {
 public:
  // Year, month, day, hour, minute, second.
  std::array<uint32_t, 6> time{};
};

class SpcSpOpusInfoAttribute : public Visitable<SpcSpOpusInfoAttribute, Attribute> {
 public:
  std::string program_name, more_info;
};

class Pkcs9AtSequenceNumberAttribute : public Visitable<Pkcs9AtSequenceNumberAttribute, Attribute> {
 public:
  uint32_t number = 0;
};

class SigningCertificateV2Attribute : public Visitable<SigningCertificateV2Attribute, Attribute> {};

class CodeIntegrity : public Visitable<CodeIntegrity> {
 public:
  uint16_t flags = 0, catalog = 0;
  uint32_t catalog_offset = 0, reserved = 0;
};

class LoadConfiguration : public Visitable<LoadConfiguration> {
 public:
  using Optional = std::optional<uint64_t>;

  uint32_t size = 0, time_date_stamp = 0;
  uint16_t major_version = 0, minor_version = 0;
  uint32_t global_flags_clear = 0, global_flags_set = 0, critical_section_default_timeout = 0;
  uint64_t decommit_free_block_threshold = 0, decommit_total_free_threshold = 0, lock_prefix_table = 0;
  uint64_t maximum_allocation_size = 0, virtual_memory_threshold = 0, process_affinity_mask = 0;
  uint32_t process_heap_flags = 0;
  uint16_t csd_version = 0, dependent_load_flags = 0;
  uint64_t editlist = 0, security_cookie = 0;

  // The members later versions of the directory added, present only when the directory's
  // size reaches them.
  Optional se_handler_table, se_handler_count, guard_cf_check_function_pointer;
  // Test has_value() before reading: an empty optional is a missing member, while a stored 0 is a
  // member that is there and zero.
  Optional guard_cf_dispatch_function_pointer, guard_cf_function_table, guard_cf_function_count;
  Optional guard_flags;
  std::optional<CodeIntegrity> code_integrity;
  Optional guard_address_taken_iat_entry_table, guard_address_taken_iat_entry_count;
  Optional guard_long_jump_target_table, guard_long_jump_target_count, dynamic_value_reloc_table;
  Optional hybrid_metadata_pointer, guard_rf_failure_routine, guard_rf_failure_routine_function_pointer;
  Optional dynamic_value_reloctable_offset, dynamic_value_reloctable_section, reserved2;
  Optional guard_rf_verify_stackpointer_function_pointer, hotpatch_table_offset, reserved3;
  Optional enclave_configuration_ptr, volatile_metadata_pointer, guard_eh_continuation_table;
  Optional guard_eh_continuation_count, guard_xfg_check_function_pointer;
  Optional guard_xfg_dispatch_function_pointer, guard_xfg_table_dispatch_function_pointer;
  Optional cast_guard_os_determined_failure_mode;
};

// Owns the whole tree and cannot be copied, because of its unique_ptr members.
class Binary : public Visitable<Binary> {
 public:
  DosHeader dos_header;
  Header header;
  OptionalHeader optional_header;
  // Each element has its own allocation, so pointers to it stay valid when the vector grows.
  std::vector<std::unique_ptr<DataDirectory>> data_directories;
  std::vector<std::unique_ptr<Section>> sections;
  std::vector<std::unique_ptr<Relocation>> relocations;
  std::vector<std::unique_ptr<Import>> imports;
  std::vector<std::unique_ptr<DelayImport>> delay_imports;
  // Elements may be CodeView, CodeViewPDB, Pogo or Repro objects, reached through Debug.
  std::vector<std::unique_ptr<Debug>> debug;
  // This and the two pointers below stay null until set, so check them before use.
  std::unique_ptr<RichHeader> rich_header;
  std::unique_ptr<TLS> tls;
  std::unique_ptr<LoadConfiguration> load_configuration;
};

}  // namespace morv::pe
