/*
 * Declares the decoded forms of a GNU property: a base class with a kind tag and one final
 * subclass for each decoded form. Callers get objects from GnuProperty::create as owning pointers,
 * then either print them through the base or check kind() and cast to the subclass for its values.
 * The objects hold plain numbers and vectors of their own, so they do not depend on the stream
 * once built.
 */
#pragma once
// One record of a GNU property note, decoded by its kind.
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "elf/notes/gnu_property_names.hpp"

namespace morv {

// Used only by reference here, so this header need not include the stream's.
class BinaryStream;

class GnuProperty {
 public:
  // Copying through the base would slice off the subclass's values.
  GnuProperty(const GnuProperty&) = delete;
  GnuProperty& operator=(const GnuProperty&) = delete;
  // Virtual because create returns a base pointer, through which the subclass is destroyed.
  virtual ~GnuProperty();

  // Reads the record at the stream's position and leaves the position after its data (not
  // aligned). Nothing when the record's header cannot be read or its data runs past the end.
  static std::unique_ptr<GnuProperty> create(uint32_t e_machine, BinaryStream& stream);

  // The property's text, without a line end; the kind's name unless a kind says more.
  virtual std::ostream& print(std::ostream& os) const;

  GnuPropertyKind kind() const { return kind_; }

 protected:
  explicit GnuProperty(GnuPropertyKind kind) : kind_(kind) {}

 private:
  // Set once by each subclass's constructor with its own constant, so the tag matches the dynamic
  // type and a cast chosen by it holds.
  GnuPropertyKind kind_;
};

class GnuPropertyGeneric final : public GnuProperty {
 public:
  // Keeps the raw type but not the data; print is inherited and writes just the kind's name.
  explicit GnuPropertyGeneric(uint32_t type) : GnuProperty(GnuPropertyKind::GENERIC), type_(type) {}
  uint32_t type() const { return type_; }

 private:
  uint32_t type_;
};

class GnuPropertyNoCopyOnProtected final : public GnuProperty {
 public:
  // The presence of the property is its whole message.
  GnuPropertyNoCopyOnProtected() : GnuProperty(GnuPropertyKind::NO_COPY_ON_PROTECTED) {}
};

class GnuPropertyStackSize final : public GnuProperty {
 public:
  explicit GnuPropertyStackSize(uint64_t size) : GnuProperty(GnuPropertyKind::STACK_SIZE), size_(size) {}
  uint64_t size() const { return size_; }
  std::ostream& print(std::ostream& os) const override;

 private:
  // Widened from 1, 2, 4 or 8 bytes; 0 also when the data had another size.
  uint64_t size_;
};

class GnuPropertyAarch64Features final : public GnuProperty {
 public:
  explicit GnuPropertyAarch64Features(std::vector<Aarch64Feature> features)
      : GnuProperty(GnuPropertyKind::AARCH64_FEATURES), features_(std::move(features)) {}
  const std::vector<Aarch64Feature>& features() const { return features_; }
  std::ostream& print(std::ostream& os) const override;

 private:
  // Lowest mask bit first; UNKNOWN may occur more than once.
  std::vector<Aarch64Feature> features_;
};

class GnuPropertyAarch64Pauth final : public GnuProperty {
 public:
  GnuPropertyAarch64Pauth(uint64_t platform, uint64_t version)
      : GnuProperty(GnuPropertyKind::AARCH64_PAUTH), platform_(platform), version_(version) {}
  uint64_t platform() const { return platform_; }
  uint64_t version() const { return version_; }
  std::ostream& print(std::ostream& os) const override;

 private:
  uint64_t platform_;
  uint64_t version_;
};

class GnuPropertyX86Feature final : public GnuProperty {
 public:
  using Pair = std::pair<X86PropertyFlag, X86Feature>;
  explicit GnuPropertyX86Feature(std::vector<Pair> features)
      : GnuProperty(GnuPropertyKind::X86_FEATURE), features_(std::move(features)) {}
  const std::vector<Pair>& features() const { return features_; }
  std::ostream& print(std::ostream& os) const override;

 private:
  // Every pair from one record carries the same flag, since the flag comes from the record's type.
  std::vector<Pair> features_;
};

class GnuPropertyX86Isa final : public GnuProperty {
 public:
  using Pair = std::pair<X86PropertyFlag, X86Isa>;
  explicit GnuPropertyX86Isa(std::vector<Pair> values)
      : GnuProperty(GnuPropertyKind::X86_ISA), values_(std::move(values)) {}
  const std::vector<Pair>& values() const { return values_; }
  std::ostream& print(std::ostream& os) const override;

 private:
  std::vector<Pair> values_;
};

std::ostream& operator<<(std::ostream& os, const GnuProperty& property);

}  // namespace morv
