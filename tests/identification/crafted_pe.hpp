#pragma once
// Small PE32+ executables built byte by byte, to show the digest tool files it must refuse.
#include <cstdint>
#include <string>
#include <vector>

namespace identificationtest {

enum class SectionFill {
    Code,    // a few repeating byte values, far below the entropy of packed data
    Random,  // fixed pseudo-random bytes, as compressed or encrypted code looks
};

struct CraftedSection {
    std::string name;
    uint32_t virtualAddress;  // a multiple of 0x1000
    uint32_t virtualSize;
    uint32_t rawSize;  // bytes the file holds; a multiple of 0x200
    uint32_t characteristics;
    SectionFill fill = SectionFill::Code;
};

// Executable code: IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ.
constexpr uint32_t kCodeSection = 0x60000020;
// Read-only data: IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ.
constexpr uint32_t kReadOnlyData = 0x40000040;
constexpr uint32_t kWritable = 0x80000000;

struct CraftedImage {
    std::vector<CraftedSection> sections;
    std::vector<uint32_t> functionEntries;  // begin addresses of 16-byte runtime function entries
    std::vector<uint32_t> relocatedRvas;    // 8-byte base relocations (IMAGE_REL_BASED_DIR64)
};

// The file: headers, the sections' data in order, then .pdata and .reloc sections placed after
// the highest section, named in the exception and base relocation directories.
std::string build_pe_file(const CraftedImage& image);

// One code section holding each of the ranges, merged where their pages meet.
std::vector<CraftedSection> code_sections_around(const std::vector<std::pair<uint32_t, uint32_t>>& ranges);

}  // namespace identificationtest
