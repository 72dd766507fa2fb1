// The report framing on any stream of 32-byte reports (the input cut into reports; a short
// last report is padded with zeros). Checks the bookkeeping and the document bound.
#include "framing.hpp"
#include "support.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vcfuzz::check;
    desko::LineList list;
    for (std::size_t at = 0; at < size; at += desko::kReportSize) {
        std::array<std::uint8_t, desko::kReportSize> report{};
        std::copy_n(data + at, std::min(desko::kReportSize, size - at), report.begin());
        const desko::FrameResult r = desko::frameReport(report, list);

        std::size_t counted = 0;
        for (const std::string& l : list.lines) counted += l.size() + 1;
        check(counted == list.size, "size is the line bytes plus one per line");
        check(list.size <= desko::kMaxDocumentSize, "an open document stays within the bound");
        const std::size_t length = std::min<std::size_t>(report[1], desko::kMaxPayload);
        check(r.skipped <= length, "no more bytes skipped than the payload holds");
        if (r.document) {
            std::size_t docSize = 0;
            for (const std::string& l : *r.document) docSize += l.size() + 1;
            check(docSize <= desko::kMaxDocumentSize, "a delivered document stays within the bound");
            check(list.lines.empty(), "the list is emptied after a document");
        }
    }
    return 0;
}
