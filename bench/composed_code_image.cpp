/*
 * Builds a synthetic 64-bit PE executable out of the code sections of real DLLs. read_code_piece
 * parses one DLL, concatenates its code sections (each padded to 16 bytes with 0xCC) and rebases
 * every function's begin and end to offsets within that concatenation. compose_code_image lays the
 * pieces at RVA 0x1000 in the caller's order, appends the requested number of byte-reversed copies
 * of all of it, and writes headers, a .text section and a .pdata exception table listing only the
 * pieces' functions. pieceRvas tells callers where each piece landed, so a function can be
 * followed from one order to another.
 */
#include "bench/composed_code_image.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "tools/game_port/code_image.hpp"

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kPieceAlignment = 16;

// Rounds up to a multiple of to and truncates to 32 bits: align(0x1234, 0x200) = 0x1400.
uint32_t align(uint64_t value, uint32_t to) { return uint32_t((value + to - 1) / to * to); }

// Copies the raw bytes of value to offset; the buffer must already be large enough.
template <typename T>
void put(std::vector<uint8_t>& bytes, size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

bool read_code_piece(const std::vector<uint8_t>& dll, ComposedPiece* piece) {
    CodeImage image;
    if (!parse_code_image(dll, &image).empty()) return false;
    *piece = ComposedPiece{};
    // Records each section's RVA and its start within the piece, in codeSections order, so a
    // function's RVA can be rebased to a piece offset.
    std::vector<std::pair<uint32_t, uint32_t>> placed;  // section rva, offset in the piece
    for (const PeSection* section : image.codeSections) {
        placed.emplace_back(section->virtualAddress, uint32_t(piece->code.size()));
        const uint8_t* data = image.pe.bytes.data() + section->fileOffset;
        piece->code.insert(piece->code.end(), data, data + section->dataSize);
        // Pads with 0xCC so the next section starts on a 16-byte boundary within the piece.
        piece->code.resize(align(piece->code.size(), kPieceAlignment), 0xCC);
    }
    for (const FunctionExtent& f : image.functions) {
        for (size_t i = 0; i < image.codeSections.size(); ++i) {
            const PeSection* s = image.codeSections[i];
            // A function is kept only when it lies wholly inside one section's raw data; the
            // 64-bit sum cannot overflow. Functions outside every section, or crossing a section
            // end, get no entry.
            if (f.begin >= s->virtualAddress && uint64_t{f.end} <= uint64_t{s->virtualAddress} + s->dataSize) {
                piece->functions.push_back(f.begin - s->virtualAddress + placed[i].second);
                piece->functions.push_back(f.end - s->virtualAddress + placed[i].second);
            }
        }
    }
    // A DLL with no code bytes is rejected even though it parsed.
    return !piece->code.empty();
}

ComposedImage compose_code_image(const std::vector<ComposedPiece>& pieces, const std::vector<size_t>& order,
                                 unsigned mirrored) {
    ComposedImage image;
    std::vector<uint8_t> code;
    std::vector<uint32_t> table;
    image.pieceRvas.assign(pieces.size(), 0);
    for (const size_t p : order) {
        // RVA 0x1000 plus the bytes laid so far; the slot is chosen by piece number, not by
        // position in order.
        image.pieceRvas[p] = kSectionAlignment + uint32_t(code.size());
        for (const uint32_t at : pieces[p].functions) table.push_back(image.pieceRvas[p] + at);
        code.insert(code.end(), pieces[p].code.begin(), pieces[p].code.end());
    }
    // The whole forward pass reversed; each mirrored copy adds the same byte count but gets no
    // table entries.
    const std::vector<uint8_t> reversed(code.rbegin(), code.rend());
    for (unsigned m = 0; m < mirrored; ++m) code.insert(code.end(), reversed.begin(), reversed.end());
    // The table needs its entries by begin address, each 12 bytes: begin, end, unwind info (none).
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    // table alternates begin and end, so consecutive pairs become one entry.
    for (size_t i = 0; i + 1 < table.size(); i += 2) entries.emplace_back(table[i], table[i + 1]);
    std::sort(entries.begin(), entries.end());

    const uint32_t headers = kFileAlignment;
    const uint32_t codeRaw = align(code.size(), kFileAlignment);
    const uint32_t tableSize = uint32_t(entries.size() * 12);
    const uint32_t tableRaw = align(tableSize, kFileAlignment);
    // The table follows the code at the next 0x1000 boundary: 0x2345 bytes of code put it at
    // 0x1000 + 0x3000 = 0x4000.
    const uint32_t tableRva = kSectionAlignment + align(code.size(), kSectionAlignment);
    // Zero-filled so every header field not set below, and all padding, is zero.
    image.bytes.assign(headers + codeRaw + tableRaw, 0);
    std::vector<uint8_t>& b = image.bytes;

    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    // The NT headers sit right after the 64-byte DOS header. With the two section headers they end
    // at 0x40 + 0x108 + 2 × 0x28 = 0x198, inside the 0x200 of headers.
    dos.e_lfanew = 0x40;
    put(b, 0, dos);
    IMAGE_NT_HEADERS64 nt{};
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
    nt.FileHeader.NumberOfSections = 2;
    nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
    nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE;
    IMAGE_OPTIONAL_HEADER64& o = nt.OptionalHeader;
    o.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    o.SizeOfCode = codeRaw;
    o.BaseOfCode = kSectionAlignment;
    o.ImageBase = 0x140000000ull;
    o.SectionAlignment = kSectionAlignment;
    o.FileAlignment = kFileAlignment;
    o.MajorOperatingSystemVersion = 6;
    o.MajorSubsystemVersion = 6;
    // Ends at the table's RVA plus its size rounded to the section alignment.
    o.SizeOfImage = tableRva + align(tableSize, kSectionAlignment);
    o.SizeOfHeaders = headers;
    o.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_CUI;
    o.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    // The exception directory is what points a PE reader to the function table.
    o.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION] = IMAGE_DATA_DIRECTORY{tableRva, tableSize};
    put(b, 0x40, nt);
    IMAGE_SECTION_HEADER text{};
    std::memcpy(text.Name, ".text", 5);
    text.Misc.VirtualSize = uint32_t(code.size());
    text.VirtualAddress = kSectionAlignment;
    text.SizeOfRawData = codeRaw;
    text.PointerToRawData = headers;
    text.Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
    IMAGE_SECTION_HEADER pdata{};
    std::memcpy(pdata.Name, ".pdata", 6);
    pdata.Misc.VirtualSize = tableSize;
    pdata.VirtualAddress = tableRva;
    pdata.SizeOfRawData = tableRaw;
    pdata.PointerToRawData = headers + codeRaw;
    pdata.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    const size_t sectionTable = 0x40 + sizeof nt;
    put(b, sectionTable, text);
    put(b, sectionTable + sizeof text, pdata);
    std::memcpy(b.data() + headers, code.data(), code.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Unwind-info RVA 0: the entries only mark where functions begin and end.
        const uint32_t entry[3] = {entries[i].first, entries[i].second, 0};
        std::memcpy(b.data() + headers + codeRaw + i * 12, entry, sizeof entry);
    }
    return image;
}
