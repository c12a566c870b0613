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
        ModsText{"SessionLayout", "TVQ Vaviviz : 1\nTVQ_Vaviviz_Direct : 1\n", {"TVQ Vaviviz", "TVQ_Vaviviz_Direct"}},
        ModsText{"DisabledAndCommented", "; keybinds\nA : 0\nB : 1\n;C : 1\n", {"B"}},
        ModsText{"CrLfTabsAndNoFinalLineFeed", "\tA\t:\t1\r\nB:1", {"A", "B"}},
        ModsText{"BlankAndMalformedLines", "\n   \nno colon here\n : 1\nC : 1\n", {"C"}},
        ModsText{"ValueMustBeExactlyOne", "A : 10\nB : 01\nC : 1 1\nD : true\n", {}},
        ModsText{"NameMayHoldAColon", "Odd:Name : 1\n", {"Odd:Name"}},
        ModsText{"Empty", "", {}}),
    [](const testing::TestParamInfo<ModsText>& info) { return info.param.name; });

}  // namespace
