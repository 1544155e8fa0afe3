/*
 * Gives the four version model classes their destructors and their accept methods, each of which
 * passes the object to the visitor under its own class and does not itself descend into nested
 * parts.
 */
#include "other_formats/pe/version_resource.hpp"

#include "core/visitor.hpp"

namespace morv::pe {

VersionStringTable::~VersionStringTable() = default;
void VersionStringTable::accept(Visitor& visitor) const { visitor.visit(*this); }

StringFileInfo::~StringFileInfo() = default;
void StringFileInfo::accept(Visitor& visitor) const { visitor.visit(*this); }

VarFileInfo::~VarFileInfo() = default;
void VarFileInfo::accept(Visitor& visitor) const { visitor.visit(*this); }

VersionResource::~VersionResource() = default;
void VersionResource::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv::pe
