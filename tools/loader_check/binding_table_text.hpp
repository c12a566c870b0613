#pragma once
// The module's binding table (msvc_abi::kLoaderOperations and kLoaderGenerations) as stable text,
// one tab-separated record a line, for the ABI check to compare with what a compiler in MSVC mode
// derives from each generation's declarations:
//   operation <readable> <start|activation|optional> <decorated name>...   (newest name first)
//   generation <label> <slot count> <pointer-overloads|vector-overloads-only>
//   slot <label> <index> <decorated export of the callback, or "destructor">
#include <string>

std::string binding_table_text();
