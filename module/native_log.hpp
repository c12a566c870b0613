#pragma once
#include <string>
#include <string_view>

// Appends "[TVQ Vaviviz native] <message>" and a line end to native.log beside this module.
// Never reports failure: a log that cannot be written must not change what the caller does.
void log_line(const char* message);

// The log's path for a module file name: its directory (up to the last '/' or '\') plus
// "native.log"; just "native.log" when the name has no directory part.
std::wstring native_log_path(std::wstring_view moduleFileName);
