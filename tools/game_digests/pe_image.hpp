#pragma once
// A PE32+ executable read from disk, with RVAs mapped to file offsets through its section table.
#include <cstdint>
#include <string>
#include <vector>

struct PeSection {
    uint32_t virtualAddress;
    uint32_t dataSize;  // bytes of the section present in the file (raw size, cut to the virtual size)
    uint32_t fileOffset;
    std::string name;          // up to 8 characters, as the section table spells it
    uint32_t virtualSize;      // as the section table gives it (0: the raw size counts)
    uint32_t rawSize;          // SizeOfRawData
    uint32_t characteristics;  // IMAGE_SCN_* flags
};

struct PeDirectory {
    uint32_t rva;
    uint32_t size;
};

struct PeImage {
    std::vector<uint8_t> bytes;
    std::vector<PeSection> sections;
    PeDirectory exports;
    PeDirectory runtimeFunctions;  // .pdata
    PeDirectory baseRelocations;
};

enum class PeLoadResult { Loaded, Unreadable, NotPe32Plus };

PeLoadResult load_pe_image(const std::wstring& path, PeImage& image);

// Parses a PE32+ image from bytes already in memory (the caller's vector is moved in).
bool parse_pe_image(std::vector<uint8_t> bytes, PeImage& image);

// The file offset of [rva, rva + size) when the whole range lies in one section's file data.
bool file_offset_of_range(const PeImage& image, uint32_t rva, uint32_t size, uint32_t* fileOffset);

// The RVA of the export with this exact name; false when there is none or it is forwarded.
bool find_export_rva(const PeImage& image, const std::string& name, uint32_t* rva);

// The section whose extent in memory holds all of [rva, rva + size), whether or not the file holds
// its bytes; null when none does.
const PeSection* section_holding(const PeImage& image, uint32_t rva, uint32_t size);

// True when a runtime function entry of the exception table (.pdata) begins at rva.
bool is_function_entry(const PeImage& image, uint32_t rva);

// EndAddress - BeginAddress of the runtime function entry that begins at rva.
bool runtime_function_size(const PeImage& image, uint32_t beginRva, uint32_t* size);

// True when a base relocation patches any byte of [rva, rva + size): those bytes differ in memory
// whenever the image is loaded away from its preferred base.
bool range_has_base_relocations(const PeImage& image, uint32_t rva, uint32_t size);
