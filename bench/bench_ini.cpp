// The INI reader: parsing a configuration file and reading its values.
#include "ini.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Holds a full-line comment, an inline comment after a value, blank lines and a reference:
// COM%(n)s points to n = 4 in its own section.
const std::string kConfig =
    "; workstation configuration\n"
    "[global]\n"
    "serverURL = https://valdorin.example.org:8443\n"
    "clientID = reception-2\n"
    "checkCertificate = true\n"
    "\n"
    "[desko]\n"
    "enabled = true\n"
    "\n"
    "[codeReader]\n"
    "enabled = true\n"
    "port = COM3 ; the scanner\n"
    "\n"
    "[irtemp]\n"
    "n = 4\n"
    "enabled = yes\n"
    "port = COM%(n)s\n";

void parseConfig(benchmark::State& state) {
    for (auto _ : state) {
        // A new object for each pass, so parsing starts from an empty one; its construction and
        // destruction are timed too.
        vc::IniFile ini;
        benchmark::DoNotOptimize(ini.parse(kConfig));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kConfig.size()));
}

void readValues(benchmark::State& state) {
    vc::IniFile ini;
    // The result of parse tests true on failure, so this is the error path; without the return the
    // code would go on to look up values in a file that was not read.
    if (ini.parse(kConfig)) {
        state.SkipWithError("the configuration did not parse");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini.value("global", "serverURL"));
        benchmark::DoNotOptimize(ini.value("irtemp", "port")); // one reference
    }
}

// A large file: 2,000 sections of 5 keys.
void parseLarge(benchmark::State& state) {
    // Built before the loop, so only parsing is timed. The text has 12,000 lines, 2,000 headers
    // and 10,000 keys; key0 to key4 recur in each section, so a key is unique only together with
    // its section.
    std::string text;
    for (int s = 0; s < 2000; ++s) {
        text += "[section" + std::to_string(s) + "]\n";
        for (int k = 0; k < 5; ++k) text += "key" + std::to_string(k) + " = value number " + std::to_string(k) + "\n";
    }
    for (auto _ : state) {
        vc::IniFile ini;
        benchmark::DoNotOptimize(ini.parse(text));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

} // namespace

BENCHMARK(parseConfig);
BENCHMARK(readValues);
BENCHMARK(parseLarge)->Unit(benchmark::kMicrosecond);
