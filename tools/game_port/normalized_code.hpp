#pragma once
// A range of machine code in the form that survives a relink: each instruction as decoded, with
// the fields a relink rewrites set aside (the 4-byte targets of relative calls and jumps that
// leave the range, RIP-relative displacements that leave it, displacements added to the image
// base that `lea r, [rip -> image base]` loaded) and MSVC's switch tables (4-byte image-relative
// case addresses, byte index tables, inside the function) counted from the range's start. Tables whose entries count from the table itself (clang's form) are stepped over and
// kept. Everything else is kept: a difference there is a real difference.
#include <cstdint>
#include <string>
#include <vector>

enum class ItemKind : uint8_t {
    instruction,
    offset_table,  // 4-byte image-relative addresses, stored counted from the range's start
    byte_table,    // byte indices into an offset table, kept as they are
    relative_table,  // 4-byte case addresses counted from the table itself (clang's form), kept
    cut_tail,      // the range ends inside an instruction: those bytes are kept as they are
};

enum class FieldKind : uint8_t {
    branch,      // rel32 of a call or jump whose target lies outside the range
    data,        // disp32 of a RIP-relative operand outside the range
    image_base,  // disp32 of a RIP-relative operand naming the image base (rva 0)
    table,       // disp32 of a switch-table load, stored counted from the range's start
};

struct CodeItem {
    uint32_t offset;
    uint32_t length;
    ItemKind kind;
    bool operator==(const CodeItem&) const = default;
};

struct SetAsideField {
    uint32_t offset;   // of the 4-byte field in the range
    FieldKind kind;
    uint32_t target;   // the RVA it names in the executable it was read from (not compared)
    bool operator==(const SetAsideField& other) const { return offset == other.offset && kind == other.kind; }
};

struct NormalizedCode {
    uint32_t size = 0;
    std::vector<uint8_t> bytes;  // normalized: set-aside fields zeroed, table addresses range-relative
    std::vector<CodeItem> items;
    std::vector<SetAsideField> fields;
    bool undecodable = false;
    uint32_t undecodableOffset = 0;
};

// Normalizes `size` bytes of code that lie at `rva`.
NormalizedCode normalize_code(const uint8_t* code, uint32_t rva, uint32_t size);

// Equal when both have the same items, fields and normalized bytes.
bool same_normalized_code(const NormalizedCode& a, const NormalizedCode& b);

// True where the raw bytes of every unchanged copy are the same as here: not in a set-aside
// field, a table address or an offset table.
std::vector<uint8_t> kept_byte_mask(const NormalizedCode& code);

// How many leading items two normalized ranges share.
size_t common_leading_items(const NormalizedCode& a, const NormalizedCode& b);

// `+0x1c old 8b 41 10 new 8b 41 18`: the first item that differs, as normalized bytes on both
// sides (`(end)` where one side has no more items).
std::string first_difference_text(const NormalizedCode& oldCode, const NormalizedCode& newCode);
