// Which mods a mods.txt enables, as the loader reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/session/mods_list.hpp"

namespace {

struct ModsText {
    const char* name;
    const char* text;
    std::vector<std::string> enabled;
};

class EnabledMods : public testing::TestWithParam<ModsText> {};

TEST_P(EnabledMods, AreListedInFileOrder) { EXPECT_EQ(enabled_mod_names(GetParam().text), GetParam().enabled); }

INSTANTIATE_TEST_SUITE_P(
    Texts, EnabledMods,
    testing::Values(
        // Spaces are removed, so a folder name with a space is never named by mods.txt.
        ModsText{"SessionLayout", "TVQ Vaviviz : 1\nTVQ_Vaviviz_Direct : 1\n", {"TVQVaviviz", "TVQ_Vaviviz_Direct"}},
        ModsText{"DisabledAndCommented", "; keybinds\nA : 0\nB : 1\n;C : 1\nD : 1 ; note\n", {"B"}},
        // Tabs are not spaces: "\t1" does not start with '1'. "Bc:1" is too short to be read.
        ModsText{"CrLfTabsAndShortLines", "\tA\t:\t1\r\nBc:1\r\nCde:1\r\n", {"Cde"}},
        ModsText{"BlankAndMalformedLines", "\n   \nno colon here\n : 1\nC : 1\n", {"C"}},
        ModsText{"NoColonStillEnables", "1 but no name\n", {""}},
        ModsText{"ValueStartsWithOne", "A : 10\nB : 01\nC : 1 1\nD : true\n", {"A", "C"}},
        ModsText{"NameEndsAtFirstColonValueStartsAfterLast", "Odd:Name : 1\n:Lead : 1\n", {"Odd", ":Lead"}},
        ModsText{"ByteOrderMark", "\xEF\xBB\xBF" "First : 1\n", {"First"}},
        ModsText{"Empty", "", {}}),
    [](const testing::TestParamInfo<ModsText>& info) { return info.param.name; });

}  // namespace
