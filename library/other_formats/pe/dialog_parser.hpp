#pragma once
// Reader of dialog resources in both layouts. Lenient: once the fixed header is read the
// template survives with whatever followed it that could be read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/result.hpp"
#include "other_formats/pe/dialog_template.hpp"
#include "other_formats/pe/resource_node.hpp"

namespace morv::pe {

// None or one template: DLGTEMPLATEEX when the data starts with dlgVer 1 and signature
// 0xFFFF, DLGTEMPLATE otherwise.
std::vector<std::unique_ptr<DialogTemplate>> parse_dialogs(const uint8_t* data, size_t size);
std::vector<std::unique_ptr<DialogTemplate>> parse_dialogs(const ResourceNodeData& node);

// Each reads a whole template from position 0 of the resource's bytes; null when the fixed
// header cannot be read.
std::unique_ptr<DialogTemplateEx> parse_dialog_template_ex(BinaryStream& stream);
std::unique_ptr<DialogTemplateRegular> parse_dialog_template_regular(BinaryStream& stream);

// One control, from the end of the previous field.
Result<DialogItemEx> parse_dialog_item_ex(BinaryStream& stream);
Result<DialogItemRegular> parse_dialog_item_regular(BinaryStream& stream);

// Field readers. The template form leaves the field empty for 0x0000; the control form reads
// 0x0000 as an empty string.
Status read_ordinal_or_name(OrdinalOrName& field, BinaryStream& stream);
Status read_item_ordinal_or_name(OrdinalOrName& field, BinaryStream& stream);
Status read_dialog_title(DialogTemplate& dialog, BinaryStream& stream);
// The font block of the template's layout, when its style selects one.
Status read_dialog_font(DialogTemplate& dialog, BinaryStream& stream);
Status read_creation_data(DialogItem& item, BinaryStream& stream);

}  // namespace morv::pe
