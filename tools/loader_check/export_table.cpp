/*
 * Reads the named exports of a loaded PE image. Every RVA range goes through offset_of, which
 * refuses ranges that pass 32 bits and then asks file_offset_of_range for a file offset. read_at
 * copies only from offsets that were checked this way. read_export_table checks the directory, its
 * counts and its three arrays before the loop. Then, for each name, it reads the string, the
 * ordinal and the address entry, and stops at the first inconsistency with a one-line reason.
 */
#include "tools/loader_check/export_table.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Decorated names of the loader run to a few hundred characters; MSVC caps them at 4096.
constexpr size_t kMaxNameLength = 4096;
// No real DLL comes near this many exports; a larger count is a damaged header.
constexpr uint32_t kMaxExports = 1u << 20;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

bool offset_of(const PeImage& image, uint64_t rva, uint64_t size, uint32_t* offset) {
    // The sum is done in 64 bits. For example, rva 0xFFFFFFF0 with size 0x20 gives 0x100000010 and
    // is refused here, instead of wrapping to a small 32-bit end.
    if (rva + size > 0xFFFFFFFFull || size > 0xFFFFFFFFull) return false;
    return file_offset_of_range(image, static_cast<uint32_t>(rva), static_cast<uint32_t>(size), offset);
}

// read_at does no bounds check of its own. Callers pass only offsets that offset_of accepted for
// at least sizeof(T) bytes, and memcpy avoids an unaligned read.
template <typename T>
T read_at(const PeImage& image, uint32_t offset) {
    T value{};
    std::memcpy(&value, image.bytes.data() + offset, sizeof value);
    return value;
}

bool read_name(const PeImage& image, uint32_t rva, std::string* name, uint32_t* offset) {
    if (!offset_of(image, rva, 1, offset)) return false;
    // The name must end inside the same section's file data.
    name->clear();
    for (uint64_t i = 0; i < kMaxNameLength; ++i) {
        uint32_t at = 0;
        // Each byte is mapped on its own and must land exactly i bytes past the first. A name that
        // runs past its section's file data, or past the file, therefore fails here.
        if (!offset_of(image, rva + i, 1, &at) || at != *offset + i) return false;
        const char c = static_cast<char>(image.bytes[at]);
        if (c == '\0') return true;
        name->push_back(c);
    }
    // A name with no terminator within 4096 bytes is treated as damaged.
    return false;
}

}  // namespace

bool read_export_table(const PeImage& image, ExportTable* table, std::string* error) {
    table->names.clear();
    if (image.exports.rva == 0) return true;  // a DLL without exports: nothing is damaged
    uint32_t directoryOffset = 0;
    if (!offset_of(image, image.exports.rva, sizeof(IMAGE_EXPORT_DIRECTORY), &directoryOffset)) {
        *error = "the export directory (rva " + hex(image.exports.rva) + ") lies outside the file's sections";
        return false;
    }
    const auto directory = read_at<IMAGE_EXPORT_DIRECTORY>(image, directoryOffset);
    // Both counts are capped before they scale array sizes: 2^20 entries of 4 bytes is at most 4
    // MiB.
    if (directory.NumberOfFunctions > kMaxExports || directory.NumberOfNames > kMaxExports) {
        *error = "the export directory claims " + std::to_string(directory.NumberOfFunctions) + " functions and " +
                 std::to_string(directory.NumberOfNames) + " names";
        return false;
    }
    if (directory.NumberOfNames > directory.NumberOfFunctions) {
        *error = "the export directory has more names than functions";
        return false;
    }
    uint32_t functionsOffset = 0, namesOffset = 0, ordinalsOffset = 0;
    // An empty array is not mapped and its offset stays 0. Names never exceed functions, so zero
    // functions means zero names, and the loop then reads nothing.
    if (directory.NumberOfFunctions != 0 &&
        !offset_of(image, directory.AddressOfFunctions, uint64_t{directory.NumberOfFunctions} * 4, &functionsOffset)) {
        *error = "the export address table (rva " + hex(directory.AddressOfFunctions) + ") lies outside the file";
        return false;
    }
    if (directory.NumberOfNames != 0 &&
        (!offset_of(image, directory.AddressOfNames, uint64_t{directory.NumberOfNames} * 4, &namesOffset) ||
         !offset_of(image, directory.AddressOfNameOrdinals, uint64_t{directory.NumberOfNames} * 2, &ordinalsOffset))) {
        *error = "the export name pointer or ordinal table lies outside the file";
        return false;
    }
    for (uint32_t i = 0; i < directory.NumberOfNames; ++i) {
        ExportedName entry{};
        // i is below 2^20, so i * 4 cannot overflow 32 bits.
        entry.namePointerOffset = namesOffset + i * 4;
        const auto nameRva = read_at<uint32_t>(image, entry.namePointerOffset);
        if (!read_name(image, nameRva, &entry.name, &entry.nameOffset)) {
            *error = "export name " + std::to_string(i) + " (rva " + hex(nameRva) +
                     ") does not lie, with its end, inside the file";
            return false;
        }
        const auto ordinal = read_at<uint16_t>(image, ordinalsOffset + i * 2);
        // The ordinal is used as an index into the address table. With 10 functions, an ordinal of
        // 10 would read just past the mapped table, so it is refused.
        if (ordinal >= directory.NumberOfFunctions) {
            *error = "export " + entry.name + " has ordinal index " + std::to_string(ordinal) + ", beyond the " +
                     std::to_string(directory.NumberOfFunctions) + " functions";
            return false;
        }
        entry.functionOffset = functionsOffset + uint32_t{ordinal} * 4;
        entry.rva = read_at<uint32_t>(image, entry.functionOffset);
        // An address of 0 is kept as an export without an address, and callers decide what to do
        // with it. Any other address must lie inside some section.
        if (entry.rva != 0 && section_holding(image, entry.rva, 1) == nullptr) {
            *error = "export " + entry.name + " has address rva " + hex(entry.rva) + ", in no section of the image";
            return false;
        }
        table->names.push_back(std::move(entry));
    }
    return true;
}
