#include "game/game_build.hpp"

namespace {

// The game builds the module knows, in the order identification tries them. Offsets and sizes
// come from the builds' executables; the digests are left empty (an empty digest never matches)
// until a maintainer with that build runs tools/game_digests on its executable
// (`game_digests <exe> --build <label>`) and pastes the printed entry here.
constexpr GameBuild kKnownGameBuilds[] = {
    {"WinGDK2.0.15.0",
     {
         {0x047367F0, 1005, ""},
         {0x04736BE0, 1136, ""},
         {0x04735CE0, 2280, ""},
         {0x045AB2F0, 47, ""},
         {0x045AABE0, 1799, ""},
         {0x045AB340, 6844, ""},
         {0x03FB0100, 3076, ""},
         {0x0423C320, 5794, ""},
         {0x03621C00, 1641, ""},
         {0x035DF770, 658, ""},
     }},
    {"WinGDK2.0.14.0",
     {
         {0x04732FC0, 1005, ""},
         {0x047333B0, 1136, ""},
         {0x047324B0, 2280, ""},
         {0x045A7AC0, 47, ""},
         {0x045A73B0, 1799, ""},
         {0x045A7B10, 6844, ""},
         {0x03FAC8D0, 3076, ""},
         {0x04238AF0, 5794, ""},
         {0x0361E0E0, 1641, ""},
         {0x035DBC50, 658, ""},
     }},
    {"Steam26083551",
     {
         {0x04764FF0, 1005, ""},
         {0x047653E0, 1136, ""},
         {0x047644E0, 2280, ""},
         {0x045D9900, 47, ""},
         {0x045D91F0, 1799, ""},
         {0x045D9950, 6844, ""},
         {0x03FE1590, 3076, ""},
         {0x0426DA60, 5794, ""},
         {0x03656360, 1641, ""},
         {0x03613F20, 658, ""},
     }},
    {"Steam26050941",
     {
         {0x04768C40, 1005, ""},
         {0x04769030, 1136, ""},
         {0x04768130, 2280, ""},
         {0x045DD550, 47, ""},
         {0x045DCE40, 1799, ""},
         {0x045DD5A0, 6844, ""},
         {0x03FE51E0, 3076, ""},
         {0x042716B0, 5794, ""},
         {0x03659CA0, 1641, ""},
         {0x03617860, 658, ""},
     }},
    {"Steam25936403",
     {
         {0x04764310, 1005, ""},
         {0x04764700, 1136, ""},
         {0x04763800, 2280, ""},
         {0x045D8C20, 47, ""},
         {0x045D8510, 1799, ""},
         {0x045D8C70, 6844, ""},
         {0x03FE08B0, 3076, ""},
         {0x0426CD80, 5794, ""},
         {0x03655390, 1641, ""},
         {0x03612F50, 658, ""},
     }},
    {"Steam25789117",
     {
         {0x04B7AFA0, 1005, ""},
         {0x04B7B390, 1136, ""},
         {0x04B7A490, 2280, ""},
         {0x04A00F70, 47, ""},
         {0x04A00860, 1799, ""},
         {0x04A00FC0, 6626, ""},
         {0x04413280, 3043, ""},
         {0x04699AA0, 5791, ""},
         {0x03A9FF80, 1508, ""},
         {0x03A5EAE0, 658, ""},
     }},
    {"WinGDK2.0.10.0",
     {
         {0x04B4A660, 1005, ""},
         {0x04B4AA50, 1136, ""},
         {0x04B49B50, 2280, ""},
         {0x049D0820, 47, ""},
         {0x049D0110, 1799, ""},
         {0x049D0870, 6626, ""},
         {0x043DF180, 3043, ""},
         {0x046659F0, 5791, ""},
         {0x03A68B20, 1508, ""},
         {0x03A27630, 658, ""},
     }},
#if defined(TVQ_WITH_SIMULATED_GAME)
// Test builds also know the simulated game. Its entries are written by game_digests from the
// linked simulator executables, so identification runs over real PE images: a later, relinked
// build of the game (sim_patched.exe), then the game as the tests play it (sim.exe), last.
#include "simulated_patched_build.inc"
#include "simulated_game_build.inc"
#endif
};

}  // namespace

std::span<const GameBuild> known_game_builds() { return kKnownGameBuilds; }
