/*
 * Writes and reads the signature file. It holds a version line, a `checksum` line with the SHA-256
 * of the body, and then one block per range. A block is `range index rva size`, then either
 * `undecodable offset` or a `bytes` hex line followed by `item` and `field` lines, and finally
 * `end`. Reader is a two-state parser, outside or inside a block, that checks each finished block
 * with range_problem. Field targets are not written, so fields read back carry target 0, which
 * SetAsideField equality ignores.
 */
#include "tools/game_port/signature_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "game/game_build.hpp"
#include "tools/game_digests/sha256_text.hpp"

namespace {

constexpr char kVersionLine[] = "game_port signatures 1";
constexpr char kChecksumWord[] = "checksum ";
constexpr uint32_t kMaxRangeIndex = 999999;

// The letters must stay the inverse of the parsing in Reader::line.
const char* item_letter(ItemKind kind) {
    switch (kind) {
        case ItemKind::instruction: return "i";
        case ItemKind::offset_table: return "t";
        case ItemKind::byte_table: return "b";
        case ItemKind::relative_table: return "r";
        case ItemKind::cut_tail: return "c";
    }
    return "?";
}

const char* field_letter(FieldKind kind) {
    switch (kind) {
        case FieldKind::branch: return "b";
        case FieldKind::data: return "d";
        case FieldKind::image_base: return "m";
        case FieldKind::table: return "t";
    }
    return "?";
}

// Writes lowercase digits, the only form bytes_of_hex accepts.
std::string hex_of(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Odd lengths and uppercase digits are rejected.
bool bytes_of_hex(const std::string& text, std::vector<uint8_t>* bytes) {
    if (text.size() % 2 != 0) return false;
    bytes->clear();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(uint8_t(high * 16 + low));
    }
    return true;
}

bool number(const std::string& word, uint32_t max, uint32_t* value) {
    // Accepts decimal digits only, at most 10 of them, so strtoull cannot overflow before the
    // `max` check. This differs from the ranges file, which also accepts 0x hex.
    if (word.empty() || word.size() > 10) return false;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
    }
    const unsigned long long parsed = std::strtoull(word.c_str(), nullptr, 10);
    if (parsed > max) return false;
    *value = uint32_t(parsed);
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The body is exactly what the checksum covers. In each block the bytes come before the items and
// the fields.
std::string body_text(const std::vector<RangeSignature>& signatures) {
    std::string text;
    char line[96];
    for (const RangeSignature& s : signatures) {
        std::snprintf(line, sizeof line, "range %u %u %u\n", unsigned(s.index), unsigned(s.rva), unsigned(s.size));
        text += line;
        if (s.code.undecodable) {
            std::snprintf(line, sizeof line, "undecodable %u\n", unsigned(s.code.undecodableOffset));
            text += line;
        } else {
            text += "bytes " + hex_of(s.code.bytes) + "\n";
            for (const CodeItem& item : s.code.items) {
                std::snprintf(line, sizeof line, "item %u %u %s\n", unsigned(item.offset), unsigned(item.length),
                              item_letter(item.kind));
                text += line;
            }
            for (size_t i = 0; i < s.code.fields.size(); ++i) {
                const SetAsideField& field = s.code.fields[i];
                std::snprintf(line, sizeof line, "field %u %s ", unsigned(field.offset), field_letter(field.kind));
                text += line;
                // An empty referent is written as "-", because an empty hex word would leave a
                // field line with only 3 words, which the reader refuses.
                text += s.referents[i].empty() ? std::string("-") : hex_of(s.referents[i]);
                text += "\n";
            }
        }
        text += "end\n";
    }
    return text;
}

// Checks one range's parts against each other: items tile the range, fields lie inside it.
std::string range_problem(const RangeSignature& s) {
    // An undecodable range carries no bytes, items or fields to check, only its offset.
    if (s.code.undecodable) return s.code.undecodableOffset < s.size ? "" : "undecodable offset past the range";
    if (s.code.bytes.size() != s.size) return "bytes do not match the range's size";
    uint32_t next = 0;
    for (const CodeItem& item : s.code.items) {
        // Each item must start where the previous one ended, with no gap, be nonempty and end
        // within the range; item.offset equals next, which never exceeds s.size, so the
        // subtraction does not wrap.
        if (item.offset != next || item.length == 0 || item.length > s.size - item.offset) {
            return "items do not tile the range";
        }
        // Fifteen bytes is the longest x86 instruction.
        if (item.kind == ItemKind::instruction && item.length > 15) return "an instruction longer than 15 bytes";
        if ((item.kind == ItemKind::offset_table || item.kind == ItemKind::relative_table) && item.length % 4 != 0) return "an offset table of partial entries";
        next = item.offset + item.length;
    }
    if (next != s.size) return "items do not tile the range";
    uint32_t previous = 0;
    for (const SetAsideField& field : s.code.fields) {
        // Fields must be in ascending order and at least 4 bytes apart, since each is 4 bytes
        // long; the first field has no predecessor to check against.
        if (field.offset > s.size - 4 || (field.offset < previous + 4 && &field != &s.code.fields.front())) {
            return "a field outside the range or overlapping another";
        }
        previous = field.offset;
    }
    return {};
}

// `open` is true between a `range` line and its `end`, while `current` collects that range's
// lines.
struct Reader {
    std::vector<RangeSignature>* signatures;
    std::set<uint32_t> indices;
    RangeSignature current;
    bool open = false;

    std::string line(const std::vector<std::string>& w) {
        if (w.empty()) return "an empty line";
        if (!open) {
            uint32_t index = 0, rva = 0, size = 0;
            // The size limit is kMaxHashedRangeSize; the message assumes it is 16384.
            if (w[0] != "range" || w.size() != 4 || !number(w[1], kMaxRangeIndex, &index) ||
                !number(w[2], 0xFFFFFFFFu, &rva) || !number(w[3], kMaxHashedRangeSize, &size) || rva == 0 ||
                size == 0) {
                return "expected `range <index> <rva> <size>` with a nonzero rva and a size of 1 to 16384";
            }
            if (!indices.insert(index).second) return "a range index given twice";
            current = RangeSignature{};
            current.index = index;
            current.rva = rva;
            current.size = size;
            current.code.size = size;
            open = true;
            return {};
        }
        uint32_t a = 0, b = 0;
        if (w[0] == "end" && w.size() == 1) {
            const std::string problem = range_problem(current);
            if (!problem.empty()) return problem;
            signatures->push_back(current);
            open = false;
            return {};
        }
        // A repeated `undecodable`, `bytes`, `item` or `field` line is not refused here. For
        // `bytes` and `undecodable` the later line overrides, and items and fields accumulate.
        if (w[0] == "undecodable" && w.size() == 2 && number(w[1], kMaxHashedRangeSize, &a)) {
            current.code.undecodable = true;
            current.code.undecodableOffset = a;
            return {};
        }
        // The length is checked before decoding, so an oversized hex word is refused cheaply.
        if (w[0] == "bytes" && w.size() == 2 && w[1].size() <= 2 * kMaxHashedRangeSize &&
            bytes_of_hex(w[1], &current.code.bytes)) {
            return {};
        }
        if (w[0] == "item" && w.size() == 4 && number(w[1], kMaxHashedRangeSize, &a) &&
            number(w[2], kMaxHashedRangeSize, &b) && w[3].size() == 1) {
            const char k = w[3][0];
            // The kind is chosen before the letter is validated; an unknown letter falls through
            // to cut_tail but is refused on the next line.
            const ItemKind kind = k == 'i' ? ItemKind::instruction
                                  : k == 't' ? ItemKind::offset_table
                                  : k == 'b' ? ItemKind::byte_table
                                  : k == 'r' ? ItemKind::relative_table
                                             : ItemKind::cut_tail;
            if (k != 'i' && k != 't' && k != 'b' && k != 'r' && k != 'c') return "an item of unknown kind";
            current.code.items.push_back(CodeItem{a, b, kind});
            return {};
        }
        if (w[0] == "field" && w.size() == 4 && number(w[1], kMaxHashedRangeSize, &a) && w[2].size() == 1) {
            const char k = w[2][0];
            if (k != 'b' && k != 'd' && k != 'm' && k != 't') return "a field of unknown kind";
            const FieldKind kind = k == 'b' ? FieldKind::branch
                                   : k == 'd' ? FieldKind::data
                                   : k == 'm' ? FieldKind::image_base
                                              : FieldKind::table;
            std::vector<uint8_t> referent;
            if (w[3] != "-" && (w[3].size() > 2 * kReferentBytes || !bytes_of_hex(w[3], &referent))) {
                return "a field's referent is not up to 32 bytes of hex";
            }
            current.code.fields.push_back(SetAsideField{a, kind, 0});
            current.referents.push_back(referent);
            return {};
        }
        return "unexpected line `" + w[0] + "`";
    }
};

}  // namespace

bool signature_text(const std::vector<RangeSignature>& signatures, std::string* text) {
    const std::string body = body_text(signatures);
    std::string digest;
    // The version and checksum lines are not part of the hashed body.
    if (!sha256_text(reinterpret_cast<const uint8_t*>(body.data()), body.size(), &digest)) return false;
    *text = std::string(kVersionLine) + "\n" + kChecksumWord + digest + "\n" + body;
    return true;
}

std::string read_signature_text(const std::string& text, std::vector<RangeSignature>* signatures) {
    signatures->clear();
    const size_t first = text.find('\n');
    if (first == std::string::npos || text.substr(0, first) != kVersionLine) {
        return "not a signature file of this version (first line is not `game_port signatures 1`)";
    }
    const size_t second = text.find('\n', first + 1);
    // Holds the text between the first and second newlines, or everything after the first newline
    // if there is no second one.
    const std::string checksumLine = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second == std::string::npos || checksumLine.rfind(kChecksumWord, 0) != 0) return "no checksum line";
    const std::string body = text.substr(second + 1);
    std::string digest;
    if (!sha256_text(reinterpret_cast<const uint8_t*>(body.data()), body.size(), &digest)) return "SHA-256 is not available";
    // sizeof includes the terminating NUL, so subtracting 1 skips exactly "checksum ".
    if (checksumLine.substr(sizeof kChecksumWord - 1) != digest) {
        return "the checksum does not match the contents: the file was edited or damaged";
    }
    Reader reader{signatures, {}, {}, false};
    size_t start = 0;
    unsigned lineNumber = 2;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        // A last line without a newline is still read. A trailing newline ends the loop without
        // producing an empty line, but a blank line inside the body is refused.
        if (end == std::string::npos) end = body.size();
        ++lineNumber;
        const std::string problem = reader.line(words_of(body.substr(start, end - start)));
        if (!problem.empty()) return "line " + std::to_string(lineNumber) + ": " + problem;
        start = end + 1;
    }
    // A block without `end` has not been checked or stored, so the file is refused.
    if (reader.open) return "the last range has no `end` line";
    if (signatures->empty()) return "no ranges";
    return {};
}
