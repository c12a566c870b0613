/*
 * Learns a range from a known build and compares what its references point at across builds.
 * learn_range normalizes the range and records one referent per set-aside field, in field order. A
 * branch field's referent is the normalized start of the called code, and a data field's referent
 * is either the imported name of an import address slot or up to kReferentBytes of raw data.
 * Image-base and table fields get empty referents, so under referents_agree they agree only when
 * both sides are empty.
 */
#include "tools/game_port/range_signature.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hook_engine/src/instruction_decoder.hpp"
#include "tools/game_digests/range_checks.hpp"

namespace {

std::vector<uint8_t> function_start(const CodeImage& image, uint32_t rva) {
    // An empty referent results when the target is outside the code sections or cannot be read.
    if (code_section_holding(image, rva, 1) == nullptr) return {};
    const uint32_t readable = std::min(readable_bytes_from(image, rva), kReferentBytes);
    const uint8_t* code = bytes_at(image, rva, readable);
    if (code == nullptr) return {};
    const NormalizedCode start = normalize_code(code, rva, readable);
    // Whole instructions only, up to the first one after which control never falls through: what
    // follows may be another function, which a relink may change.
    uint32_t whole = 0;
    for (const CodeItem& item : start.items) {
        if (item.kind != ItemKind::instruction) break;
        whole = item.offset + item.length;
        hook_engine::Instruction in;
        // An int3 byte (0xCC) also ends the start, as do the control transfers that leading_end in
        // the range finder checks.
        if (hook_engine::decode_instruction(code + item.offset, item.length, in) == hook_engine::DecodeStatus::decoded &&
            (in.kind == hook_engine::InstructionKind::return_from_call ||
             in.kind == hook_engine::InstructionKind::indirect_jump ||
             (in.kind == hook_engine::InstructionKind::jump_relative && in.branch_size == 4) || code[item.offset] == 0xCC)) {
            break;
        }
    }
    // Bytes from the undecodable offset onward are never part of the start.
    if (start.undecodable) whole = std::min(whole, start.undecodableOffset);
    // The normalized bytes are returned, so fields that a relink rewrites are zeroed.
    return std::vector<uint8_t>(start.bytes.begin(), start.bytes.begin() + whole);
}

// An import address slot holds, in the file, the RVA of the imported name (hint first) or an
// ordinal; the name is what identifies it across builds.
bool imported_name(const CodeImage& image, uint32_t rva, std::vector<uint8_t>* name) {
    const PeDirectory iat = image.importAddresses;
    // The 8-byte slot must lie wholly inside the import address directory; the sum is widened to
    // 64 bits so it cannot wrap.
    if (iat.size == 0 || rva < iat.rva || uint64_t{rva} + 8 > uint64_t{iat.rva} + iat.size) return false;
    const uint8_t* slot = bytes_at(image, rva, 8);
    if (slot == nullptr) return false;
    uint64_t value = 0;
    std::memcpy(&value, slot, 8);
    // With the top bit set, the slot names an ordinal. The name becomes "#ordinal" followed by the
    // ordinal's low two bytes.
    if ((value >> 63) != 0) {
        const char* marker = "#ordinal";
        name->assign(marker, marker + std::strlen(marker));
        name->push_back(uint8_t(value));
        name->push_back(uint8_t(value >> 8));
        return true;
    }
    // A value above 32 bits cannot be an RVA.
    if (value > 0xFFFFFFFFull) return false;
    // Adding 2 skips the 2-byte hint before the name.
    const uint32_t readable = std::min(readable_bytes_from(image, uint32_t(value) + 2), kReferentBytes);
    const uint8_t* text = readable == 0 ? nullptr : bytes_at(image, uint32_t(value) + 2, readable);
    if (text == nullptr) return false;
    name->clear();
    // The name ends at its NUL or after the readable bytes, at most kReferentBytes.
    for (uint32_t i = 0; i < readable && text[i] != 0; ++i) name->push_back(text[i]);
    return true;
}

std::vector<uint8_t> data_at(const CodeImage& image, uint32_t rva) {
    std::vector<uint8_t> bytes;
    if (imported_name(image, rva, &bytes)) return bytes;
    const uint32_t readable = std::min(readable_bytes_from(image, rva), kReferentBytes);
    const uint8_t* data = readable == 0 ? nullptr : bytes_at(image, rva, readable);
    if (data == nullptr) return {};
    return std::vector<uint8_t>(data, data + readable);
}

}  // namespace

bool referents_agree(const SetAsideField& field, const std::vector<uint8_t>& learned, const std::vector<uint8_t>& found) {
    // Fields other than data must match exactly, including when both referents are empty.
    if (field.kind != FieldKind::data) return learned == found;
    // Data is compared as far as its object surely reaches: a string to its end, anything else
    // 8 bytes; what lies after it may be another object that a relink put there.
    const auto nul = std::find(learned.begin(), learned.end(), uint8_t{0});
    // For example, learned bytes "ab\0…" have their NUL at index 2, giving a reach of max(8, 3) =
    // 8. A 20-character string gives 21. Without a NUL the reach would be size + 1, which the next
    // line caps at the learned size.
    size_t reach = std::max<size_t>(8, size_t(nul - learned.begin()) + 1);
    reach = std::min(reach, learned.size());
    return found.size() >= reach && std::equal(learned.begin(), learned.begin() + reach, found.begin());
}

std::vector<uint8_t> referent_of(const CodeImage& image, const SetAsideField& field) {
    switch (field.kind) {
        case FieldKind::branch:
            return function_start(image, field.target);
        case FieldKind::data:
            return data_at(image, field.target);
        case FieldKind::image_base:
        case FieldKind::table:
            return {};
    }
    return {};
}

std::string learn_range(const CodeImage& image, const RangeRequest& request, RangeSignature* signature) {
    char name[64];
    std::snprintf(name, sizeof name, "range %u (0x%08X+%u)", unsigned(request.index), unsigned(request.rva),
                  unsigned(request.size));
    // On any failure `*signature` is left untouched, because it is reset only after every check
    // has passed.
    if (request.rva == 0 || request.size == 0 || request.size > 16384) {
        return std::string(name) + ": the rva must not be 0 and the size must be 1 to 16384";
    }
    const std::string problem = range_source_problem(image.pe, request.rva, request.size);
    if (!problem.empty()) return name + problem;
    const uint8_t* code = bytes_at(image, request.rva, request.size);
    if (code == nullptr) return std::string(name) + " lies outside the data of the image's sections";
    *signature = RangeSignature{};
    signature->index = request.index;
    signature->rva = request.rva;
    signature->size = request.size;
    signature->code = normalize_code(code, request.rva, request.size);
    // Referents are stored in the order of code.fields, which references_agree and the signature
    // file rely on.
    for (const SetAsideField& field : signature->code.fields) signature->referents.push_back(referent_of(image, field));
    return {};
}
