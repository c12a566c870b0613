#pragma once
// How the module's mod object reaches the loader and comes back. Built with MinGW, the loader sees
// an object of its own ABI that forwards to the module's (host/msvc_abi/mod_object.cpp); built with
// MSVC against the loader's own headers, the module's object is the loader's.
#include "host/cpp_user_mod_base.hpp"

#if defined(TVQ_MSVC_BOUNDARY)
// The object start_mod hands the loader for `mod`, which it then owns; null (and mod destroyed)
// when the loader's base constructor failed.
RC::CppUserModBase* hand_mod_to_loader(RC::CppUserModBase* mod);
// Destroys an object made by hand_mod_to_loader through its virtual destructor, and the module's
// object with it. Null does nothing.
void destroy_loader_mod(RC::CppUserModBase* handed);
#else
inline RC::CppUserModBase* hand_mod_to_loader(RC::CppUserModBase* mod) { return mod; }
inline void destroy_loader_mod(RC::CppUserModBase* handed) { delete handed; }
#endif
