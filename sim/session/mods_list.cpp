#include "sim/session/mods_list.hpp"

namespace {

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> enabled_mod_names(std::string_view modsTxt) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < modsTxt.size()) {
        const size_t end = modsTxt.find('\n', start);
        const std::string_view line =
            trimmed(modsTxt.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? modsTxt.size() : end + 1;
        if (line.empty() || line.front() == ';') continue;
        const size_t colon = line.rfind(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        if (!name.empty() && trimmed(line.substr(colon + 1)) == "1") names.emplace_back(name);
    }
    return names;
}
