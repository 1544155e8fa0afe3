/*
 * Holds a parsed version resource as values nested by containment: a VersionResource has the fixed
 * information, at most one StringFileInfo and at most one VarFileInfo, the last two as Results
 * that stay errors until their setters are called. The setters and add methods store what they are
 * given without checks, so validation lies with whoever fills the model. Lists keep the order of
 * adding, duplicates included.
 */
#pragma once
// The model of a VS_VERSIONINFO resource: the fixed file information, the StringFileInfo
// with its string tables and the VarFileInfo with its "Translation" values.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/object.hpp"
#include "core/result.hpp"

namespace morv::pe {

// VS_FIXEDFILEINFO, in file order.
struct FixedFileInfo {
  // The parser only warns about another signature, so dwSignature may hold a different value.
  static constexpr uint32_t SIGNATURE = 0xFEEF04BD;

  uint32_t dwSignature = 0;
  uint32_t dwStrucVersion = 0;
  uint32_t dwFileVersionMS = 0;
  uint32_t dwFileVersionLS = 0;
  uint32_t dwProductVersionMS = 0;
  uint32_t dwProductVersionLS = 0;
  // Tells which bits of dwFileFlags are meaningful; a flag outside the mask says nothing.
  uint32_t dwFileFlagsMask = 0;
  uint32_t dwFileFlags = 0;
  uint32_t dwFileOS = 0;
  uint32_t dwFileType = 0;
  uint32_t dwFileSubtype = 0;
  uint32_t dwFileDateMS = 0;
  uint32_t dwFileDateLS = 0;
};

// One String block: a key and its value (empty when the block holds none).
struct VersionString {
  std::u16string key;
  std::u16string value;
};

// One Var block, by the format always keyed "Translation".
struct VersionVar {
  uint16_t type = 0;
  std::u16string key;
  // Each value pairs a language in the low 16 bits with a code page in the high 16: 0x04B00409 is
  // language 0x0409 and code page 1200.
  std::vector<uint32_t> values;
};

// A StringTable: its key names the language and code page as eight hex digits.
class VersionStringTable : public Object {
 public:
  VersionStringTable() = default;
  VersionStringTable(const VersionStringTable&) = default;
  // Declaring the destructor suppresses the implicit moves, so they are defaulted by name. Without
  // them, the std::move in add_table would copy the table's strings.
  VersionStringTable(VersionStringTable&&) = default;
  VersionStringTable& operator=(const VersionStringTable&) = default;
  VersionStringTable& operator=(VersionStringTable&&) = default;
  ~VersionStringTable() override;

  void accept(Visitor& visitor) const override;

  uint16_t type() const { return type_; }
  void set_type(uint16_t type) { type_ = type; }
  const std::u16string& key() const { return key_; }
  void set_key(std::u16string key) { key_ = std::move(key); }
  const std::vector<VersionString>& entries() const { return entries_; }
  void add_entry(VersionString entry) { entries_.push_back(std::move(entry)); }

 private:
  uint16_t type_ = 0;
  // Language first, then code page, the other way round from a Translation number: "040904B0" is
  // 0x0409 and 0x04B0. The key is stored as given, without a check of the digits.
  std::u16string key_;
  std::vector<VersionString> entries_;
};

// Two tables with the same key are both kept, so a lookup by language has to decide which one
// counts.
class StringFileInfo : public Object {
 public:
  StringFileInfo() = default;
  StringFileInfo(const StringFileInfo&) = default;
  StringFileInfo(StringFileInfo&&) = default;
  StringFileInfo& operator=(const StringFileInfo&) = default;
  StringFileInfo& operator=(StringFileInfo&&) = default;
  ~StringFileInfo() override;

  void accept(Visitor& visitor) const override;

  uint16_t type() const { return type_; }
  void set_type(uint16_t type) { type_ = type; }
  const std::u16string& key() const { return key_; }
  void set_key(std::u16string key) { key_ = std::move(key); }
  const std::vector<VersionStringTable>& tables() const { return tables_; }
  void add_table(VersionStringTable table) { tables_.push_back(std::move(table)); }

 private:
  uint16_t type_ = 0;
  std::u16string key_;
  std::vector<VersionStringTable> tables_;
};

class VarFileInfo : public Object {
 public:
  VarFileInfo() = default;
  VarFileInfo(const VarFileInfo&) = default;
  VarFileInfo(VarFileInfo&&) = default;
  VarFileInfo& operator=(const VarFileInfo&) = default;
  VarFileInfo& operator=(VarFileInfo&&) = default;
  ~VarFileInfo() override;

  void accept(Visitor& visitor) const override;

  uint16_t type() const { return type_; }
  void set_type(uint16_t type) { type_ = type; }
  const std::u16string& key() const { return key_; }
  void set_key(std::u16string key) { key_ = std::move(key); }
  const std::vector<VersionVar>& vars() const { return vars_; }
  void add_var(VersionVar var) { vars_.push_back(std::move(var)); }

 private:
  uint16_t type_ = 0;
  std::u16string key_;
  std::vector<VersionVar> vars_;
};

// The root of the model. A reader must test the Result of string_file_info or var_file_info before
// using its value, as a resource may lack either block.
class VersionResource : public Object {
 public:
  VersionResource() = default;
  VersionResource(const VersionResource&) = default;
  VersionResource(VersionResource&&) = default;
  VersionResource& operator=(const VersionResource&) = default;
  VersionResource& operator=(VersionResource&&) = default;
  ~VersionResource() override;

  void accept(Visitor& visitor) const override;

  uint16_t type() const { return type_; }
  void set_type(uint16_t type) { type_ = type; }
  const std::u16string& key() const { return key_; }
  void set_key(std::u16string key) { key_ = std::move(key); }
  const FixedFileInfo& fixed_file_info() const { return fixed_file_info_; }
  void set_fixed_file_info(const FixedFileInfo& info) { fixed_file_info_ = info; }

  // LOOKUP_FAILED until a child of that kind has been read.
  const Result<StringFileInfo>& string_file_info() const { return string_file_info_; }
  const Result<VarFileInfo>& var_file_info() const { return var_file_info_; }
  // A second child of the same kind replaces the first.
  void set_string_file_info(StringFileInfo info) { string_file_info_ = std::move(info); }
  void set_var_file_info(VarFileInfo info) { var_file_info_ = std::move(info); }

 private:
  uint16_t type_ = 0;
  std::u16string key_;
  // Stays all zero when the block is absent or too short for its 13 fields, and no error marks
  // that here.
  FixedFileInfo fixed_file_info_;
  Result<StringFileInfo> string_file_info_ = ErrorCode::LOOKUP_FAILED;
  Result<VarFileInfo> var_file_info_ = ErrorCode::LOOKUP_FAILED;
};

}  // namespace morv::pe
