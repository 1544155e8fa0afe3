/*
 * Keeps a symbol's name, value and size behind virtual accessors that a format can override, and
 * gives Function its own visitor dispatch.
 */
#include "core/abstract_symbol.hpp"

#include "core/visitor.hpp"

namespace morv {

AbstractSymbol::~AbstractSymbol() = default;

void AbstractSymbol::accept(Visitor& visitor) const { visitor.visit(*this); }

const std::string& AbstractSymbol::name() const { return name_; }

// Exposes the stored string itself, so edits through this reference bypass set_name().
std::string& AbstractSymbol::name() { return name_; }

void AbstractSymbol::set_name(std::string name) { name_ = std::move(name); }

uint64_t AbstractSymbol::value() const { return value_; }

void AbstractSymbol::set_value(uint64_t value) { value_ = value; }

uint64_t AbstractSymbol::size() const { return size_; }

void AbstractSymbol::set_size(uint64_t size) { size_ = size; }

Function::~Function() = default;

void Function::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv
