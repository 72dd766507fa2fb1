// The code-reader and thermometer handlers on the bytes of single reads.
#include "code_reader.hpp"
#include "null_log.hpp"
#include "thermometer.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The connection is started once and the same handler takes the read on every pass, so anything it
// keeps between reads carries over. posts is not compared with the iteration count, because the
// captures include a read named as invalid.
void codeRead(benchmark::State& state, const std::string& read) {
    vc::installNullLog();
    std::size_t posts = 0;
    vc::CodeReaderHandler handler([&](const std::string&) { ++posts; });
    handler.startConnection();
    for (auto _ : state) handler.take(read);
    benchmark::DoNotOptimize(posts);
    state.SetItemsProcessed(state.iterations());
}

// One measurement as the thermometer prints it, in one read and line by line.
const std::string kMeasurement =
    "T Ambience = 24.5\r\nT Object = 33.1\r\nT body = 36.6, ambience compensate\r\nT body = 36.6,\r\ncfg.mode\r\n";

void measurementInOneRead(benchmark::State& state) {
    vc::installNullLog();
    std::size_t posts = 0;
    vc::ThermometerHandler handler([&](const vc::TemperatureBody&) { ++posts; });
    handler.startConnection();
    for (auto _ : state) handler.take(kMeasurement);
    // The five lines of a measurement must lead to exactly one post: 1,000 passes need 1,000
    // posts.
    if (posts != std::size_t(state.iterations())) state.SkipWithError("a measurement was lost");
    state.SetItemsProcessed(state.iterations());
}

// The handler has to join the lines itself here, since every call brings a single character; the
// view points at the loop variable and is valid only during that call.
void measurementByteByByte(benchmark::State& state) {
    vc::installNullLog();
    std::size_t posts = 0;
    vc::ThermometerHandler handler([&](const vc::TemperatureBody&) { ++posts; });
    handler.startConnection();
    for (auto _ : state)
        for (char c : kMeasurement) handler.take(std::string_view(&c, 1));
    // An item is a whole measurement, which is 98 calls of take, so the rate compares directly
    // with the one-read benchmark.
    state.SetItemsProcessed(state.iterations());
}

void formatTemperature(benchmark::State& state) {
    // The vc:: is needed: unqualified, the name would find this benchmark function instead.
    for (auto _ : state) benchmark::DoNotOptimize(vc::formatTemperature("36.65"));
}

} // namespace

// The three captured reads each bring their own terminator: a carriage return, a line feed and a
// tab.
BENCHMARK_CAPTURE(codeRead, accepted_code, std::string("XP0123456789ABCDEF\r"));
BENCHMARK_CAPTURE(codeRead, certificate_link,
                  std::string("https://ocko.uzis.cz/covid/certifikat/0123456789ABCDEF\n"));
BENCHMARK_CAPTURE(codeRead, invalid_code_logged, std::string("XY0123456789\t"));
BENCHMARK(measurementInOneRead);
BENCHMARK(measurementByteByByte);
BENCHMARK(formatTemperature);
