// Data a game update adds between the game's own sources: globals on either side of it move apart.
#include <cstdint>

extern "C" {
__declspec(dllexport) extern const uint16_t update_between_read_only[97] = {3, 1, 4, 1, 5, 9, 2, 6};
__declspec(dllexport) uint64_t update_between_written[29] = {42};
__declspec(dllexport) uint8_t update_between_zeroed[613];
}
