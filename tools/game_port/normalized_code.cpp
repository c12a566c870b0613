/*
 * Rewrites a range of x86-64 code into a form that stays the same when the code moves or its
 * surroundings are relinked. Instructions are decoded in order. Each 4-byte branch or RIP-relative
 * field aiming outside the range is zeroed and recorded as a set-aside field. Image-base
 * switch-table displacements become offsets within the range, and the jump and index tables they
 * name are laid out as table items instead of being decoded. Those items, fields and rewritten
 * bytes decide equality, the mask of comparable bytes, and where two versions first part.
 */
#include "tools/game_port/normalized_code.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "hook_engine/src/instruction_decoder.hpp"

namespace {

using hook_engine::DecodeStatus;
using hook_engine::Instruction;

// Before any offset table is seen, every byte value passes a byte table's limit check.
constexpr uint32_t kNoEntryLimit = 0xFFFFFFFFu;


void put_u32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

uint32_t get_u32(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The test is half-open, and the end is computed in 64 bits so it cannot wrap.
bool inside(uint64_t target, uint32_t rva, uint32_t size) { return target >= rva && target < uint64_t{rva} + size; }

// Where the next known table after `offset` starts, or the range's end.
uint32_t next_table_start(const std::map<uint32_t, ItemKind>& tables, uint32_t offset, uint32_t size) {
    // upper_bound skips the table at offset itself, which is still in the map when this is called.
    // For example, tables {0x40, 0x80} with offset 0x40 and size 0x100 give 0x80.
    const auto next = tables.upper_bound(offset);
    return next == tables.end() ? size : std::min(next->first, size);
}

// Steps over a table at `offset`. Offset tables run while their entries name places in the range;
// byte tables run up to the next table or the range's end, and stop at an index too large for
// their offset table.
uint32_t step_over_table(const uint8_t* code, uint32_t rva, uint32_t size, uint32_t offset, ItemKind kind,
                         uint32_t entryLimit, const std::map<uint32_t, ItemKind>& tables, NormalizedCode& out) {
    const uint32_t limit = next_table_start(tables, offset, size);
    uint32_t end = offset;
    if (kind == ItemKind::offset_table) {
        // Entries are image RVAs. Each one inside the range is rewritten as an offset from the
        // range's start, so with rva 0x1000, entry 0x1034 becomes 0x34. The table ends at the
        // first entry that points elsewhere.
        while (end + 4 <= limit && inside(get_u32(code + end), rva, size)) {
            put_u32(out.bytes, end, get_u32(code + end) - rva);
            end += 4;
        }
    } else if (kind == ItemKind::relative_table) {
        // Entries are signed displacements from the table's own address, which do not move, so
        // they are only measured. For example, a table at 0x1080 with entry -0x60 names 0x1020.
        const int64_t table = int64_t{rva} + offset;
        while (end + 4 <= limit && inside(uint64_t(table + int32_t(get_u32(code + end))), rva, size)) end += 4;
    } else {
        while (end < limit && code[end] < entryLimit) ++end;
    }
    // A zero-length table adds no item, and the caller then decodes that offset as code.
    if (end > offset) out.items.push_back(CodeItem{offset, end - offset, kind});
    return end;
}

bool loads_offset_table(const Instruction& in) {
    // movsxd r, dword [b + i*4 + d] (63) or mov r32, dword [b + i*4 + d] (8B)
    return in.opcode_map == 0 && (in.opcode == 0x63 || in.opcode == 0x8B) && in.memory.scale == 4;
}

bool loads_relative_table(const Instruction& in) {
    // movsxd r, dword [t + i*4] with t loaded by a lea of a place in the range
    return in.opcode_map == 0 && in.opcode == 0x63 && in.memory.scale == 4 && in.displacement_size == 0;
}

bool loads_byte_table(const Instruction& in) {
    // movzx r, byte [b + i + d] (0F B6)
    return in.opcode_map == 1 && in.opcode == 0xB6 && in.memory.scale == 1;
}

}  // namespace

NormalizedCode normalize_code(const uint8_t* code, uint32_t rva, uint32_t size) {
    NormalizedCode out;
    out.size = size;
    out.bytes.assign(code, code + size);
    std::map<uint32_t, ItemKind> tables;
    // These register bits stay set for the rest of the range once an lea sets them.
    uint32_t imageBaseRegisters = 0;  // registers that `lea r, [rip -> image base]` loaded
    uint32_t insideRegisters = 0;     // registers that `lea r, [rip -> this range]` loaded
    uint32_t insideTargets[16] = {};
    uint32_t lastOffsetTableEntries = kNoEntryLimit;
    uint32_t offset = 0;
    while (offset < size) {
        const auto table = tables.find(offset);
        // A pending table is erased once handled, so each offset is stepped over at most once.
        if (table != tables.end()) {
            const uint32_t end =
                step_over_table(code, rva, size, offset, table->second, lastOffsetTableEntries, tables, out);
            // Only offset tables set the limit that later byte tables use.
            if (table->second == ItemKind::offset_table) lastOffsetTableEntries = (end - offset) / 4;
            tables.erase(table);
            if (end > offset) {
                offset = end;
                continue;
            }
        }
        Instruction in;
        const DecodeStatus status = hook_engine::decode_instruction(code + offset, size - offset, in);
        // Code cut off in the last max_instruction_length bytes becomes a tail item, and the range
        // still counts as decodable.
        if (status == DecodeStatus::cut_off && size - offset < hook_engine::max_instruction_length) {
            out.items.push_back(CodeItem{offset, size - offset, ItemKind::cut_tail});
            break;
        }
        // Any other decode failure ends the walk, keeping the items found so far and the failing
        // offset.
        if (status != DecodeStatus::decoded) {
            out.undecodable = true;
            out.undecodableOffset = offset;
            return out;
        }
        // Branch and RIP-relative targets are counted from the address after the instruction.
        const uint64_t next = uint64_t{rva} + offset + in.length;
        if (in.branch_size == 4) {
            const uint64_t target = next + int64_t{in.branch_displacement};
            if (!inside(target, rva, size)) {
                put_u32(out.bytes, offset + in.branch_offset, 0);
                out.fields.push_back(SetAsideField{offset + in.branch_offset, FieldKind::branch, uint32_t(target)});
            }
        }
        if (in.rip_relative && in.displacement_size == 4) {
            const uint64_t target = next + in.memory.displacement;
            const uint32_t field = offset + in.displacement_offset;
            // A RIP-relative lea that resolves to RVA 0 loads the image base. Its field is zeroed
            // so a relink cannot change it.
            if (target == 0 && in.opcode_map == 0 && in.opcode == 0x8D && in.reg >= 0 && in.reg < 16) {
                imageBaseRegisters |= 1u << in.reg;
                put_u32(out.bytes, field, 0);
                out.fields.push_back(SetAsideField{field, FieldKind::image_base, 0});
            } else if (!inside(target, rva, size)) {
                put_u32(out.bytes, field, 0);
                out.fields.push_back(SetAsideField{field, FieldKind::data, uint32_t(target)});
            } else if (in.opcode_map == 0 && in.opcode == 0x8D && in.reg >= 0 && in.reg < 16) {
                insideRegisters |= 1u << in.reg;
                insideTargets[in.reg] = uint32_t(target) - rva;
            }
        } else if (in.memory.present && in.memory.base >= 0 && in.memory.base < 16 &&
                   (insideRegisters & (1u << in.memory.base)) != 0 && in.memory.index != hook_engine::no_register &&
                   loads_relative_table(in)) {
            const uint32_t tableOffset = insideTargets[in.memory.base];
            // Only tables after this instruction are laid out, because the walk never goes back.
            if (tableOffset >= offset + in.length) tables.emplace(tableOffset, ItemKind::relative_table);
        } else if (in.memory.present && in.displacement_size == 4 && in.memory.base >= 0 && in.memory.base < 16 &&
                   (imageBaseRegisters & (1u << in.memory.base)) != 0) {
            // [image base + disp32]: the displacement is an RVA. Inside the range it is a switch
            // table, counted from the range's start; elsewhere it moves with a relink like a
            // RIP-relative operand.
            const uint32_t field = offset + in.displacement_offset;
            const uint64_t target = uint64_t(in.memory.displacement);
            // For example, displacement 0x1234 in a range at 0x1200 is rewritten as 0x34. The
            // field is also recorded with its absolute target.
            if (in.memory.index != hook_engine::no_register && (loads_offset_table(in) || loads_byte_table(in)) &&
                inside(target, rva, size)) {
                const uint32_t tableOffset = uint32_t(target) - rva;
                put_u32(out.bytes, field, tableOffset);
                out.fields.push_back(SetAsideField{field, FieldKind::table, uint32_t(target)});
                if (tableOffset >= offset + in.length) {
                    const bool bytes = loads_byte_table(in);
                    // An index table is checked against the offset table laid out before it.
                    tables.emplace(tableOffset, bytes ? ItemKind::byte_table : ItemKind::offset_table);
                }
            } else if (!inside(target, rva, size)) {
                put_u32(out.bytes, field, 0);
                out.fields.push_back(SetAsideField{field, FieldKind::data, uint32_t(target)});
            }
        }
        // The instruction is recorded with its rewritten bytes, which are what later comparisons
        // see.
        out.items.push_back(CodeItem{offset, in.length, ItemKind::instruction});
        offset += in.length;
    }
    return out;
}

// undecodableOffset takes no part in equality, only the undecodable flag does.
bool same_normalized_code(const NormalizedCode& a, const NormalizedCode& b) {
    return a.size == b.size && a.undecodable == b.undecodable && a.items == b.items && a.fields == b.fields &&
           a.bytes == b.bytes;
}

// A byte is 1 when it is compared as-is. Set-aside fields are masked, clipped at the range's end,
// and so are whole offset tables.
std::vector<uint8_t> kept_byte_mask(const NormalizedCode& code) {
    std::vector<uint8_t> kept(code.size, 1);
    for (const SetAsideField& field : code.fields) {
        for (uint32_t i = 0; i < 4 && field.offset + i < code.size; ++i) kept[field.offset + i] = 0;
    }
    for (const CodeItem& item : code.items) {
        if (item.kind != ItemKind::offset_table) continue;
        for (uint32_t i = 0; i < item.length; ++i) kept[item.offset + i] = 0;
    }
    return kept;
}

namespace {

// Two items match only if offset, length, kind, bytes and the set-aside fields inside them all
// agree.
bool same_item(const NormalizedCode& a, const NormalizedCode& b, size_t index) {
    const CodeItem& x = a.items[index];
    const CodeItem& y = b.items[index];
    if (!(x == y)) return false;
    if (std::memcmp(a.bytes.data() + x.offset, b.bytes.data() + y.offset, x.length) != 0) return false;
    // Fields within the item must be set aside alike.
    auto fields_in = [](const NormalizedCode& code, const CodeItem& item) {
        std::vector<SetAsideField> found;
        for (const SetAsideField& f : code.fields) {
            if (f.offset >= item.offset && f.offset < item.offset + item.length) found.push_back(f);
        }
        return found;
    };
    return fields_in(a, x) == fields_in(b, y);
}

// This shows at most 16 bytes followed by " ...", or "(end)" past the last item.
std::string item_bytes(const NormalizedCode& code, size_t index) {
    if (index >= code.items.size()) return "(end)";
    const CodeItem& item = code.items[index];
    std::string text;
    const uint32_t shown = std::min<uint32_t>(item.length, 16);
    for (uint32_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : " ", code.bytes[item.offset + i]);
        text += hex;
    }
    if (shown < item.length) text += " ...";
    return text;
}

}  // namespace

// This counts the leading items that match pairwise, stopping at the first mismatch or at the
// shorter list's end.
size_t common_leading_items(const NormalizedCode& a, const NormalizedCode& b) {
    const size_t count = std::min(a.items.size(), b.items.size());
    size_t i = 0;
    while (i < count && same_item(a, b, i)) ++i;
    return i;
}

namespace {

std::string hex_bytes(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t length) {
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : " ", bytes[offset + i]);
        text += hex;
    }
    return text;
}

// The output reads, for example, "+0x1a old 8b 05 new 8b 0d".
std::string difference_at(uint32_t offset, const std::string& oldText, const std::string& newText) {
    char head[32];
    std::snprintf(head, sizeof head, "+0x%x", static_cast<unsigned>(offset));
    return std::string(head) + " old " + oldText + " new " + newText;
}

bool is_table(ItemKind kind) { return kind != ItemKind::instruction && kind != ItemKind::cut_tail; }

}  // namespace

// This reports where two normalizations first part, at the first item that differs.
std::string first_difference_text(const NormalizedCode& oldCode, const NormalizedCode& newCode) {
    const size_t index = common_leading_items(oldCode, newCode);
    const bool oldHas = index < oldCode.items.size();
    const bool newHas = index < newCode.items.size();
    if (oldHas && newHas) {
        const CodeItem& o = oldCode.items[index];
        const CodeItem& n = newCode.items[index];
        // Tables at the same place and of the same kind are compared entry by entry, in units of 1
        // or 4 bytes. If all common entries match, the lengths differ, and the report is at the
        // shorter one's end. For example, old 12 bytes against new 16 gives offset +12 with old
        // "(end)".
        if (o.offset == n.offset && o.kind == n.kind && is_table(o.kind)) {
            // A table differs in an entry: that entry, not the whole table.
            const uint32_t unit = o.kind == ItemKind::byte_table ? 1 : 4;
            for (uint32_t at = 0; at + unit <= std::min(o.length, n.length); at += unit) {
                if (std::memcmp(oldCode.bytes.data() + o.offset + at, newCode.bytes.data() + n.offset + at, unit) != 0) {
                    return difference_at(o.offset + at, hex_bytes(oldCode.bytes, o.offset + at, unit),
                                         hex_bytes(newCode.bytes, n.offset + at, unit));
                }
            }
            const uint32_t at = std::min(o.length, n.length);
            return difference_at(o.offset + at, at < o.length ? hex_bytes(oldCode.bytes, o.offset + at, unit) : "(end)",
                                 at < n.length ? hex_bytes(newCode.bytes, n.offset + at, unit) : "(end)");
        }
    }
    // When both lists ran out of items together, the offset is the smaller range size.
    const uint32_t offset = oldHas ? oldCode.items[index].offset
                            : newHas ? newCode.items[index].offset
                                     : std::min(oldCode.size, newCode.size);
    return difference_at(offset, item_bytes(oldCode, index), item_bytes(newCode, index));
}
