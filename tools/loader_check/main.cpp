// loader_check: whether main.dll would start, and could act, with a given build of the loader,
// read from that UE4SS.dll's export table alone (the DLL is not loaded, no game or loader runs).
//
//   loader_check <path to UE4SS.dll>   the generation found, every operation the build lacks, a verdict
//   loader_check --table               the module's binding table as stable text (binding_table_text.hpp)
//
// Exit code 0 when main.dll starts and can activate, 1 when it cannot, 2 when the file cannot be
// read as a PE32+ DLL or its export table is damaged (one line on stderr), or for a wrong command line.
#include <windows.h>


#include <cstdio>
#include <string>
#include <vector>

#include "tools/game_digests/pe_image.hpp"
#include "tools/loader_check/binding_table_text.hpp"
#include "tools/loader_check/export_table.hpp"
#include "tools/loader_check/loader_report.hpp"
#include "tools/tool_arguments.hpp"

namespace {

constexpr int kExitUnreadable = 2;

int unreadable(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "loader_check: %s: %s\n", path.c_str(), reason.c_str());
    return kExitUnreadable;
}

int check_file(const std::wstring& path) {
    const std::string shown = utf8(path);
    PeImage image;
    switch (load_pe_image(path, image)) {
        case PeLoadResult::Unreadable:
            return unreadable(shown, "cannot be read");
        case PeLoadResult::NotPe32Plus:
            return unreadable(shown, "is not a PE32+ x86-64 image");
        case PeLoadResult::Loaded:
            break;
    }
    ExportTable table;
    std::string error;
    if (!read_export_table(image, &table, &error)) return unreadable(shown, "damaged export table: " + error);

    std::vector<std::string> names;
    for (const ExportedName& entry : table.names) {
        if (entry.rva != 0) names.push_back(entry.name);
    }
    const LoaderReport report = report_loader(names);
    std::printf("loader: %s\nexports: %zu named, %zu of them without an address\n%s", shown.c_str(),
                table.names.size(), table.names.size() - names.size(), report.text.c_str());
    return report.exitCode;
}

}  // namespace

int main() {
    const std::optional<std::vector<std::wstring>> arguments = tool_arguments();
    if (!arguments) return kExitUnreadable;
    const std::vector<std::wstring>& args = *arguments;
    if (args.size() == 2 && args[1] == L"--table") {
        const std::string text = binding_table_text();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (args.size() != 2 || args[1].empty() || args[1][0] == L'-') {
        std::fprintf(stderr, "usage: loader_check <path to UE4SS.dll> | loader_check --table\n");
        return kExitUnreadable;
    }
    return check_file(args[1]);
}
