/*
 * Builds in memory a one-section PE32+ DLL whose section holds only export data. The section
 * contains the export directory, then the address, name-pointer and ordinal tables, the DLL name,
 * and the export name strings, in that order. The section is laid out first with offsets counted
 * from its own start. It is then placed at file offset 0x400 and rva 0x1000, behind a DOS header,
 * the NT headers and one section header, and the export data directory covers the whole section.
 */
#include "tests/loader_check/pe_writer.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kHeadersSize = 0x400;

// Rounds up to a multiple of alignment, e.g. 0x3A1 with 0x200 gives 0x400.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

template <typename T>
void put(std::vector<uint8_t>& bytes, size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

std::vector<uint8_t> dll_with_exports(std::vector<std::string> names) {
    // The name pointer table is sorted, as loaders search it by bisection.
    std::sort(names.begin(), names.end());
    const auto count = static_cast<uint32_t>(names.size());
    // These are offsets inside the section, with the 40-byte directory at 0. With 3 names, the
    // address table starts at 40, name pointers at 52, ordinals at 64, the DLL name at 70, and
    // text at 80.
    const uint32_t functions = sizeof(IMAGE_EXPORT_DIRECTORY);
    const uint32_t namePointers = functions + count * 4;
    const uint32_t ordinals = namePointers + count * 4;
    const uint32_t dllName = ordinals + count * 2;
    // text is the offset where the next name string goes. It advances past each name and its NUL.
    uint32_t text = dllName + sizeof "UE4SS.dll";
    std::vector<uint8_t> section(text);
    std::memcpy(section.data() + dllName, "UE4SS.dll", sizeof "UE4SS.dll");
    for (uint32_t i = 0; i < count; ++i) {
        // Each export's address is its own name's first byte: inside the image, never 0.
        put(section, functions + i * 4, kSectionRva + text);
        put(section, namePointers + i * 4, kSectionRva + text);
        // Ordinal i sends name i to address slot i. With Base 1, export i has ordinal number i +
        // 1.
        put(section, ordinals + i * 2, static_cast<uint16_t>(i));
        section.insert(section.end(), names[i].begin(), names[i].end());
        section.push_back(0);
        text += static_cast<uint32_t>(names[i].size() + 1);
    }
    IMAGE_EXPORT_DIRECTORY directory{};
    directory.Name = kSectionRva + dllName;
    directory.Base = 1;
    directory.NumberOfFunctions = count;
    directory.NumberOfNames = count;
    directory.AddressOfFunctions = kSectionRva + functions;
    directory.AddressOfNames = kSectionRva + namePointers;
    directory.AddressOfNameOrdinals = kSectionRva + ordinals;
    // The directory fills the 40 zero bytes left at the section's start.
    put(section, 0, directory);

    const auto sectionSize = static_cast<uint32_t>(section.size());
    std::vector<uint8_t> file(kHeadersSize + align_up(sectionSize, kFileAlignment));
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    // The NT headers start at 0x80. At 0x108 bytes, plus a 0x28-byte section header, they end at
    // 0x1B0, inside the 0x400 reserved for headers.
    dos.e_lfanew = 0x80;
    put(file, 0, dos);
    IMAGE_NT_HEADERS64 nt{};
    nt.Signature = IMAGE_NT_SIGNATURE;
    nt.FileHeader.Machine = IMAGE_FILE_MACHINE_AMD64;
    nt.FileHeader.NumberOfSections = 1;
    nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
    nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL | IMAGE_FILE_LARGE_ADDRESS_AWARE;
    IMAGE_OPTIONAL_HEADER64& optional = nt.OptionalHeader;
    optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    optional.ImageBase = 0x180000000ull;
    optional.SectionAlignment = kSectionAlignment;
    optional.FileAlignment = kFileAlignment;
    optional.MajorOperatingSystemVersion = 6;
    optional.MajorSubsystemVersion = 6;
    // The image ends at the section's rva plus the section size rounded up to 0x1000.
    optional.SizeOfImage = kSectionRva + align_up(sectionSize, kSectionAlignment);
    optional.SizeOfHeaders = kHeadersSize;
    optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {kSectionRva, sectionSize};
    put(file, dos.e_lfanew, nt);
    IMAGE_SECTION_HEADER header{};
    std::memcpy(header.Name, ".edata", 6);
    header.Misc.VirtualSize = sectionSize;
    header.VirtualAddress = kSectionRva;
    header.SizeOfRawData = align_up(sectionSize, kFileAlignment);
    header.PointerToRawData = kHeadersSize;
    header.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    put(file, dos.e_lfanew + sizeof nt, header);
    std::memcpy(file.data() + kHeadersSize, section.data(), sectionSize);
    return file;
}
