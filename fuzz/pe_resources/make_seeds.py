#!/usr/bin/env python3
"""Writes the seed inputs of the PE resource fuzz targets into the directories beside this
script: dialog/ and version_resource/ hold resource data as a PE file stores it,
resource_tree/ trees in the input form resource_tree_fuzzer.cpp describes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def wstr(text):
    return text.encode("utf-16-le") + b"\0\0"


def align(data, n):
    return data + b"\0" * (-len(data) % n)


# Dialogs.
def regular_item(data, style, ident, class_ordinal, title):
    data = align(data, 4) + u32(style) + u32(0) + u16(7) + u16(7) + u16(50) + u16(14) + u16(ident)
    data = align(data, 2) + u16(0xFFFF) + u16(class_ordinal) + wstr(title)
    return align(data, 2) + u16(0)


def extended_item(data, ident, window_class, extra):
    data = align(data, 4) + u32(0x99) + u32(0) + u32(0x50010000) + u16(1) + u16(2) + u16(3) + u16(4) + u32(ident)
    data = align(data, 2) + wstr(window_class)
    return align(data, 2) + u16(0xFFFF) + u16(0x65) + u16(len(extra)) + extra


def regular_dialog():
    data = u32(0x80C800C0) + u32(0) + u16(2) + u16(10) + u16(20) + u16(200) + u16(100)
    data += u16(0xFFFF) + u16(101) + u16(0) + wstr("About")
    data = align(data, 2) + u16(8) + wstr("MS Sans Serif")
    data = regular_item(align(data, 2), 0x50010001, 1, 0x80, "OK")
    return regular_item(data, 0x50000000, 0xFFFF, 0x82, "Name")


def extended_dialog():
    data = u16(1) + u16(0xFFFF) + u32(0x11) + u32(0x22) + u32(0x80C80048) + u16(2)
    data += u16(0xFFFF) + u16(2) + u16(300) + u16(0xFFFC)
    data += wstr("MENU") + wstr("MyClass") + wstr("Title")
    data = align(data, 2) + u16(9) + u16(400) + b"\x01\xee" + wstr("MS Shell Dlg")
    data = extended_item(align(data, 2), 0xFFFFFFFF, "Button", b"\xab\xcd\xef")
    return extended_item(data, 5, "", b"")


# Version resources.
def block(key, value_length, value=b"", children=(), kind=0):
    data = align(u16(0) + u16(value_length) + u16(kind) + wstr(key), 4) + value
    for child in children:
        data = align(data, 4) + child
    return u16(len(data)) + data[2:]


def string(key, value):
    return block(key, len(value) + 1, wstr(value), kind=1)


def version(signature=0xFEEF04BD, tables=1):
    fixed = u32(signature) + b"".join(u32(0x100 + i) for i in range(1, 13))
    strings = [block("040904b0", 0, children=[string("CompanyName", "Morv"), string("FileVersion", "1.2.3")], kind=1)]
    strings *= tables
    children = [block("StringFileInfo", 0, children=strings, kind=1),
                block("VarFileInfo", 0, children=[block("Translation", 4, u32(0x04B00409))], kind=1)]
    return block("VS_VERSION_INFO", len(fixed), fixed, children)


# Trees: type := id byte, node; node := shape byte (bit 0: data, else (shape >> 1) % 4
# children) and, for data, a u16 length and the bytes.
TYPE_BYTE = {3: 0, 5: 1, 14: 2, 16: 3, 24: 4}


def leaf(content):
    return b"\x01" + u16(len(content)) + content


def directory(children):
    return bytes([len(children) << 1]) + b"".join(children)


def child(ident, node):
    return u16(ident) + node


def tree(types):
    return bytes([len(types)]) + b"".join(bytes([TYPE_BYTE[t]]) + node for t, node in types)


def icon_group(entries, kind=1):
    data = u16(0) + u16(kind) + u16(len(entries))
    for width, ident in entries:
        data += bytes([width, width, 16, 0]) + u16(1) + u16(32) + u32(40) + u16(ident)
    return data


def write(directory_name, name, data):
    path = os.path.join(HERE, directory_name)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    write("dialog", "regular", regular_dialog())
    write("dialog", "extended", extended_dialog())
    write("dialog", "extended_header_only", extended_dialog()[:26])
    write("version_resource", "full", version())
    write("version_resource", "two_tables", version(tables=2))
    write("version_resource", "bad_signature", version(signature=0x12345678))
    icons = [(3, directory([child(1, directory([child(0x409, leaf(b"\x89PNG" * 4))])),
                            child(2, directory([child(0x409, leaf(b"BM" * 8)), child(0x407, leaf(b"x"))]))])),
             (14, directory([child(1, directory([child(0x409, leaf(icon_group([(16, 1), (32, 2), (48, 9)])))]))]))]
    write("resource_tree", "icons", tree(icons))
    write("resource_tree", "all_types", tree(icons + [
        (5, directory([child(1, directory([child(0x409, leaf(regular_dialog())),
                                           child(0x407, leaf(extended_dialog()))]))])),
        (16, directory([child(1, directory([child(0x409, leaf(version()))]))])),
        (24, directory([child(1, directory([child(0x409, leaf(b"<assembly/>"))]))]))]))
    write("resource_tree", "bad_group", tree([icons[0], (14, directory([
        child(1, directory([child(0x409, leaf(icon_group([(16, 1)]))), child(0x407, leaf(b"\0\0\1"))])),
        child(2, directory([child(0x409, leaf(icon_group([(16, 2)], kind=2)))]))]))]))


if __name__ == "__main__":
    main()
