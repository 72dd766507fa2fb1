/*
 * Walks the payload of one report byte by byte, while the caller's LineList carries the open
 * document from one report to the next. Text bytes join the last line once fits() has checked the
 * size limit.
 */
#include "framing.hpp"

namespace desko {

namespace {

constexpr std::uint8_t kFs = 0x1C, kStx = 0x02, kCr = 0x0D, kEtx = 0x03, kGs = 0x1D;

// Makes room for `more` bytes of growth; a document that would outgrow the limit is dropped.
bool fits(LineList& list, std::size_t more, FrameResult& result) {
    if (list.size + more <= kMaxDocumentSize) return true;
    list.clear();
    ++result.dropped;
    return false;
}

} // namespace

FrameResult frameReport(std::span<const std::uint8_t, kReportSize> report, LineList& list) {
    FrameResult result;
    std::size_t length = report[1];
    if (length > kMaxPayload) length = kMaxPayload;
    // With L = 5, end is 7 and the payload is bytes 2 to 6; the cap of 30 keeps end within the
    // 32-byte buffer.
    const std::size_t end = length + 2;
    for (std::size_t i = 2; i < end;) {
        const std::uint8_t b = report[i];
        if (b == kFs && i + 1 < kReportSize && report[i + 1] == kStx) {
            list.clear();
            list.lines.emplace_back();
            list.size = 1;
            i += 2;
            continue;
        }
        // Tested before the bare CR below, which would otherwise take the end of a document for a
        // line break.
        if (b == kCr && i + 2 < kReportSize && report[i + 1] == kEtx && report[i + 2] == kGs) {
            result.document = std::move(list.lines);
            // The move leaves size unchanged, so this clear is needed to close the document.
            list.clear();
            break;
        }
        if (b == kCr) {
            fits(list, 1, result);
            list.lines.emplace_back();
            list.size += 1;
            ++i;
            continue;
        }
        if (!list.lines.empty() && fits(list, 1, result)) {
            list.lines.back().push_back(char(b));
            list.size += 1;
        } else {
            ++result.skipped;
        }
        ++i;
    }
    return result;
}

} // namespace desko
