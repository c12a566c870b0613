#pragma once
// How the module's mod object reaches the loader and comes back. Built with MinGW, the loader sees
// an object of its own ABI that forwards to the module's (host/msvc_abi/mod_object.cpp), and the
// loader is bound at run time, so what it lacks is known and said before anything is called;
// built with MSVC against the loader's own headers, the module's object is the loader's and the
// import library binds it.
#include "host/cpp_user_mod_base.hpp"

using LoaderLogLine = void (*)(const char* text);

#if defined(TVQ_MSVC_BOUNDARY)
// Reads the loader's exports (once per load of the module) and, on the first call, writes what it
// found through `log`. False when the module cannot start with this loader; a later refusal in the
// same load writes one line.
bool loader_allows_start(LoaderLogLine log);
// Null when the loader exports everything activation needs; otherwise the fixed refusal that
// names the first operation it lacks.
const char* loader_activation_refusal();
// The object start_mod hands the loader for `mod`, which it then owns; null (and mod destroyed)
// when the loader cannot take it or its base constructor failed.
RC::CppUserModBase* hand_mod_to_loader(RC::CppUserModBase* mod);
// Destroys an object made by hand_mod_to_loader through its virtual destructor, and the module's
// object with it. Null does nothing.
void destroy_loader_mod(RC::CppUserModBase* handed);
#else
inline bool loader_allows_start(LoaderLogLine) { return true; }
inline const char* loader_activation_refusal() { return nullptr; }
inline RC::CppUserModBase* hand_mod_to_loader(RC::CppUserModBase* mod) { return mod; }
inline void destroy_loader_mod(RC::CppUserModBase* handed) { delete handed; }
#endif
