/*
 * Formats digested ranges as C++ initializer text. Each range becomes one brace line holding the
 * rva as eight hex digits, the decimal size and the quoted digest, and an entry wraps those lines
 * under its label.
 */
#include "tools/game_digests/build_entry_text.hpp"

#include <cstdio>

std::string range_initializer(const DigestedRange& range) {
    char head[64];
    std::snprintf(head, sizeof head, "         {0x%08X, %u, \"", static_cast<unsigned>(range.rva),
                  static_cast<unsigned>(range.size));
    return head + range.digest + "\"},\n";
}

std::string build_entry_initializer(const std::string& label, const std::vector<DigestedRange>& ranges) {
    std::string text = "    {\"" + label + "\",\n     {\n";
    for (const DigestedRange& range : ranges) text += range_initializer(range);
    text += "     }},\n";
    return text;
}
