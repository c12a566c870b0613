// game_port: finds the ranges of a known game build again in an updated executable.
//
//   game_port learn <exe> (--build <label> | --ranges <file>) --output <signature-file>
//   game_port find --new <exe> (--signatures <file> | --old <exe> (--build <label> | --ranges <file>))
//                  [--label <label>] [--accept <index>=<rva>]... [--output <file>]
//
// learn writes the signature file and prints `<index>\tundecodable\t+<offset>` for each range it
// cannot decode. find prints one tab-separated line per range (exact, changed, ambiguous, missing,
// undecodable, accepted) and, when the ranges are the ten roles and all were found exactly or
// accepted, the new known-build table entry. Exit 0: every range exact or accepted; 1: not; 2: an input cannot be
// used or the command line is wrong (one line on stderr).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/game_build.hpp"
#include "tools/game_digests/build_entry_text.hpp"
#include "tools/game_digests/sha256_text.hpp"
#include "tools/game_port/code_image.hpp"
#include "tools/game_port/range_finder.hpp"
#include "tools/game_port/ranges_text.hpp"
#include "tools/game_port/signature_file.hpp"
#include "tools/tool_arguments.hpp"
#include "tools/tool_files.hpp"

namespace {

// Exit 0 needs no name. It means every range was exact or accepted.
constexpr int kExitNotAllFound = 1;
constexpr int kExitUnusable = 2;
constexpr char kUsage[] =
    "usage: game_port learn <exe> (--build <label> | --ranges <file>) --output <signature-file> | "
    "game_port find --new <exe> (--signatures <file> | --old <exe> (--build <label> | --ranges <file>)) "
    "[--label <label>] [--accept <index>=<rva>]... [--output <file>]";
// This caps the ranges and signature text files at 64 MiB.
constexpr size_t kMaxTextFile = 64u << 20;

// This carries the one-line reason that run prints on stderr with exit 2.
struct Unusable {
    std::string reason;
};

// Each option other than --accept may appear at most once in options. --accept values collect in
// accepts in command-line order.
struct Request {
    std::wstring command;
    std::wstring learnExe;
    std::map<std::wstring, std::wstring> options;
    std::vector<std::pair<uint32_t, uint32_t>> accepts;  // index, rva
};

bool has(const Request& r, const wchar_t* name) { return r.options.count(name) != 0; }

// reason is preset to the usage text, so any false return without a specific message prints usage.
// args[0] is the program. For learn, args[2] must be the executable and must not begin with "--".
bool parse_request(const std::vector<std::wstring>& args, Request* request, std::string* reason) {
    *reason = kUsage;
    if (args.size() < 2) return false;
    request->command = args[1];
    size_t i = 2;
    if (request->command == L"learn") {
        if (args.size() < 3 || args[2].rfind(L"--", 0) == 0) return false;
        request->learnExe = args[2];
        i = 3;
    } else if (request->command != L"find") {
        return false;
    }
    static const wchar_t* const known[] = {L"--new", L"--signatures", L"--old", L"--build", L"--ranges",
                                           L"--label", L"--output", L"--accept"};
    // Options come strictly in name/value pairs. An unknown name, or a name with no value after
    // it, rejects the whole line.
    for (; i < args.size(); i += 2) {
        if (std::find(std::begin(known), std::end(known), args[i]) == std::end(known) || i + 1 >= args.size()) return false;
        if (args[i] == L"--accept") {
            const std::string text = utf8(args[i + 1]);
            const size_t equals = text.find('=');
            uint32_t index = 0, rva = 0;
            if (equals == std::string::npos || !parse_number(text.substr(0, equals), &index) ||
                !parse_number(text.substr(equals + 1), &rva)) {
                *reason = "--accept takes <index>=<rva>";
                return false;
            }
            request->accepts.emplace_back(index, rva);
            continue;
        }
        // A repeated option, such as --new given twice, is refused rather than overwritten.
        if (!request->options.emplace(args[i], args[i + 1]).second) return false;
    }
    const bool byBuild = has(*request, L"--build");
    const bool byRanges = has(*request, L"--ranges");
    // learn needs exactly one of --build or --ranges, plus --output, and none of find's options.
    if (request->command == L"learn") {
        return byBuild != byRanges && has(*request, L"--output") && !has(*request, L"--new") &&
               !has(*request, L"--old") && !has(*request, L"--signatures") && !has(*request, L"--label") &&
               request->accepts.empty();
    }
    // find needs --new, then either --signatures alone or --old with exactly one of --build or
    // --ranges. For example, "--signatures s --build X" is refused.
    if (!has(*request, L"--new")) return false;
    if (has(*request, L"--signatures")) return !has(*request, L"--old") && !byBuild && !byRanges;
    return has(*request, L"--old") && byBuild != byRanges;
}

// The bytes are taken as text unchanged, with no decoding.
bool read_text_file(const std::wstring& path, std::string* text) {
    std::vector<uint8_t> bytes;
    if (read_whole_file(path, kMaxTextFile, &bytes) != FileRead::read) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

bool load_image(const std::wstring& path, CodeImage* image, Unusable* failure) {
    const std::string problem = load_code_image(path, image);
    if (problem.empty()) return true;
    failure->reason = utf8(path) + ": " + problem;
    return false;
}

// Ranges come from the built-in table for --build, else from the --ranges file. read_ranges_text's
// message becomes the reason, and empty means success.
bool range_requests(const Request& request, std::vector<RangeRequest>* ranges, Unusable* failure) {
    if (has(request, L"--build")) {
        const std::string label = utf8(request.options.at(L"--build"));
        if (known_build_ranges(label, ranges)) return true;
        failure->reason = "unknown build label " + label;
        return false;
    }
    const std::wstring& path = request.options.at(L"--ranges");
    std::string text;
    if (!read_text_file(path, &text)) {
        failure->reason = "cannot read the ranges file " + utf8(path);
        return false;
    }
    failure->reason = read_ranges_text(text, ranges);
    return failure->reason.empty();
}

// This stops at the first range learn_range refuses. Signatures keep the request order, and find
// later pairs outcomes[i] with signatures[i].
bool learn_all(const std::wstring& exe, const std::vector<RangeRequest>& ranges, std::vector<RangeSignature>* signatures,
               Unusable* failure) {
    CodeImage image;
    if (!load_image(exe, &image, failure)) return false;
    for (const RangeRequest& range : ranges) {
        RangeSignature signature;
        const std::string problem = learn_range(image, range, &signature);
        if (!problem.empty()) {
            failure->reason = utf8(exe) + ": " + problem;
            return false;
        }
        signatures->push_back(std::move(signature));
    }
    return true;
}

// The signature file is written before anything is printed, so a failed write prints no notes.
bool learn(const Request& request, Unusable* failure) {
    std::vector<RangeRequest> ranges;
    std::vector<RangeSignature> signatures;
    if (!range_requests(request, &ranges, failure) || !learn_all(request.learnExe, ranges, &signatures, failure)) {
        return false;
    }
    // The maintainer learns at once which ranges find will call undecodable.
    std::string notes;
    // Each undecodable range gets one stdout line with its offset, for example
    // "4\tundecodable\t+0x3c".
    for (const RangeSignature& s : signatures) {
        if (!s.code.undecodable) continue;
        char offset[16];
        std::snprintf(offset, sizeof offset, "+0x%x", unsigned(s.code.undecodableOffset));
        notes += std::to_string(s.index) + "\tundecodable\t" + offset + "\n";
    }
    std::string text;
    if (!signature_text(signatures, &text)) {
        failure->reason = "SHA-256 is not available";
        return false;
    }
    if (!write_output(request.options.at(L"--output"), text)) {
        failure->reason = "cannot write " + utf8(request.options.at(L"--output"));
        return false;
    }
    // An empty path means stdout.
    return write_output(L"", notes);
}

// The label is written into the known-build entry text, so quotes, backslashes and bytes below
// 0x20 are refused. Bytes from 0x80 up pass because of the unsigned cast.
bool plain_label(const std::string& label) {
    if (label.empty()) return false;
    return std::none_of(label.begin(), label.end(),
                        [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// Without --label, the label is the new executable's file name minus its last extension, splitting
// at either slash kind. For example, "C:\games\Game.v2.exe" gives "Game.v2", and ".exe" gives "",
// which plain_label then refuses.
std::string label_of(const Request& request) {
    if (has(request, L"--label")) return utf8(request.options.at(L"--label"));
    const std::wstring& exe = request.options.at(L"--new");
    const size_t slash = exe.find_last_of(L"\\/");
    std::wstring name = exe.substr(slash == std::wstring::npos ? 0 : slash + 1);
    const size_t dot = name.find_last_of(L'.');
    return utf8(dot == std::wstring::npos ? name : name.substr(0, dot));
}

// This always gives eight upper-case digits, for example 0x00401000.
std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// The maintainer's review of a changed range: the function the table says begins there.
bool accept_ranges(const Request& request, const CodeImage& image, const std::vector<RangeSignature>& signatures,
                   std::vector<RangeOutcome>* outcomes, Unusable* failure) {
    // The search does not stop at the first match, so the last signature with that index is the
    // one replaced. The accepted outcome overrides whatever find_ranges decided. A later --accept
    // for the same index overrides an earlier one.
    for (const auto& [index, rva] : request.accepts) {
        size_t at = signatures.size();
        for (size_t i = 0; i < signatures.size(); ++i) {
            if (signatures[i].index == index) at = i;
        }
        const std::string name = "--accept " + std::to_string(index) + "=" + hex32(rva);
        if (at == signatures.size()) {
            failure->reason = name + ": no range has that index";
            return false;
        }
        const FunctionExtent* function = function_beginning_at(image, rva);
        if (function == nullptr) {
            failure->reason = name + ": no function-table entry of the new executable begins there";
            return false;
        }
        // read_function_table kept only entries with end above begin, so the length cannot wrap.
        // It is capped at kMaxHashedRangeSize.
        const uint32_t size = std::min(function->end - function->begin, kMaxHashedRangeSize);
        if (code_section_holding(image, rva, size) == nullptr) {
            failure->reason = name + ": the function lies outside the code the file holds";
            return false;
        }
        RangeOutcome accepted;
        accepted.verdict = Verdict::accepted;
        accepted.rva = rva;
        accepted.size = size;
        (*outcomes)[at] = accepted;
    }
    return true;
}

// Exact and accepted lines carry the RVA, size and digest, for example
// "3\texact\t0x00401000\t256\t<digest>". Ambiguous lines list candidates separated by commas.
std::string outcome_line(const RangeSignature& s, const RangeOutcome& o, const std::string& digest) {
    std::string line = std::to_string(s.index) + "\t";
    switch (o.verdict) {
        case Verdict::exact:
        case Verdict::accepted:
            line += std::string(o.verdict == Verdict::exact ? "exact" : "accepted") + "\t" + hex32(o.rva) + "\t" +
                    std::to_string(o.size) + "\t" + digest;
            break;
        case Verdict::changed:
            line += "changed\t" + hex32(o.rva) + "\t" + std::to_string(o.size) + "\t" + o.difference;
            break;
        case Verdict::ambiguous:
            line += "ambiguous\t";
            for (size_t i = 0; i < o.candidates.size(); ++i) line += (i ? "," : "") + hex32(o.candidates[i]);
            break;
        case Verdict::missing:
            line += "missing";
            break;
        case Verdict::undecodable: {
            char offset[16];
            std::snprintf(offset, sizeof offset, "+0x%x", unsigned(o.undecodableOffset));
            line += std::string("undecodable\t") + offset;
            break;
        }
    }
    return line + "\n";
}

// Exit code of find, or -1 with the failure filled in.
int find(const Request& request, Unusable* failure) {
    // The label is checked first, so a bad one fails before any file is read.
    const std::string label = label_of(request);
    if (!plain_label(label)) {
        failure->reason = "a label is non-empty text without quotes, backslashes or control characters";
        return -1;
    }
    std::vector<RangeSignature> signatures;
    if (has(request, L"--signatures")) {
        const std::wstring& path = request.options.at(L"--signatures");
        std::string text;
        if (!read_text_file(path, &text)) {
            failure->reason = "cannot read the signature file " + utf8(path);
            return -1;
        }
        const std::string problem = read_signature_text(text, &signatures);
        if (!problem.empty()) {
            failure->reason = utf8(path) + ": " + problem;
            return -1;
        }
    } else {
        std::vector<RangeRequest> ranges;
        if (!range_requests(request, &ranges, failure) ||
            !learn_all(request.options.at(L"--old"), ranges, &signatures, failure)) {
            return -1;
        }
    }
    CodeImage image;
    if (!load_image(request.options.at(L"--new"), &image, failure)) return -1;
    std::vector<RangeOutcome> outcomes = find_ranges(image, signatures);
    // Accepts are applied after find_ranges, so they replace its outcomes for the named ranges.
    if (!accept_ranges(request, image, signatures, &outcomes, failure)) return -1;

    std::string text;
    bool allFound = true;
    std::vector<std::pair<uint32_t, DigestedRange>> entry;
    for (size_t i = 0; i < signatures.size(); ++i) {
        const RangeOutcome& o = outcomes[i];
        std::string digest;
        const bool found = o.verdict == Verdict::exact || o.verdict == Verdict::accepted;
        // Only found ranges are hashed. Their bytes were located in the new image, and every other
        // range keeps an empty digest.
        if (found && !sha256_text(bytes_at(image, o.rva, o.size), o.size, &digest)) {
            failure->reason = "SHA-256 is not available";
            return -1;
        }
        allFound = allFound && found;
        // Every range enters the entry list, found or not, but it is used only when all were
        // found.
        entry.emplace_back(signatures[i].index, DigestedRange{o.rva, o.size, digest});
        text += outcome_line(signatures[i], o, digest);
    }
    // After sorting, the indices must be exactly 0 to kHashedRangeCount - 1. For example, ten
    // ranges 0..9 pass, while a repeated 3 fails because entry[4].first would then be 3.
    std::sort(entry.begin(), entry.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool tenRoles = entry.size() == kHashedRangeCount;
    for (size_t i = 0; i < entry.size() && tenRoles; ++i) tenRoles = entry[i].first == i;
    if (tenRoles && allFound) {
        std::vector<DigestedRange> ranges;
        for (const auto& [index, range] : entry) ranges.push_back(range);
        text += build_entry_initializer(label, ranges);
    }
    // Without --output, the empty path sends the text to stdout.
    const std::wstring output = has(request, L"--output") ? request.options.at(L"--output") : L"";
    if (!write_output(output, text)) {
        failure->reason = "cannot write " + (output.empty() ? std::string("stdout") : utf8(output));
        return -1;
    }
    return allFound ? 0 : kExitNotAllFound;
}

// Usage and input failures print "game_port: <reason>" on stderr and give exit 2. find's -1 is
// turned into that same path.
int run(const std::vector<std::wstring>& args) {
    const auto fail = [](const std::string& reason) {
        std::fprintf(stderr, "game_port: %s\n", reason.c_str());
        return kExitUnusable;
    };
    Request request;
    std::string usage;
    if (!parse_request(args, &request, &usage)) return fail(usage);
    Unusable failure;
    if (request.command == L"learn") return learn(request, &failure) ? 0 : fail(failure.reason);
    const int code = find(request, &failure);
    return code < 0 ? fail(failure.reason) : code;
}

}  // namespace

int main() {
    const std::optional<std::vector<std::wstring>> arguments = tool_arguments();
    // When the arguments cannot be read, the exit is 2 and nothing is printed.
    if (!arguments) return kExitUnusable;
    return run(*arguments);
}
