/*
 * Decodes a dialog resource, a packed run of variable-length fields, into a template with its
 * controls. parse_dialogs peeks at the first words to choose a layout. The chosen parser reads the
 * fixed header, then menu, class, title and font, then the controls, which end in a class, title
 * and creation data of their own. The readers share one stream and start where the previous one
 * stopped, so their order and alignment steps must match the format. Failure in a fixed header
 * yields null or an error, while a later one keeps what was gathered.
 */
#include "other_formats/pe/dialog_parser.hpp"

#include "core/logger.hpp"

namespace morv::pe {
namespace {

// A first word with this value means that the next word is a numeric ordinal, not text.
constexpr uint16_t kOrdinalMarker = 0xFFFF;
// Either bit selects the font block of an extended template (DS_SETFONT, DS_FIXEDSYS).
constexpr uint32_t kExtendedFontStyles = 0x48;
// Only DS_SETFONT counts here, so a style of 0x08 alone brings a font block in the extended layout
// but none in the regular one.
constexpr uint32_t kRegularFontStyle = 0x40;

// Reads each scalar in order into its slot; stops at the first that cannot be read, with
// the position at the start of that field.
template <class... T>
Status read_fields(BinaryStream& stream, T&... fields) {
  bool ok = true;
  // The comma fold below runs this from left to right. Once a read fails, the remaining fields are
  // skipped and keep their previous values.
  auto read_one = [&](auto& field) {
    if (!ok) {
      return;
    }
    // The type of the variable sets how many bytes are read, so the types declared by the callers
    // must match the field widths of the format.
    auto value = stream.read_value<std::remove_reference_t<decltype(field)>>();
    ok = value.has_value();
    if (ok) {
      field = *value;
    }
  };
  (read_one(fields), ...);
  return ok ? Status() : Status(ErrorCode::READ_FAILED);
}

struct Geometry {
  // Signed, so a stored 0xFFFF reads as the coordinate -1.
  int16_t x = 0, y = 0, cx = 0, cy = 0;
};

// The template form leaves a field of 0x0000 empty; the control form reads it as an empty
// string.
Status read_sz_or_ord(OrdinalOrName& field, BinaryStream& stream, bool template_form) {
  Result<uint16_t> first = stream.read_value<uint16_t>();
  if (!first) {
    return ErrorCode::READ_FAILED;
  }
  if (*first == 0 && template_form) {
    stream.align_to(2);
    return {};
  }
  if (*first == kOrdinalMarker) {
    Result<uint16_t> ordinal = stream.read_value<uint16_t>();
    if (!ordinal) {
      return ErrorCode::READ_FAILED;
    }
    // The words 0xFFFF 0x0080, for example, give ordinal 0x80.
    field.ordinal = *ordinal;
  } else {
    // The word just read was the first character, so step back two bytes and read the string from
    // its start. In the control form a zero word also comes here and is read again as the
    // terminator.
    stream.set_position(stream.position() - sizeof(uint16_t));
    Result<std::u16string> name = stream.read_u16string();
    if (!name) {
      return name.error();
    }
    field.name = std::move(*name);
    // Storing an error drops any earlier ordinal, so that the name is what counts.
    field.ordinal = ErrorCode::LOOKUP_FAILED;
  }
  stream.align_to(2);
  return {};
}

// Menu, window class, title and font; the first that cannot be read ends the header.
Status read_template_fields(DialogTemplate& dialog, BinaryStream& stream) {
  // These fields vary in length and have no stored offsets, so each can be found only by reading
  // the ones before it.
  for (OrdinalOrName* field : {&dialog.menu(), &dialog.window_class()}) {
    if (Status read = read_ordinal_or_name(*field, stream); !read) {
      return read;
    }
  }
  if (Status read = read_dialog_title(dialog, stream); !read) {
    return read;
  }
  return read_dialog_font(dialog, stream);
}

// Reads up to `count` controls; a control that cannot be read ends the list.
template <class Template, class Parse>
void read_items(Template& dialog, BinaryStream& stream, uint16_t count, Parse parse) {
  for (uint32_t i = 0; i < count; ++i) {
    auto item = parse(stream);
    if (!item) {
      log_info("Can't parse (regular) Dialog item #{:02d}", i);
      // The start of the next control cannot be known after a failed one. Those already added stay
      // in the dialog.
      return;
    }
    dialog.add_item(*item);
  }
}

// Class, title and creation data; each failure keeps what was read before it.
void read_item_tail(DialogItem& item, BinaryStream& stream) {
  stream.align_to(2);
  // A failure ends only the tail. The callers still return the item, with the parts not reached at
  // their defaults.
  if (!read_item_ordinal_or_name(item.window_class(), stream)) {
    return;
  }
  if (!read_item_ordinal_or_name(item.title(), stream)) {
    return;
  }
  read_creation_data(item, stream);
}

}  // namespace

std::vector<std::unique_ptr<DialogTemplate>> parse_dialogs(const ResourceNodeData& node) {
  const std::vector<uint8_t>& content = node.content();
  if (content.empty()) {
    return {};
  }
  return parse_dialogs(content.data(), content.size());
}

std::vector<std::unique_ptr<DialogTemplate>> parse_dialogs(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<DialogTemplate>> out;
  if (size == 0) {
    return out;
  }
  SpanStream stream(data, size);
  // Peeking leaves the position at 0, where both parsers start. With fewer than four bytes the
  // signature cannot be read, so the regular parser is tried and returns null, as its header needs
  // 18 bytes.
  Result<uint16_t> version = stream.peek_value<uint16_t>(0);
  Result<uint16_t> signature = stream.peek_value<uint16_t>(2);
  std::unique_ptr<DialogTemplate> dialog;
  // A regular template starts with its style instead, which in little-endian order would have to
  // be 0xFFFF0001 to match.
  if (version && signature && *version == 1 && *signature == DialogTemplateEx::SIGNATURE) {
    dialog = parse_dialog_template_ex(stream);
  } else {
    dialog = parse_dialog_template_regular(stream);
  }
  if (dialog != nullptr) {
    out.push_back(std::move(dialog));
  }
  return out;
}

std::unique_ptr<DialogTemplateEx> parse_dialog_template_ex(BinaryStream& stream) {
  uint16_t version = 0, signature = 0, count = 0;
  uint32_t help_id = 0, extended_style = 0, style = 0;
  Geometry g;
  // The signature is tested before the rest is read. The version is stored but not tested here.
  if (!read_fields(stream, version, signature) || signature != DialogTemplateEx::SIGNATURE) {
    return nullptr;
  }
  // The extended style precedes the style here; the regular layout has them the other way round.
  // The fixed header takes 26 bytes in all.
  if (!read_fields(stream, help_id, extended_style, style, count, g.x, g.y, g.cx, g.cy)) {
    return nullptr;
  }
  auto dialog = std::make_unique<DialogTemplateEx>();
  dialog->set_version(version);
  dialog->set_signature(signature);
  dialog->set_help_id(help_id);
  dialog->set_extended_style(extended_style);
  // The style must be set before read_template_fields runs, because read_dialog_font tests it to
  // decide whether a font block follows.
  dialog->set_style(style);
  dialog->set_geometry(g.x, g.y, g.cx, g.cy);
  if (!read_template_fields(*dialog, stream)) {
    // Controls are not attempted, since their start is unknown once a field before them has
    // failed.
    return dialog;
  }
  read_items(*dialog, stream, count, parse_dialog_item_ex);
  return dialog;
}

std::unique_ptr<DialogTemplateRegular> parse_dialog_template_regular(BinaryStream& stream) {
  uint32_t style = 0, extended_style = 0;
  uint16_t count = 0;
  Geometry g;
  if (!read_fields(stream, style, extended_style, count, g.x, g.y, g.cx, g.cy)) {
    return nullptr;
  }
  auto dialog = std::make_unique<DialogTemplateRegular>();
  dialog->set_style(style);
  dialog->set_extended_style(extended_style);
  dialog->set_geometry(g.x, g.y, g.cx, g.cy);
  if (!read_template_fields(*dialog, stream)) {
    return dialog;
  }
  read_items(*dialog, stream, count, parse_dialog_item_regular);
  return dialog;
}

Result<DialogItemEx> parse_dialog_item_ex(BinaryStream& stream) {
  // Controls start on 4-byte boundaries counted from the start of the stream. With an empty menu
  // and class, a title of three characters and no font, the header ends at 26 + 2 + 2 + 8 = 38, so
  // the first control is read from 40.
  stream.align_to(4);
  uint32_t help_id = 0, extended_style = 0, style = 0, id = 0;
  Geometry g;
  if (!read_fields(stream, help_id, extended_style, style, g.x, g.y, g.cx, g.cy, id)) {
    return ErrorCode::READ_FAILED;
  }
  DialogItemEx item;
  item.set_help_id(help_id);
  item.set_extended_style(extended_style);
  item.set_style(style);
  item.set_geometry(g.x, g.y, g.cx, g.cy);
  // 0xFFFFFFFF becomes -1, the same id that a 16-bit 0xFFFF gives in the regular layout.
  item.set_id(static_cast<int32_t>(id));
  read_item_tail(item, stream);
  return item;
}

// The regular control's id is 16 bits, widened with its sign.
Result<DialogItemRegular> parse_dialog_item_regular(BinaryStream& stream) {
  stream.align_to(4);
  uint32_t style = 0, extended_style = 0;
  int16_t id = 0;
  Geometry g;
  // This layout has no help id and puts the style first: 18 bytes, against 24 for an extended
  // control.
  if (!read_fields(stream, style, extended_style, g.x, g.y, g.cx, g.cy, id)) {
    return ErrorCode::READ_FAILED;
  }
  DialogItemRegular item;
  item.set_style(style);
  item.set_extended_style(extended_style);
  item.set_geometry(g.x, g.y, g.cx, g.cy);
  item.set_id(id);
  read_item_tail(item, stream);
  return item;
}

Status read_ordinal_or_name(OrdinalOrName& field, BinaryStream& stream) {
  return read_sz_or_ord(field, stream, true);
}

Status read_item_ordinal_or_name(OrdinalOrName& field, BinaryStream& stream) {
  return read_sz_or_ord(field, stream, false);
}

Status read_dialog_title(DialogTemplate& dialog, BinaryStream& stream) {
  // The title has no ordinal form, so a leading 0xFFFF gets no special treatment here.
  Result<std::u16string> title = stream.read_u16string();
  if (!title) {
    return title.error();
  }
  dialog.set_title(std::move(*title));
  stream.align_to(2);
  return {};
}

// The block's fields are stored together once its typeface has been read.
Status read_dialog_font(DialogTemplate& dialog, BinaryStream& stream) {
  // The dynamic type of the template picks the layout. A style without a font bit counts as
  // success and leaves the stream where it was.
  if (auto* extended = dynamic_cast<DialogTemplateEx*>(&dialog)) {
    if ((extended->style() & kExtendedFontStyles) == 0) {
      return {};
    }
    stream.align_to(2);
    uint16_t point_size = 0, weight = 0;
    uint8_t italic = 0, charset = 0;
    if (!read_fields(stream, point_size, weight, italic, charset)) {
      return ErrorCode::READ_FAILED;
    }
    Result<std::u16string> typeface = stream.read_u16string();
    if (!typeface) {
      return typeface.error();
    }
    extended->set_font(point_size, weight, italic != 0, charset, std::move(*typeface));
  } else if (auto* regular = dynamic_cast<DialogTemplateRegular*>(&dialog)) {
    if ((regular->style() & kRegularFontStyle) == 0) {
      return {};
    }
    uint16_t point_size = 0;
    if (!read_fields(stream, point_size)) {
      return ErrorCode::READ_FAILED;
    }
    Result<std::u16string> typeface = stream.read_u16string();
    if (!typeface) {
      return typeface.error();
    }
    regular->set_font(point_size, std::move(*typeface));
  } else {
    return {};
  }
  stream.align_to(2);
  return {};
}

Status read_creation_data(DialogItem& item, BinaryStream& stream) {
  Result<uint16_t> count = stream.read_value<uint16_t>();
  if (!count) {
    return ErrorCode::READ_FAILED;
  }
  std::vector<uint8_t> data;
  Status read = stream.read_data(data, *count);
  // A failed read stores an empty vector, so a partly filled buffer does not reach the item. If
  // the count itself is missing, the item keeps the data it had.
  item.set_creation_data(read ? std::move(data) : std::vector<uint8_t>());
  return read;
}

}  // namespace morv::pe
