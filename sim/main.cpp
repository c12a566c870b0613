// The simulated game's executable. Its native functions are exported so the build entry can be
// taken from this file; the game session itself is not played yet.
#include "sim/native_functions.hpp"

int main() {
    // Referencing the table keeps every native function (and so its export) in the image.
    return simulated_game_functions()[0] != nullptr ? 0 : 1;
}
