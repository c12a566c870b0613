// game_digests: prints the SHA-256 digests of ranges of a game executable, in the form of the
// known-build table, so that a maintainer with a build of the game can fill in its entry.
//
//   game_digests <exe> --build <label>                        the ten ranges of a known build
//   game_digests <exe> --range <rva> <size> [<rva> <size>...]  ranges given here
//   game_digests <exe> --exports <name0> ... <name9> [--label <label>]
//                 ten exported functions, each hashed from its entry to the end of its runtime
//                 function entry (capped at 16384 bytes); prints a whole table entry
//   any mode: --output <file> writes the text there instead of to stdout
//
// Ranges whose file bytes cannot be the game's code in memory are refused rather than digested
// (range_checks.hpp): packed or encrypted code, data sections, base relocations. With --build and
// --exports the hooked functions' ranges must also begin at a function entry of the exception
// table.
//
// Errors are one line on stderr and exit code 1 (2 for a wrong command line).
#include <windows.h>


#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "game/game_build.hpp"
#include "tools/game_digests/build_entry_text.hpp"
#include "tools/game_digests/pe_image.hpp"
#include "tools/game_digests/range_checks.hpp"
#include "tools/game_digests/sha256_text.hpp"
#include "tools/tool_arguments.hpp"
#include "tools/tool_files.hpp"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kUsage[] =
    "usage: game_digests <exe> (--build <label> | --range <rva> <size>... | --exports <name0>...<name9> "
    "[--label <label>]) [--output <file>]";

enum class Mode { Build, Range, Exports };

struct Request {
    std::wstring executable;
    Mode mode = Mode::Range;
    std::string label;
    std::vector<DigestedRange> ranges;
    std::vector<std::string> exportNames;
    std::wstring output;
};

struct Failure {
    int exitCode;
    std::string message;
};

bool parse_u32(const std::wstring& text, uint32_t* value) {
    if (text.empty() || text[0] == L'-' || text[0] == L'+' || iswspace(text[0])) return false;
    errno = 0;
    wchar_t* end = nullptr;
    const unsigned long long parsed = std::wcstoull(text.c_str(), &end, 0);
    if (errno != 0 || end != text.c_str() + text.size() || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

std::string range_name(uint32_t rva, uint32_t size) {
    char text[48];
    std::snprintf(text, sizeof text, "range 0x%08X+%u", static_cast<unsigned>(rva), static_cast<unsigned>(size));
    return text;
}

bool plain_label(const std::string& label) {
    if (label.empty()) return false;
    for (char c : label) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

bool parse_request(const std::vector<std::wstring>& args, Request* request, Failure* failure) {
    *failure = Failure{kExitUsage, kUsage};
    if (args.size() < 3) return false;
    request->executable = args[1];
    const std::wstring& mode = args[2];
    size_t i = 3;
    if (mode == L"--build") {
        request->mode = Mode::Build;
        if (i >= args.size()) return false;
        request->label = utf8(args[i++]);
    } else if (mode == L"--range") {
        request->mode = Mode::Range;
        while (i < args.size() && args[i] != L"--output") {
            DigestedRange range{};
            if (i + 1 >= args.size() || !parse_u32(args[i], &range.rva) || !parse_u32(args[i + 1], &range.size)) {
                *failure = Failure{kExitUsage, "each range is an rva and a size (decimal or 0x hexadecimal)"};
                return false;
            }
            request->ranges.push_back(range);
            i += 2;
        }
        if (request->ranges.empty()) return false;
    } else if (mode == L"--exports") {
        request->mode = Mode::Exports;
        while (i < args.size() && args[i] != L"--label" && args[i] != L"--output") {
            request->exportNames.push_back(utf8(args[i++]));
        }
        if (request->exportNames.size() != kHashedRangeCount) {
            *failure = Failure{kExitUsage, "--exports takes exactly ten export names, in range order"};
            return false;
        }
        if (i + 1 < args.size() && args[i] == L"--label") {
            request->label = utf8(args[i + 1]);
            i += 2;
        }
    } else {
        return false;
    }
    if (i + 1 < args.size() && args[i] == L"--output") {
        request->output = args[i + 1];
        i += 2;
    }
    if (i != args.size()) return false;
    if (request->mode == Mode::Exports && request->label.empty()) {
        // Without a label the entry is named after the executable's file name.
        const size_t slash = request->executable.find_last_of(L"\\/");
        std::wstring name = request->executable.substr(slash == std::wstring::npos ? 0 : slash + 1);
        const size_t dot = name.find_last_of(L'.');
        request->label = utf8(dot == std::wstring::npos ? name : name.substr(0, dot));
    }
    if (request->mode != Mode::Range && !plain_label(request->label)) {
        *failure = Failure{kExitUsage, "a label is non-empty text without quotes, backslashes or control characters"};
        return false;
    }
    return true;
}

bool ranges_of_known_build(const std::string& label, std::vector<DigestedRange>* ranges, Failure* failure) {
    for (const GameBuild& build : known_game_builds()) {
        if (label != build.label) continue;
        for (const HashedRange& range : build.ranges) ranges->push_back(DigestedRange{range.rva, range.size, {}});
        return true;
    }
    std::string known;
    for (const GameBuild& build : known_game_builds()) known += std::string(known.empty() ? "" : ", ") + build.label;
    *failure = Failure{kExitFailure, "unknown build label " + label + " (known: " + known + ")"};
    return false;
}

bool ranges_of_exports(const PeImage& image, const std::vector<std::string>& names, std::vector<DigestedRange>* ranges,
                       Failure* failure) {
    for (const std::string& name : names) {
        DigestedRange range{};
        if (!find_export_rva(image, name, &range.rva)) {
            *failure = Failure{kExitFailure, "export not found: " + name};
            return false;
        }
        if (!runtime_function_size(image, range.rva, &range.size)) {
            *failure = Failure{kExitFailure, "no runtime function entry begins at export " + name};
            return false;
        }
        if (range.size > kMaxHashedRangeSize) range.size = kMaxHashedRangeSize;
        ranges->push_back(range);
    }
    return true;
}

// Roles whose range must begin a function: the hooked functions and the one called directly.
const char* hook_role_name(size_t index) {
    switch (index) {
        case kSellQuoteRange:
            return "the sell quote";
        case kUnitQuoteRange:
            return "the unit quote";
        case kItemGrantRange:
            return "the item grant";
        case kPurchaseEntryRange:
            return "the purchase entry";
        case kRowLookupRange:
            return "the row lookup";
        default:
            return nullptr;
    }
}

// In a known build's order, a hook role's range must begin at a function entry of the exception
// table: a detour placed anywhere else would patch the middle of a function.
bool digest_ranges(const PeImage& image, bool rolesKnown, std::vector<DigestedRange>* ranges, Failure* failure) {
    for (size_t index = 0; index < ranges->size(); ++index) {
        DigestedRange& range = (*ranges)[index];
        if (range.rva == 0 || range.size == 0 || range.size > kMaxHashedRangeSize) {
            *failure = Failure{kExitFailure, range_name(range.rva, range.size) +
                                                 ": the rva must not be 0 and the size must be 1 to 16384"};
            return false;
        }
        const std::string problem = range_source_problem(image, range.rva, range.size);
        if (!problem.empty()) {
            *failure = Failure{kExitFailure, range_name(range.rva, range.size) + problem};
            return false;
        }
        const char* role = rolesKnown ? hook_role_name(index) : nullptr;
        if (role != nullptr && !is_function_entry(image, range.rva)) {
            *failure = Failure{kExitFailure, range_name(range.rva, range.size) + " (" + role +
                                                 ") does not start at a function entry of the image's exception "
                                                 "table"};
            return false;
        }
        uint32_t offset = 0;
        file_offset_of_range(image, range.rva, range.size, &offset);
        if (!sha256_text(image.bytes.data() + offset, range.size, &range.digest)) {
            *failure = Failure{kExitFailure, "SHA-256 is not available"};
            return false;
        }
    }
    return true;
}

int run(const std::vector<std::wstring>& args) {
    Request request;
    Failure failure{};
    const auto fail = [](const Failure& f) {
        std::fprintf(stderr, "game_digests: %s\n", f.message.c_str());
        return f.exitCode;
    };
    if (!parse_request(args, &request, &failure)) return fail(failure);

    PeImage image;
    switch (load_pe_image(request.executable, image)) {
        case PeLoadResult::Unreadable:
            return fail(Failure{kExitFailure, "cannot read " + utf8(request.executable)});
        case PeLoadResult::NotPe32Plus:
            return fail(Failure{kExitFailure, utf8(request.executable) + " is not a PE32+ x86-64 image"});
        case PeLoadResult::Loaded:
            break;
    }

    std::vector<DigestedRange> ranges = request.ranges;
    if (request.mode == Mode::Build && !ranges_of_known_build(request.label, &ranges, &failure)) return fail(failure);
    if (request.mode == Mode::Exports && !ranges_of_exports(image, request.exportNames, &ranges, &failure)) {
        return fail(failure);
    }
    if (!digest_ranges(image, request.mode != Mode::Range, &ranges, &failure)) return fail(failure);

    std::string text;
    if (request.mode == Mode::Range) {
        for (const DigestedRange& range : ranges) text += range_initializer(range);
    } else {
        text = build_entry_initializer(request.label, ranges);
    }
    if (!write_output(request.output, text)) {
        return fail(Failure{kExitFailure, "cannot write " + (request.output.empty() ? "stdout" : utf8(request.output))});
    }
    return 0;
}

}  // namespace

int main() {
    const std::optional<std::vector<std::wstring>> arguments = tool_arguments();
    if (!arguments) return kExitUsage;
    const std::vector<std::wstring>& args = *arguments;
    return run(args);
}
