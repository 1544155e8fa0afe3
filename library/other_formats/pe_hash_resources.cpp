// The resource visits of the PE hasher.
#include "other_formats/pe/pe_shapes.hpp"
#include "other_formats/pe/resource_node.hpp"
#include "other_formats/pe/resource_tree.hpp"
#include "other_formats/pe/version_resource.hpp"
#include "other_formats/pe_hash.hpp"

namespace morv {

void PeHash::process_ordinal_or_name(const pe::OrdinalOrName& field) {
  process(size_t{field.has_ordinal() ? field.ordinal.value() : uint16_t{0}});
  process(field.name);
}

void PeHash::process_dialog_item(const pe::DialogItem& item) {
  process_signed(item.id());
  process(size_t{item.style()}).process(size_t{item.extended_style()});
  process_all(std::array<int64_t, 4>{item.x(), item.y(), item.cx(), item.cy()});
  process_ordinal_or_name(item.window_class());
  process_ordinal_or_name(item.title());
  process(item.creation_data());
}

void PeHash::visit(const pe::ResourceNode& node) {
  process(size_t{node.id()});
  if (node.has_name()) process(node.name());
  for (const auto& child : node.children()) process(*child);
}

void PeHash::visit(const pe::ResourceNodeData& node) {
  visit(static_cast<const pe::ResourceNode&>(node));
  process(size_t{node.code_page()}).process(node.content());
}

void PeHash::visit(const pe::ResourceNodeDirectory& node) {
  visit(static_cast<const pe::ResourceNode&>(node));
  process(size_t{node.characteristics()}).process(size_t{node.time_stamp()});
  process(size_t{node.major_version()}).process(size_t{node.minor_version()});
  process(size_t{node.number_of_named_entries()}).process(size_t{node.number_of_id_entries()});
}

void PeHash::visit(const pe::ResourceTree& tree) {
  using pe::ResourceType;
  if (tree.has_type(ResourceType::MANIFEST) != nullptr) process(tree.manifest());
  for (const pe::VersionResource& version : tree.versions()) process(version);
  if (tree.has_type(ResourceType::ICON) != nullptr && tree.has_type(ResourceType::GROUP_ICON) != nullptr) {
    for (const pe::IconEntry& icon : tree.icons()) process(icon);
  }
  if (tree.has_type(ResourceType::DIALOG) != nullptr) {
    for (const auto& dialog : tree.dialogs()) process(*dialog);
  }
}

void PeHash::visit(const pe::VersionResource& version) {
  process(size_t{version.type()}).process(version.key());
  const pe::FixedFileInfo& f = version.fixed_file_info();
  process_all(std::array{f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
                         f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
                         f.dwFileOS, f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS});
  if (version.string_file_info()) process(version.string_file_info().value());
  if (version.var_file_info()) process(version.var_file_info().value());
}

void PeHash::visit(const pe::StringFileInfo& info) {
  process(size_t{info.type()}).process(info.key());
  for (const pe::VersionStringTable& table : info.tables()) {
    for (const pe::VersionString& entry : table.entries()) process(entry.key).process(entry.value);
  }
}

void PeHash::visit(const pe::VarFileInfo& info) {
  process(size_t{info.type()}).process(info.key());
  for (const pe::VersionVar& var : info.vars()) process_all(var.values);
}

void PeHash::visit(const pe::VersionStringTable& table) {
  for (const pe::VersionString& entry : table.entries()) process(entry.key).process(entry.value);
}

void PeHash::visit(const pe::ResourceAccelerator& accelerator) {
  process_signed(accelerator.flags);
  process_signed(accelerator.ansi);
  process(size_t{accelerator.id});
  process_signed(accelerator.padding);
}

void PeHash::visit(const pe::IconEntry& icon) {
  // 0xFFFFFFFF marks an icon without an id of its own.
  if (icon.id() != 0xFFFFFFFFu) process(size_t{icon.id()});
  process(size_t{icon.language()}).process(size_t{icon.sublanguage()});
  process_all(std::array{icon.width(), icon.height(), icon.color_count(), icon.reserved()});
  process(size_t{icon.planes()}).process(size_t{icon.bit_count()}).process(icon.pixels());
}

void PeHash::visit(const pe::DialogTemplateEx& dialog) {
  process_all(std::array{dialog.help_id(), dialog.style(), dialog.extended_style()});
  process_all(std::array<int64_t, 4>{dialog.x(), dialog.y(), dialog.cx(), dialog.cy()});
  process(size_t{dialog.point_size()}).process(dialog.typeface());
  process(size_t{dialog.italic()}).process(size_t{dialog.charset()}).process(size_t{dialog.weight()});
  process_ordinal_or_name(dialog.menu());
  for (const pe::DialogItemEx& item : dialog.items()) {
    process(size_t{item.help_id()});
    process_dialog_item(item);
  }
}

void PeHash::visit(const pe::DialogTemplateRegular& dialog) {
  process(size_t{dialog.style()}).process(size_t{dialog.extended_style()});
  process_all(std::array<int64_t, 4>{dialog.x(), dialog.y(), dialog.cx(), dialog.cy()});
  process(size_t{dialog.point_size()}).process(dialog.typeface());
  process_ordinal_or_name(dialog.menu());
  for (const pe::DialogItemRegular& item : dialog.items()) process_dialog_item(item);
}

}  // namespace morv
