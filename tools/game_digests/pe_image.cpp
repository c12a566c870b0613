/*
 * Parses a PE32+ x86-64 executable held in memory into its section table and its export, exception
 * and base relocation directories, then answers questions about RVAs in it. Every read by RVA goes
 * through file_offset_of_range, which accepts only a range lying wholly in one section's file
 * data. A malformed table therefore makes a lookup fail instead of reading past the buffer. The
 * export lookup, the function-entry checks and the relocation walk all read this way.
 * parse_pe_image must succeed first, and it moves the bytes into the image only on success.
 */
#include "tools/game_digests/pe_image.hpp"

#include <windows.h>

#include <cstring>

#include "tools/tool_files.hpp"

namespace {

constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr size_t kMaxExportNameLength = 512;

template <typename T>
bool read_file_struct(const std::vector<uint8_t>& bytes, uint64_t offset, T* out) {
    // The offset is tested first so that bytes.size() - offset cannot wrap. An offset past the
    // end, or fewer than sizeof(T) bytes after it, fails.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
}

template <typename T>
bool read_rva_struct(const PeImage& image, uint32_t rva, T* out) {
    uint32_t offset = 0;
    // Fails unless all sizeof(T) bytes lie in one section's file data, so a struct straddling two
    // sections cannot be read even when both are in the file.
    if (!file_offset_of_range(image, rva, sizeof(T), &offset)) return false;
    std::memcpy(out, image.bytes.data() + offset, sizeof(T));
    return true;
}

bool read_rva_name(const PeImage& image, uint32_t rva, std::string* name) {
    name->clear();
    // Reads one character at a time through the section mapping, so a name that runs off its
    // section fails. A name with no terminator within 512 characters also fails.
    for (size_t i = 0; i < kMaxExportNameLength; ++i) {
        char c = 0;
        if (!read_rva_struct(image, static_cast<uint32_t>(rva + i), &c)) return false;
        if (c == '\0') return true;
        name->push_back(c);
    }
    return false;
}

PeDirectory directory_of(const IMAGE_OPTIONAL_HEADER64& optional, unsigned index) {
    // An index past NumberOfRvaAndSizes or past the fixed array yields {0, 0}. The lookups below
    // then find nothing: no exports, zero runtime function entries and no relocation blocks.
    if (index >= optional.NumberOfRvaAndSizes || index >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES) return PeDirectory{0, 0};
    return PeDirectory{optional.DataDirectory[index].VirtualAddress, optional.DataDirectory[index].Size};
}

}  // namespace

bool parse_pe_image(std::vector<uint8_t> bytes, PeImage& image) {
    image = PeImage{};
    IMAGE_DOS_HEADER dos{};
    // e_lfanew is signed; a negative value is refused before it becomes a 64-bit offset.
    if (!read_file_struct(bytes, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    const uint64_t ntOffset = static_cast<uint64_t>(dos.e_lfanew);
    IMAGE_NT_HEADERS64 nt{};
    if (!read_file_struct(bytes, ntOffset, &nt) || nt.Signature != IMAGE_NT_SIGNATURE) return false;
    if (nt.FileHeader.Machine != kMachineAmd64 || nt.OptionalHeader.Magic != kOptionalMagicPe32Plus) return false;
    if (nt.FileHeader.SizeOfOptionalHeader < offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)) return false;

    // The section table follows the optional header at its declared size, not at
    // sizeof(IMAGE_OPTIONAL_HEADER64).
    const uint64_t sectionTable = ntOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                  nt.FileHeader.SizeOfOptionalHeader;
    for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER header{};
        if (!read_file_struct(bytes, sectionTable + uint64_t{i} * sizeof header, &header)) return false;
        uint32_t dataSize = header.SizeOfRawData;
        // Raw data is cut to a smaller nonzero virtual size, so the hashable part ends where the
        // section ends in memory. For example, a raw size of 0x1200 with a virtual size of 0x1000
        // gives 0x1000.
        if (header.Misc.VirtualSize != 0 && header.Misc.VirtualSize < dataSize) dataSize = header.Misc.VirtualSize;
        // Section data that the file does not hold cannot be hashed; such sections map nothing.
        if (uint64_t{header.PointerToRawData} + dataSize > bytes.size()) dataSize = 0;
        std::string name;
        for (const BYTE c : header.Name) {
            if (c == 0) break;
            // Name bytes outside printable ASCII become '?', so the error messages that print
            // section names stay plain text.
            name.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
        }
        // dataSize, the file part, serves file_offset_of_range; virtualSize and rawSize give the
        // memory extent that section_holding uses.
        image.sections.push_back(PeSection{header.VirtualAddress, dataSize, header.PointerToRawData, name,
                                           header.Misc.VirtualSize, header.SizeOfRawData, header.Characteristics});
    }
    image.exports = directory_of(nt.OptionalHeader, IMAGE_DIRECTORY_ENTRY_EXPORT);
    image.runtimeFunctions = directory_of(nt.OptionalHeader, IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    image.baseRelocations = directory_of(nt.OptionalHeader, IMAGE_DIRECTORY_ENTRY_BASERELOC);
    image.bytes = std::move(bytes);
    return true;
}

PeLoadResult load_pe_image(const std::wstring& path, PeImage& image) {
    std::vector<uint8_t> bytes;
    // Executables are far below 4 GiB; anything larger is not one this tool reads.
    if (read_whole_file(path, 0xFFFFFFFEull, &bytes) != FileRead::read) return PeLoadResult::Unreadable;
    // A read failure and a malformed image are reported apart so that the caller can word its
    // error.
    return parse_pe_image(std::move(bytes), image) ? PeLoadResult::Loaded : PeLoadResult::NotPe32Plus;
}

bool file_offset_of_range(const PeImage& image, uint32_t rva, uint32_t size, uint32_t* fileOffset) {
    // The end is taken in 64 bits so that rva + size cannot wrap past 4 GiB.
    const uint64_t end = uint64_t{rva} + size;
    for (const PeSection& section : image.sections) {
        const uint64_t sectionEnd = uint64_t{section.virtualAddress} + section.dataSize;
        // The range must fit inside one section's file data. With virtualAddress 0x1000 and
        // dataSize 0x200, rva 0x11F0 with size 0x20 ends at 0x1210, past 0x1200, so it fails. The
        // rva < sectionEnd test also rejects an empty range at a section's very end.
        if (rva >= section.virtualAddress && end <= sectionEnd && rva < sectionEnd) {
            *fileOffset = section.fileOffset + (rva - section.virtualAddress);
            return true;
        }
    }
    return false;
}

bool find_export_rva(const PeImage& image, const std::string& name, uint32_t* rva) {
    // Without an export directory, no name can be found.
    if (image.exports.rva == 0 || image.exports.size == 0) return false;
    IMAGE_EXPORT_DIRECTORY directory{};
    if (!read_rva_struct(image, image.exports.rva, &directory)) return false;
    std::string candidate;
    for (uint32_t i = 0; i < directory.NumberOfNames; ++i) {
        uint32_t nameRva = 0;
        // An unreadable entry of the name pointer table ends the search with false. An unreadable
        // name only skips that entry.
        if (!read_rva_struct(image, static_cast<uint32_t>(directory.AddressOfNames + uint64_t{i} * 4), &nameRva)) {
            return false;
        }
        if (!read_rva_name(image, nameRva, &candidate) || candidate != name) continue;
        uint16_t ordinalIndex = 0;
        // The ordinal table maps the i-th name to an index into the function table, and that index
        // must be below NumberOfFunctions.
        if (!read_rva_struct(image, static_cast<uint32_t>(directory.AddressOfNameOrdinals + uint64_t{i} * 2),
                             &ordinalIndex) ||
            ordinalIndex >= directory.NumberOfFunctions) {
            return false;
        }
        uint32_t functionRva = 0;
        if (!read_rva_struct(image, static_cast<uint32_t>(directory.AddressOfFunctions + uint64_t{ordinalIndex} * 4),
                             &functionRva)) {
            return false;
        }
        // An address inside the export directory names a forwarder, not code of this image.
        const bool forwarded = functionRva >= image.exports.rva &&
                               uint64_t{functionRva} < uint64_t{image.exports.rva} + image.exports.size;
        // A zero RVA is an empty slot, and a forwarder has no code here, so both fail.
        if (functionRva == 0 || forwarded) return false;
        *rva = functionRva;
        return true;
    }
    return false;
}

// Unlike file_offset_of_range, this measures a section by its memory extent: the virtual size, or
// the raw size when that is 0. range_source_problem uses it to name the section of a range that
// the file does not hold.
const PeSection* section_holding(const PeImage& image, uint32_t rva, uint32_t size) {
    const uint64_t end = uint64_t{rva} + size;
    for (const PeSection& section : image.sections) {
        const uint32_t extent = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
        if (rva >= section.virtualAddress && end <= uint64_t{section.virtualAddress} + extent) return &section;
    }
    return nullptr;
}

bool is_function_entry(const PeImage& image, uint32_t rva) {
    // Entries are 12 bytes each, and a partial entry at the end is ignored. The scan is linear,
    // and an unreadable entry ends it with false.
    const uint32_t count = image.runtimeFunctions.size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    for (uint32_t i = 0; i < count; ++i) {
        IMAGE_RUNTIME_FUNCTION_ENTRY entry{};
        const uint64_t entryRva = image.runtimeFunctions.rva + uint64_t{i} * sizeof entry;
        if (!read_rva_struct(image, static_cast<uint32_t>(entryRva), &entry)) return false;
        if (entry.BeginAddress == rva) return true;
    }
    return false;
}

bool runtime_function_size(const PeImage& image, uint32_t beginRva, uint32_t* size) {
    const uint32_t count = image.runtimeFunctions.size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    for (uint32_t i = 0; i < count; ++i) {
        IMAGE_RUNTIME_FUNCTION_ENTRY entry{};
        const uint64_t entryRva = image.runtimeFunctions.rva + uint64_t{i} * sizeof entry;
        if (!read_rva_struct(image, static_cast<uint32_t>(entryRva), &entry)) return false;
        if (entry.BeginAddress != beginRva) continue;
        // An entry with EndAddress not above BeginAddress is refused so that the subtraction
        // cannot wrap.
        if (entry.EndAddress <= entry.BeginAddress) return false;
        *size = entry.EndAddress - entry.BeginAddress;
        return true;
    }
    return false;
}

bool range_has_base_relocations(const PeImage& image, uint32_t rva, uint32_t size) {
    const uint64_t end = uint64_t{rva} + size;
    uint64_t blockRva = image.baseRelocations.rva;
    const uint64_t directoryEnd = blockRva + image.baseRelocations.size;
    // Blocks are walked while a whole 8-byte block header still fits in the directory. Each block
    // names a page at VirtualAddress and carries 16-bit entries after its header.
    while (blockRva + sizeof(IMAGE_BASE_RELOCATION) <= directoryEnd) {
        IMAGE_BASE_RELOCATION block{};
        if (!read_rva_struct(image, static_cast<uint32_t>(blockRva), &block)) return false;
        // A block smaller than its header would never advance blockRva, so the walk stops there
        // and reports no relocation.
        if (block.SizeOfBlock < sizeof block) return false;
        const uint32_t entries = (block.SizeOfBlock - sizeof block) / sizeof(uint16_t);
        for (uint32_t i = 0; i < entries; ++i) {
            uint16_t entry = 0;
            if (!read_rva_struct(image, static_cast<uint32_t>(blockRva + sizeof block + i * 2ull), &entry)) return false;
            // The top 4 bits of an entry give its type and the low 12 bits its offset within the
            // block's page.
            const unsigned type = entry >> 12;
            if (type == IMAGE_REL_BASED_ABSOLUTE) continue;  // padding
            const uint64_t patched = uint64_t{block.VirtualAddress} + (entry & 0x0FFF);
            const uint64_t width = type == IMAGE_REL_BASED_DIR64 ? 8 : 4;
            // This tests [patched, patched + width) against [rva, end) for overlap. For example, a
            // DIR64 entry at 0x1FFC patches 0x1FFC to 0x2003, so it touches a range that begins at
            // 0x2000.
            if (patched < end && patched + width > rva) return true;
        }
        blockRva += block.SizeOfBlock;
    }
    return false;
}
