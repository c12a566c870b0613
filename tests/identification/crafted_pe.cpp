/*
 * Builds the bytes of small x64 PE images in memory. code_sections_around turns address ranges
 * into merged, page-aligned code sections. build_pe_file takes the caller's sections, adds a
 * .pdata section built from the function entries and a .reloc section built from the relocated
 * RVAs, and names them in the exception and base relocation directories. The whole file is a
 * string grown through put: the first 0x400 bytes hold the DOS header, the NT headers at 0x80 and
 * the section headers. Each section's data is then appended in section order, with the caller's
 * sections filled with generated bytes and the added sections holding the generated tables.
 */
#include "tests/identification/crafted_pe.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace identificationtest {

namespace {

// Section addresses are multiples of kSectionAlignment and the generated raw sizes are multiples
// of kFileAlignment. The first kHeadersSize bytes of the file hold every header, so the first
// section's data starts at offset 0x400.
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kHeadersSize = 0x400;

// Rounds up to a multiple of alignment: align_up(0x1301, 0x1000) = 0x2300 / 0x1000 * 0x1000 =
// 0x2000, and an exact multiple stays as it is.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

template <class T>
void put(std::string& file, size_t offset, const T& value) {
    // The string is padded with zeros when the value would run past its end, so put(file,
    // file.size(), v) appends v, while an offset inside the string overwrites bytes in place.
    if (file.size() < offset + sizeof value) file.resize(offset + sizeof value, '\0');
    std::memcpy(file.data() + offset, &value, sizeof value);
}

std::string fill_bytes(SectionFill fill, uint32_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The bytes depend only on the seed, so the same section index gives the same bytes on every
    // run; seed 0 starts the state at 1.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        if (fill == SectionFill::Code) {
            static const unsigned char kCode[] = {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC, 0x20, 0xC3, 0xCC};
            // The stride 7 shares no factor with the pattern length 12, so every run of 12 bytes
            // holds each pattern byte once, starting at a phase set by the seed.
            bytes[i] = static_cast<char>(kCode[(i * 7 + seed) % sizeof kCode]);
        } else {
            // Shift-and-xor steps on the 32-bit state; each output byte takes the state's top 8
            // bits.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bytes[i] = static_cast<char>(state >> 24);
        }
    }
    return bytes;
}

std::string runtime_functions(const std::vector<uint32_t>& entries) {
    std::string bytes;
    for (const uint32_t begin : entries) {
        IMAGE_RUNTIME_FUNCTION_ENTRY entry{};
        entry.BeginAddress = begin;
        // Each function covers 16 bytes from its begin address, the unwind data field stays zero,
        // and the entries keep the order given.
        entry.EndAddress = begin + 16;
        put(bytes, bytes.size(), entry);
    }
    return bytes;
}

std::string base_relocations(const std::vector<uint32_t>& rvas) {
    // The map groups RVAs by their 4 KiB page, so blocks come out in ascending page order; within
    // a page, entries keep input order and duplicates are kept.
    std::map<uint32_t, std::vector<uint16_t>> pages;
    for (const uint32_t rva : rvas) {
        // The type goes in the top 4 bits and the offset within the page in the low 12: RVA 0x1320
        // lands in page 0x1000 as (IMAGE_REL_BASED_DIR64 << 12) | 0x320.
        pages[rva & ~0xFFFu].push_back(static_cast<uint16_t>((IMAGE_REL_BASED_DIR64 << 12) | (rva & 0xFFF)));
    }
    std::string bytes;
    for (auto& [page, entries] : pages) {
        if (entries.size() % 2 != 0) entries.push_back(0);  // IMAGE_REL_BASED_ABSOLUTE pads to 4 bytes
        IMAGE_BASE_RELOCATION block{};
        block.VirtualAddress = page;
        // The 8-byte header plus 2 bytes per entry: a single RVA, padded to two entries, gives 8 +
        // 4 = 12.
        block.SizeOfBlock = static_cast<DWORD>(sizeof block + entries.size() * 2);
        put(bytes, bytes.size(), block);
        for (const uint16_t entry : entries) put(bytes, bytes.size(), entry);
    }
    return bytes;
}

}  // namespace

std::vector<CraftedSection> code_sections_around(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    std::vector<std::pair<uint32_t, uint32_t>> pages;  // [begin, end)
    // Each range is widened to the whole pages it touches: 0x1300+64 gives [0x1000, 0x2000).
    for (const auto& [rva, size] : ranges) pages.emplace_back(rva & ~0xFFFu, align_up(rva + size, kSectionAlignment));
    std::sort(pages.begin(), pages.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    for (const auto& span : pages) {
        // Sorting first lets a single pass merge. Spans that overlap or only touch, where begin
        // equals the previous end, join into one, so [0x1000,0x2000) and [0x2000,0x3000) make a
        // single section.
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, span.second);
        } else {
            merged.push_back(span);
        }
    }
    std::vector<CraftedSection> sections;
    for (const auto& [begin, end] : merged) {
        // Raw size equals virtual size, so the file holds every byte of each section, filled with
        // the default code pattern.
        sections.push_back(CraftedSection{".text", begin, end - begin, end - begin, kCodeSection});
    }
    return sections;
}

std::string build_pe_file(const CraftedImage& image) {
    std::vector<CraftedSection> sections = image.sections;
    // highest ends as the first free page after every crafted section, counting the larger of
    // virtual and raw size. It starts at 0x1000 so that nothing is placed in the headers' page.
    uint32_t highest = kSectionAlignment;
    for (const CraftedSection& section : sections) {
        highest = std::max(highest, align_up(section.virtualAddress + std::max(section.virtualSize, section.rawSize),
                                             kSectionAlignment));
    }
    std::vector<std::string> extraData;
    IMAGE_DATA_DIRECTORY exceptionDirectory{};
    IMAGE_DATA_DIRECTORY relocationDirectory{};
    // Places a generated section at highest, puts its address and unpadded size in the directory,
    // pads the data to the file alignment, and moves highest to the next page past it. Empty data
    // adds no section and leaves the directory zero.
    const auto add_data_section = [&](const char* name, std::string data, IMAGE_DATA_DIRECTORY& directory) {
        if (data.empty()) return;
        directory.VirtualAddress = highest;
        directory.Size = static_cast<DWORD>(data.size());
        const uint32_t rawSize = align_up(static_cast<uint32_t>(data.size()), kFileAlignment);
        sections.push_back(CraftedSection{name, highest, static_cast<uint32_t>(data.size()), rawSize, kReadOnlyData});
        data.resize(rawSize, '\0');
        extraData.push_back(std::move(data));
        highest = align_up(highest + rawSize, kSectionAlignment);
    };
    // Sections before this index get fill bytes; those added after it take their bytes from
    // extraData, in the same order.
    const size_t craftedCount = sections.size();
    add_data_section(".pdata", runtime_functions(image.functionEntries), exceptionDirectory);
    add_data_section(".reloc", base_relocations(image.relocatedRvas), relocationDirectory);

    std::string file(kHeadersSize, '\0');
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = 0x80;
    put(file, 0, dos);

    IMAGE_NT_HEADERS64 nt{};
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
    nt.FileHeader.NumberOfSections = static_cast<WORD>(sections.size());
    nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
    nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LARGE_ADDRESS_AWARE;
    nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    nt.OptionalHeader.ImageBase = 0x140000000ull;
    nt.OptionalHeader.SectionAlignment = kSectionAlignment;
    nt.OptionalHeader.FileAlignment = kFileAlignment;
    nt.OptionalHeader.MajorSubsystemVersion = 6;
    // Example: one .text at 0x1000 of 0x4000 bytes plus one function entry gives .pdata at 0x5000
    // (12 bytes, raw 0x200) and no .reloc, so highest and SizeOfImage are 0x6000.
    nt.OptionalHeader.SizeOfImage = highest;
    nt.OptionalHeader.SizeOfHeaders = kHeadersSize;
    nt.OptionalHeader.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_CUI;
    nt.OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION] = exceptionDirectory;
    nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = relocationDirectory;
    put(file, 0x80, nt);

    // Section headers directly follow the NT headers.
    size_t headerAt = 0x80 + sizeof nt;
    for (size_t i = 0; i < sections.size(); ++i) {
        const CraftedSection& section = sections[i];
        IMAGE_SECTION_HEADER header{};
        // A longer name is cut to eight bytes, and a name of exactly eight bytes has no
        // terminating zero.
        std::memcpy(header.Name, section.name.data(), std::min<size_t>(section.name.size(), IMAGE_SIZEOF_SHORT_NAME));
        header.Misc.VirtualSize = section.virtualSize;
        header.VirtualAddress = section.virtualAddress;
        header.SizeOfRawData = section.rawSize;
        // Data is appended right after its header is written, so the current file length is where
        // that data starts; the first section's data lands at 0x400. A section with raw size 0
        // gets offset 0 and appends nothing.
        header.PointerToRawData = section.rawSize == 0 ? 0 : static_cast<DWORD>(file.size());
        header.Characteristics = section.characteristics;
        put(file, headerAt, header);
        headerAt += sizeof header;
        if (i < craftedCount) {
            // The section index is the seed, so the fill depends on the section's position.
            file += fill_bytes(section.fill, section.rawSize, static_cast<uint32_t>(i));
        } else {
            file += extraData[i - craftedCount];
        }
    }
    return file;
}

}  // namespace identificationtest
