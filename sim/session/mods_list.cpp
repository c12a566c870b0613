/*
 * Parses mods.txt line by line into the names of enabled mods, after dropping a leading UTF-8
 * byte-order mark.
 */
#include "sim/session/mods_list.hpp"

#include <algorithm>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kShortestParsedLine = 5;

}  // namespace

std::vector<std::string> enabled_mod_names(std::string_view modsTxt) {
    if (modsTxt.substr(0, kByteOrderMark.size()) == kByteOrderMark) modsTxt.remove_prefix(kByteOrderMark.size());
    std::vector<std::string> names;
    size_t start = 0;
    while (start < modsTxt.size()) {
        const size_t end = modsTxt.find('\n', start);
        std::string line(modsTxt.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? modsTxt.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Length is checked after the carriage return is dropped and before spaces are removed, so
        // "Bc:1", 4 characters, is skipped.
        if (line.find(';') != std::string::npos || line.size() < kShortestParsedLine) continue;
        line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
        // Searching from index 1 keeps a leading ':' in the name, so ":Lead:1" names ":Lead".
        const size_t firstColon = line.size() > 1 ? line.find(':', 1) : std::string::npos;
        const size_t lastColon = line.rfind(':');
        const std::string name = firstColon == std::string::npos ? std::string() : line.substr(0, firstColon);
        // Without a colon the whole line is the value, so "1butnoname" enables the empty name.
        const std::string value = lastColon == std::string::npos ? line : line.substr(lastColon + 1);
        if (!value.empty() && value.front() == '1') names.push_back(name);
    }
    return names;
}
