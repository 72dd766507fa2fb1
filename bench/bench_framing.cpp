// The report framing: a TD3 document as the reader delivers it, 30 payload bytes a report.
#include "framing.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Report = std::array<std::uint8_t, desko::kReportSize>;

// The stream is 94 bytes: two lead bytes, two lines of 44 characters with a carriage return
// between them, and three closing bytes. Cut at 30 bytes a report it gives four reports, with
// payloads of 30, 30, 30 and 4 bytes.
std::vector<Report> td3Reports() {
    const std::string stream = std::string("\x1c\x02") + "P<UTOEXAMPLEFAMILYNAME<<GIVENONE<GIVENTWO<<<" +
                               "\r" + "AB12345671UTO8506151M30010191234567890<<<<74" + "\r\x03\x1d";
    std::vector<Report> reports;
    for (std::size_t at = 0; at < stream.size(); at += desko::kMaxPayload) {
        // Zeroed first, so byte 0 and whatever follows a short payload are zero; the payload's
        // length goes in byte 1 and its bytes start at byte 2.
        Report r{};
        const std::string part = stream.substr(at, desko::kMaxPayload);
        r[1] = std::uint8_t(part.size());
        std::copy(part.begin(), part.end(), r.begin() + 2);
        reports.push_back(r);
    }
    return reports;
}

void frameTD3(benchmark::State& state) {
    const std::vector<Report> reports = td3Reports();
    // One list serves the whole run: a document spans several reports, so what one call leaves in
    // it is what the next call continues from.
    desko::LineList list;
    std::size_t documents = 0;
    for (auto _ : state) {
        for (const Report& r : reports) {
            desko::FrameResult result = desko::frameReport(r, list);
            if (result.document) ++documents;
            benchmark::DoNotOptimize(result);
        }
    }
    // Each pass feeds one complete document, so the counts must be equal; a surplus document fails
    // the run just as a missing one does.
    if (documents != std::size_t(state.iterations())) state.SkipWithError("a document was lost");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t(reports.size() * desko::kReportSize));
}

// A full report of ordinary bytes inside an open document: the per-byte path.
void frameFullReport(benchmark::State& state) {
    Report r{};
    r[1] = desko::kMaxPayload;
    for (std::size_t i = 2; i < r.size(); ++i) r[i] = 'A';
    desko::LineList list;
    for (auto _ : state) {
        if (list.size > 3000) list.clear();
        // With no lines there is no open document for the bytes to join, so one empty line is put
        // in by hand; size is a separate field, read by the cap above, and has to be set with it.
        if (list.lines.empty()) {
            list.lines.emplace_back();
            list.size = 1;
        }
        benchmark::DoNotOptimize(desko::frameReport(r, list));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(desko::kReportSize));
}

} // namespace

BENCHMARK(frameTD3);
BENCHMARK(frameFullReport);
