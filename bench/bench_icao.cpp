// parseIcao per layout, on the documents of the worked examples.
#include "desko.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Three lines of 30 characters.
const Lines kTD1 = {"I<NLDXA12345679123456789<<<<<<", "8506151F3001019NLD<<<<<<<<<<<1",
                    "SAMPLE<<TEST<CASE<<<<<<<<<<<<<"};
const Lines kTD2 = {"I<UTOSAMPLE<<TEST<CASE<<<<<<<<<<<<<<", "AB12345671UTO8506151F3001019<<<<<<<0"};
// Two lines of 36 characters, just like kTD2, so the shape alone cannot tell them apart; the text
// does, with IDFRA at the start against I<UTO.
const Lines kFrench = {"IDFRASAMPLE<<<<<<<<<<<<<<<<<<<000000", "1234567890122TEST<CASE<<<<<8506151F0"};
const Lines kTD3 = {"P<UTOEXAMPLEFAMILYNAME<<GIVENONE<GIVENTWO<<<",
                    "AB12345671UTO8506151M30010191234567890<<<<74"};
const Lines kTwoLine34 = {"I<UTOSAMPLE<<TEST<CASE<<<<<<<<<<<<", "AB12345671UTO8506151F3001019<<<<<0"};
const Lines kOneLine30 = {"D1UTOAB1234567<<<<<<<<<<<<<<<<"};
// Starts with P< as kTD3 does, but its lines have 12 and 9 characters, lengths that none of the
// other samples have.
const Lines kUnrecognised = {"P<UTOEXAMPLE", "AB1234567"};

// The document is built and destroyed inside the loop, so the cost of its strings is part of the
// time; the lines are only referenced and never copied here.
void parse(benchmark::State& state, const Lines& lines) {
    for (auto _ : state) {
        desko::IcaoDocument doc = desko::parseIcao(lines);
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(parse, TD3, kTD3);
BENCHMARK_CAPTURE(parse, TD2, kTD2);
BENCHMARK_CAPTURE(parse, TD1, kTD1);
BENCHMARK_CAPTURE(parse, French, kFrench);
BENCHMARK_CAPTURE(parse, TwoLine34, kTwoLine34);
BENCHMARK_CAPTURE(parse, OneLine30, kOneLine30);
BENCHMARK_CAPTURE(parse, Unrecognised, kUnrecognised);
