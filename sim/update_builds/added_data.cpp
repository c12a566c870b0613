// Data a game update adds ahead of the game's own: linked first, it moves the globals that the
// hashed functions address relative to their instructions, in each kind of data section. The odd
// sizes keep the move from being a whole number of pages, which a section's alignment would hide.
#include <cstdint>

extern "C" {
__declspec(dllexport) extern const uint32_t update_read_only_table[331] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
__declspec(dllexport) uint32_t update_written_table[173] = {7, 11, 13};
__declspec(dllexport) uint8_t update_zeroed_buffer[2917];
}
