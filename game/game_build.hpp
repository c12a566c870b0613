#pragma once
// A known game build; the table itself lives with build identification.
struct GameBuild;
