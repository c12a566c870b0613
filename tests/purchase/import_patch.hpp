#pragma once
// Redirects one imported function of a loaded module, as the loader resolved it in the module's
// import address table. Lets a test give main.dll a clock it controls without any hook in the
// module's own code.
#include <windows.h>

namespace purchasetest {

// Replaces the address `module` calls for `function` imported from `library` (names compared
// without letter case) and returns the previous one; null when the module imports no such function.
void* replace_import(HMODULE module, const char* library, const char* function, void* replacement);

}  // namespace purchasetest
