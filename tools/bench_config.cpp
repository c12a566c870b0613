// Times the three configurations on their largest texts against a floor: copying the same text,
// splitting its lines and inserting the same keys into a hash map. Also times the engine's part of
// resolving the rows' names, which the floor does not do and which here is the loader stand-in's
// name table, so that the configuration's own share can be told apart. Not a test; prints figures.
//
//   bench_config [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/exchange_catalog.hpp"
#include "config/merchant_policy.hpp"
#include "config/price_catalog.hpp"
#include "config/text_rules.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Workload {
    const char* name;
    std::string text;
    std::vector<NameKey> keys;          // in row order, as the configuration resolves them
    std::vector<std::wstring> names;    // the same rows' names, as the engine is asked for them
    const char* (*configure)(std::string_view);
};

void add_row_name(Workload& w, const std::string& name) {
    w.names.emplace_back(name.begin(), name.end());
    const RC::Unreal::FName added(w.names.back().c_str(), RC::Unreal::FNAME_Add);
    w.keys.push_back(name_key_of(added));
}

// Distinct names of the given length: a numbered prefix padded with letters.
std::string padded_name(const char* prefix, int i, size_t length) {
    char head[32];
    std::snprintf(head, sizeof head, "%s%05d", prefix, i);
    std::string name(head);
    name.resize(length, 'x');
    return name;
}

// 16384 rows of 128 bytes: exactly the 2 MiB limit.
Workload catalog_workload() {
    Workload w{"configureCatalog", {}, {}, {}, &configure_exchange_catalog};
    for (int i = 0; i < 16384; ++i) {
        const std::string name = padded_name("Tpl", i, 124);
        add_row_name(w, name);
        w.text += name + ":63\n";
    }
    return w;
}

// 8192 rows with 128-character names and ten-digit prices.
Workload price_workload() {
    Workload w{"configurePrices", {}, {}, {}, &configure_price_catalog};
    const RC::Unreal::FName currency(L"Solaris", RC::Unreal::FNAME_Add);  // installing prices needs it
    for (int i = 0; i < 8192; ++i) {
        const std::string name = padded_name("Price", i, 128);
        add_row_name(w, name);
        w.text += name + ":2147483647\n";
    }
    return w;
}

// A default row and 8192 rows with 128-character names, every field in use.
Workload policy_workload() {
    Workload w{"configurePolicy", "*:1.25:0.8:0:0\n", {}, {}, &configure_merchant_policy};
    for (int i = 0; i < 8192; ++i) {
        const std::string name = padded_name("Policy", i, 128);
        add_row_name(w, name);
        w.text += name + ":0.000125:1000000000:1000000000:0000000001\n";
    }
    return w;
}

// What any configuration has to do at least: copy the text, find its lines, fill a table.
size_t baseline(const Workload& w) {
    const std::string copy(w.text);
    std::unordered_map<NameKey, uint64_t> table;
    LineReader lines(copy);
    std::string_view line;
    size_t row = 0;
    while (lines.next(line)) {
        if (line.front() == '*') continue;
        table.emplace(w.keys[row], line.size());
        ++row;
    }
    return table.size();
}

// The engine's part of resolving every row's name: a find-only lookup and the name's text. In the
// game this is the engine's own name table; here it is the loader stand-in's.
size_t engine_name_lookups(const Workload& w) {
    size_t found = 0;
    for (const std::wstring& name : w.names) {
        const RC::Unreal::FName resolved(name.c_str(), RC::Unreal::FNAME_Find);
        found += RC::Unreal::FName(comparison_index_of(resolved), number_of(resolved)).ToString().size() == name.size();
    }
    return found;
}

double milliseconds_of(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timings {
    double configure = 1e300;
    double baseline = 1e300;
    double names = 1e300;
};

// Best of each, taken in turns so that all three see the same load on a shared machine.
Timings best_timings(const Workload& w, int repetitions) {
    Timings best;
    volatile size_t sink = 0;
    for (int i = 0; i < repetitions; ++i) {
        best.configure = std::min(best.configure, milliseconds_of([&] { sink = sink + (w.configure(w.text) == nullptr); }));
        best.baseline = std::min(best.baseline, milliseconds_of([&] { sink = sink + baseline(w); }));
        best.names = std::min(best.names, milliseconds_of([&] { sink = sink + engine_name_lookups(w); }));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    standin::make_current_thread_game_thread();
    bridgeState.gameReady = 1;

    const Workload workloads[] = {catalog_workload(), price_workload(), policy_workload()};
    std::printf("best of %d runs; goal: each configuration within 3x its baseline\n", repetitions);
    std::printf("%-17s %8s %6s %10s %10s %10s %7s %14s\n", "configuration", "bytes", "rows", "configure", "baseline",
                "names", "ratio", "ratio w/o names");
    bool allWithinGoal = true;
    for (const Workload& w : workloads) {
        const char* refusal = w.configure(w.text);
        if (refusal) {
            std::printf("%s refused its text: %s\n", w.name, refusal);
            return 1;
        }
        const Timings t = best_timings(w, repetitions);
        const double configureMs = t.configure;
        const double baselineMs = t.baseline;
        const double namesMs = t.names;
        const double ratio = configureMs / baselineMs;
        const double ratioWithoutNames = (configureMs - namesMs) / baselineMs;
        allWithinGoal = allWithinGoal && ratio <= 3.0;
        std::printf("%-17s %8zu %6zu %7.2f ms %7.2f ms %7.2f ms %6.2fx %13.2fx\n", w.name, w.text.size(), w.keys.size(),
                    configureMs, baselineMs, namesMs, ratio, ratioWithoutNames);
    }
    std::printf("names: the engine's part of resolving the rows' names (find-only lookup and text)\n");
    std::printf(allWithinGoal ? "all within the goal\n" : "goal missed\n");
    return 0;
}
