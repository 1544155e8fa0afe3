#include "core/abstract_section.hpp"

#include <array>
#include <cmath>

#include "core/visitor.hpp"

namespace morv {

AbstractSection::~AbstractSection() = default;

void AbstractSection::accept(Visitor& visitor) const { visitor.visit(*this); }

std::string AbstractSection::name() const { return name_.substr(0, name_.find('\0')); }

const std::string& AbstractSection::name_ref() const { return name_; }

std::span<const uint8_t> AbstractSection::content() const { return {}; }

void AbstractSection::set_size(uint64_t size) { size_ = size; }

uint64_t AbstractSection::size() const { return size_; }

uint64_t AbstractSection::offset() const { return offset_; }

uint64_t AbstractSection::virtual_address() const { return virtual_address_; }

void AbstractSection::set_virtual_address(uint64_t virtual_address) {
  virtual_address_ = virtual_address;
}

void AbstractSection::set_name(std::string name) { name_ = std::move(name); }

void AbstractSection::set_content(const std::vector<uint8_t>&) {}

void AbstractSection::set_offset(uint64_t offset) { offset_ = offset; }

double AbstractSection::entropy() const {
  const std::span<const uint8_t> bytes = content();
  if (bytes.size() < 2) {
    return 0;
  }
  std::array<uint64_t, 256> counts{};
  for (uint8_t byte : bytes) {
    ++counts[byte];
  }
  const double total = static_cast<double>(bytes.size());
  double sum = 0;
  for (uint64_t count : counts) {
    if (count == 0) {
      continue;
    }
    const double p = static_cast<double>(count) / total;
    // Each term in extended precision, the running sum rounded back to double, so the
    // printed value does not depend on how the compiler keeps intermediates.
    const long double term = static_cast<long double>(p) * std::log2(static_cast<long double>(p));
    sum = static_cast<double>(static_cast<long double>(sum) + term);
  }
  // Content of one byte value sums to zero; its negation would print as "-0".
  return sum == 0 ? 0.0 : -sum;
}

}  // namespace morv
