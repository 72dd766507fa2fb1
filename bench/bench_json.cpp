// The JSON writer: each message body, and string escaping by kind of text.
#include "json.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Filled in by hand, so encoding is measured without the parser. The fourth string of each date is
// its check digit: 850615 weighted 7, 3, 1 in turn sums to 121, which gives 1, and 300101 sums to
// 29, which gives 9.
desko::IcaoDocument td3Document() {
    desko::IcaoDocument d;
    d.icaoType = "P";
    d.country = "UTO";
    d.number = "AB1234567";
    d.name = "GIVENONE GIVENTWO";
    d.surname = "EXAMPLEFAMILYNAME";
    d.pin = "1234567890";
    d.sex = "M";
    d.nationality = "UTO";
    d.birth = {"85", "06", "15", "1", true};
    d.expire = {"30", "01", "01", "9", true};
    return d;
}

void encodeDocument(benchmark::State& state) {
    const desko::IcaoDocument d = td3Document();
    for (auto _ : state) benchmark::DoNotOptimize(vc::json::encode(d));
}

void encodeCode(benchmark::State& state) {
    const vc::CodeBody code{"https://ocko.uzis.cz/covid/certifikat/XP0123456789ABCDEF"};
    for (auto _ : state) benchmark::DoNotOptimize(vc::json::encode(code));
}

void encodeTemperature(benchmark::State& state) {
    const vc::TemperatureBody t{"24.50", "33.10", "", "36.60"};
    for (auto _ : state) benchmark::DoNotOptimize(vc::json::encode(t));
}

void encodeHealth(benchmark::State& state) {
    vc::HealthReport h;
    // A fixed time instead of the clock, so every run encodes the same text; the part below a
    // second is 123456789 ns, which needs all nine decimals.
    h.timestamp = vc::TimePoint(std::chrono::nanoseconds(1'700'000'000'123'456'789LL));
    h.status = "OK";
    h.version = "1.0.1";
    for (auto _ : state) benchmark::DoNotOptimize(vc::json::encode(h));
}

void escapeString(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // appendString adds to what is there, so a string kept across passes would grow without
        // end; the fresh one brings its allocations into the time.
        std::string out;
        vc::json::appendString(out, text);
        benchmark::DoNotOptimize(out);
    }
    // Counts the bytes read, not the escaped bytes written, so the rates of the different texts
    // share one basis.
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

// Appends whole units until the length is reached, so no multi-byte character is cut and the
// result may run over: the 19-byte unit of kAscii gives 54 units, 1,026 bytes. The unit must not
// be empty, or the loop would not end.
std::string repeat(const std::string& unit, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
}

const std::string kAscii = repeat("XP0123456789ABCDEF-", 1024);
const std::string kHtml = repeat("<a href=\"x\">&amp;</a>", 1024);
// The letter e is written as \x65 because a hex escape takes in every hex digit after it: a plain
// e behind \xA1 would become part of that escape.
const std::string kUtf8 = repeat("P\xC5\x99\xC3\xAD\xC5\xA1\x65rn\xC3\xA1 \xE2\x82\xAC", 1024);
// Three kinds of broken UTF-8: a byte that never occurs in it, a two-byte lead followed by a
// bracket, and a three-byte sequence that lacks its last byte.
const std::string kInvalid = repeat("\xFF\xC3(\xE2\x82", 1024);

} // namespace

BENCHMARK(encodeDocument);
BENCHMARK(encodeCode);
BENCHMARK(encodeTemperature);
BENCHMARK(encodeHealth);
BENCHMARK_CAPTURE(escapeString, ascii_1KiB, kAscii);
BENCHMARK_CAPTURE(escapeString, html_1KiB, kHtml);
BENCHMARK_CAPTURE(escapeString, utf8_1KiB, kUtf8);
BENCHMARK_CAPTURE(escapeString, invalid_utf8_1KiB, kInvalid);
