#pragma once
// A minimal PE32+ DLL file whose only content is an export table naming the given exports, each
// with an address inside the image: what loader_check reads of a loader build, without building one.
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> dll_with_exports(std::vector<std::string> names);
