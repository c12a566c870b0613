/*
 * Reads the ranges file into RangeRequest entries, checking the number format, the range of each
 * index and duplicate indices, or fills the same list from the known-build table by build label.
 */
#include "tools/game_port/ranges_text.hpp"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "game/game_build.hpp"

bool parse_number(const std::string& word, uint32_t* value) {
    // The first character must be a digit, so signs and leading spaces that strtoull would accept
    // are refused. The 12-character cap still admits forms such as "0xFFFFFFFF". Digits after a
    // leading 0 are read as decimal, so "010" gives 10.
    if (word.empty() || word.size() > 12 || word[0] < '0' || word[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    // "0x" alone is not hex. It is parsed in base 10, stops at 'x' and is then rejected by the end
    // check; "0x1A" gives 26.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const unsigned long long parsed = std::strtoull(word.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end != word.c_str() + word.size() || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

std::string read_ranges_text(const std::string& text, std::vector<RangeRequest>* ranges) {
    ranges->clear();
    std::set<uint32_t> indices;
    std::istringstream lines(text);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment-only lines are counted too, so error messages give the file's own line
        // numbers.
        ++number;
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.resize(comment);
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (w.empty()) continue;
        const std::string where = "ranges file line " + std::to_string(number) + ": ";
        RangeRequest range{};
        if (w.size() != 3 || !parse_number(w[0], &range.index) || !parse_number(w[1], &range.rva) ||
            !parse_number(w[2], &range.size)) {
            return where + "expected `index rva size` (decimal or 0x hexadecimal)";
        }
        if (range.index > 999999) return where + "the index must be at most 999999";
        // Each index may appear only once.
        if (!indices.insert(range.index).second) return where + "index given twice";
        ranges->push_back(range);
    }
    if (ranges->empty()) return "the ranges file names no range";
    return {};
}

bool known_build_ranges(const std::string& label, std::vector<RangeRequest>* ranges) {
    for (const GameBuild& build : known_game_builds()) {
        if (label != build.label) continue;
        ranges->clear();
        // Fills kHashedRangeCount entries, with index i matching position i in the build's table;
        // `ranges` is replaced only when a label matches.
        for (uint32_t i = 0; i < kHashedRangeCount; ++i) {
            ranges->push_back(RangeRequest{i, build.ranges[i].rva, build.ranges[i].size});
        }
        return true;
    }
    return false;
}
