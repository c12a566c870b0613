#pragma once
#include "host/unreal_objects.hpp"

// True only when some argument after the program path switches BattlEye off ("-nobattleye", any
// letter case) and none asks for it ("-battleye" or "-battleye=<anything>").
bool command_line_disables_battleye(const wchar_t* commandLine);

// The same verdict on this process's command line, as the session gate asks it: kept with the text
// it was made on, and made again when the line no longer reads the same.
bool process_command_line_disables_battleye();

// Verdicts of check_local_authority.
constexpr int kLocalAuthorityAllowed = 1;
constexpr int kNotLocalSoloPlayer = 0;
constexpr int kLocalAuthorityRefused = -1;

// Whether the character is the local player's own, in an authoritative solo session with
// BattlEye off: 1 yes, 0 not the local solo player, -1 anything else (including any fault).
// Game thread only: it calls game functions.
int check_local_authority(RC::Unreal::UObject* character);
