/*
 * Loads a PE32+ x86-64 executable into a CodeImage. header_problem first checks every header count
 * and offset against the file length, so the shared parse_pe_image only sees a file whose headers
 * fit. The import address directory is read from the raw bytes before they are moved into the
 * image. Executable sections with file data are then collected, and the .pdata function table is
 * read, filtered and sorted. The lookup helpers answer by RVA, and function_beginning_at's binary
 * search depends on that sort.
 */
#include "tools/game_port/code_image.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "tools/tool_files.hpp"

namespace {

// Every count and offset of the headers is checked here before the shared reader trusts them, so
// that a damaged file is answered with what is wrong with it.
std::string header_problem(const std::vector<uint8_t>& bytes) {
    IMAGE_DOS_HEADER dos{};
    if (bytes.size() < sizeof dos) return "not a PE file (shorter than an MZ header)";
    std::memcpy(&dos, bytes.data(), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) return "not a PE file (no MZ header)";
    // 24 is the 4-byte signature plus the 20-byte IMAGE_FILE_HEADER, so the reads at the signature
    // and the file header below both stay inside the file.
    if (dos.e_lfanew < 0 || uint64_t(dos.e_lfanew) + 24 > bytes.size()) return "truncated: the PE header lies past the end of the file";
    const uint64_t nt = uint64_t(dos.e_lfanew);
    uint32_t signature = 0;
    std::memcpy(&signature, bytes.data() + nt, 4);
    if (signature != IMAGE_NT_SIGNATURE) return "not a PE file (no PE signature)";
    IMAGE_FILE_HEADER file{};
    std::memcpy(&file, bytes.data() + nt + 4, sizeof file);
    const uint64_t optional = nt + 4 + sizeof file;
    if (optional + 2 > bytes.size()) return "truncated: the optional header lies past the end of the file";
    uint16_t magic = 0;
    std::memcpy(&magic, bytes.data() + optional, 2);
    // A PE32 image is named separately so the message says it is 32-bit rather than simply
    // unknown.
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) return "a 32-bit PE (PE32), not a 64-bit PE32+ image";
    if (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return "not a PE32+ image (unknown optional header)";
    if (file.Machine != IMAGE_FILE_MACHINE_AMD64) return "not an x86-64 image";
    // The whole 64-bit optional header must fit, because import_address_directory copies all of it
    // without checking again.
    if (optional + sizeof(IMAGE_OPTIONAL_HEADER64) > bytes.size()) {
        return "truncated: the optional header lies past the end of the file";
    }
    // The section table starts after SizeOfOptionalHeader bytes, not after sizeof the struct. Both
    // terms are computed in 64 bits, so up to 65535 sections of 40 bytes cannot wrap the sum.
    const uint64_t table = optional + file.SizeOfOptionalHeader;
    if (table + uint64_t{file.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER) > bytes.size()) {
        return "truncated: the section table lies past the end of the file";
    }
    for (unsigned i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        std::memcpy(&section, bytes.data() + table + uint64_t{i} * sizeof section, sizeof section);
        // A section with no raw data has no file bytes, so its PointerToRawData is not checked.
        if (section.SizeOfRawData != 0 && uint64_t{section.PointerToRawData} + section.SizeOfRawData > bytes.size()) {
            return "damaged: a section's data lies past the end of the file (truncated?)";
        }
        // This keeps later 32-bit RVA sums inside one section from wrapping. For example,
        // VirtualAddress 0xFFFFF000 plus size 0x2000 reaches 0x1_00001000 and is refused.
        if (uint64_t{section.VirtualAddress} + std::max<uint64_t>(section.Misc.VirtualSize, section.SizeOfRawData) >
            0xFFFFFFFFull) {
            return "damaged: a section extends past 4 GiB of address space";
        }
    }
    return {};
}

// This relies on header_problem having passed, because it reads the headers without bounds checks.
// An image whose directory count stops before the IAT entry yields {0, 0}.
PeDirectory import_address_directory(const std::vector<uint8_t>& bytes) {
    IMAGE_DOS_HEADER dos{};
    std::memcpy(&dos, bytes.data(), sizeof dos);
    IMAGE_OPTIONAL_HEADER64 optional{};
    std::memcpy(&optional, bytes.data() + dos.e_lfanew + 4 + sizeof(IMAGE_FILE_HEADER), sizeof optional);
    if (optional.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IAT) return PeDirectory{0, 0};
    return PeDirectory{optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT].VirtualAddress,
                       optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT].Size};
}

// A table with both RVA and size zero is no table and is not an error. The count drops a partial
// trailing entry: a size of 100 gives 8 entries of 12 bytes, or 96 bytes. The whole table must lie
// in one section's file data.
std::string read_function_table(CodeImage* image) {
    const PeDirectory table = image->pe.runtimeFunctions;
    if (table.rva == 0 && table.size == 0) return {};
    const uint32_t count = table.size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    const uint8_t* entries = bytes_at(*image, table.rva, count * uint32_t{sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY)});
    if (entries == nullptr) return "damaged: the function table (.pdata) lies outside the file's sections";
    image->functions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        IMAGE_RUNTIME_FUNCTION_ENTRY entry{};
        std::memcpy(&entry, entries + uint64_t{i} * sizeof entry, sizeof entry);
        // Zeroed entries pad the table; entries that run backwards are ignored rather than trusted.
        if (entry.EndAddress <= entry.BeginAddress) continue;
        image->functions.push_back(FunctionExtent{entry.BeginAddress, entry.EndAddress});
    }
    // function_beginning_at does a lower_bound on begin, so this sort must stay.
    std::sort(image->functions.begin(), image->functions.end(),
              [](const FunctionExtent& a, const FunctionExtent& b) { return a.begin < b.begin; });
    return {};
}

}  // namespace

// The image is reset first, so a failed parse never leaves an earlier executable's data behind.
std::string parse_code_image(std::vector<uint8_t> bytes, CodeImage* image) {
    *image = CodeImage{};
    std::string problem = header_problem(bytes);
    if (!problem.empty()) return problem;
    // This must run before the bytes are moved into parse_pe_image.
    const PeDirectory iat = import_address_directory(bytes);
    if (!parse_pe_image(std::move(bytes), image->pe)) return "not a PE32+ x86-64 image";
    image->importAddresses = iat;
    for (const PeSection& section : image->pe.sections) {
        if ((section.characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 && section.dataSize != 0) {
            // These are pointers into image->pe.sections. They stay valid only while that vector
            // is unchanged, and a copied CodeImage would still point into the original's sections.
            image->codeSections.push_back(&section);
        }
    }
    if (image->codeSections.empty()) return "the image has no code section with data in the file";
    return read_function_table(image);
}

std::string load_code_image(const std::wstring& path, CodeImage* image) {
    std::vector<uint8_t> bytes;
    // Executables are far below 4 GiB; a larger file is not one this tool reads.
    switch (read_whole_file(path, 0xFFFFFFFEull, &bytes)) {
        case FileRead::cannot_open: return "cannot open the file";
        case FileRead::too_large: return "cannot read the file (too large or no size)";
        case FileRead::cannot_read: return "cannot read the file";
        case FileRead::read: break;
    }
    return parse_code_image(std::move(bytes), image);
}

// Returns null whenever file_offset_of_range refuses the range.
const uint8_t* bytes_at(const CodeImage& image, uint32_t rva, uint32_t size) {
    uint32_t offset = 0;
    if (!file_offset_of_range(image.pe, rva, size, &offset)) return nullptr;
    return image.pe.bytes.data() + offset;
}

const PeSection* code_section_holding(const CodeImage& image, uint32_t rva, uint32_t size) {
    // The end is computed in 64 bits so rva + size cannot wrap. For example, rva 0xFFFFFFF0 with
    // size 0x20 gives 0x1_00000010, which no section holds.
    const uint64_t end = uint64_t{rva} + size;
    for (const PeSection* section : image.codeSections) {
        if (rva >= section->virtualAddress && end <= uint64_t{section->virtualAddress} + section->dataSize) return section;
    }
    return nullptr;
}

// This searches all sections, not only code sections, and answers from the first one whose file
// data holds rva.
uint32_t readable_bytes_from(const CodeImage& image, uint32_t rva) {
    for (const PeSection& section : image.pe.sections) {
        const uint64_t end = uint64_t{section.virtualAddress} + section.dataSize;
        if (rva >= section.virtualAddress && rva < end) return static_cast<uint32_t>(end - rva);
    }
    return 0;
}

// Only an exact match on begin counts, so an rva inside a function gives null. If two entries
// share a begin, the first after sorting is returned.
const FunctionExtent* function_beginning_at(const CodeImage& image, uint32_t rva) {
    const auto it = std::lower_bound(image.functions.begin(), image.functions.end(), rva,
                                     [](const FunctionExtent& f, uint32_t value) { return f.begin < value; });
    return it != image.functions.end() && it->begin == rva ? &*it : nullptr;
}
