#pragma once
// Assembly of the reader's input reports into the MRZ lines of one document. Pure: it takes
// one report and the lines collected so far and says what the reading task must do.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desko {

// One input report as the read delivers it: byte 0 unused, byte 1 the payload length L,
// bytes 2 to L+1 the payload.
inline constexpr std::size_t kReportSize = 32;
inline constexpr std::size_t kMaxPayload = kReportSize - 2;

// A document larger than this (the bytes of its lines plus one per line) is dropped and the
// framing goes back to waiting for a start of document. An MRZ has at most 90 characters in
// three lines; the limit only bounds what a faulty or hostile device can make us keep.
inline constexpr std::size_t kMaxDocumentSize = 4096;

// The lines of the document being assembled. A document is open while `lines` is not empty.
struct LineList {
    std::vector<std::string> lines;
    std::size_t size = 0; // sum of the line lengths plus one per line

    void clear() {
        lines.clear();
        size = 0;
    }
};

struct FrameResult {
    // Bytes outside a document: the caller prints the skipping message and pauses once for
    // each, before it hands on the document.
    std::size_t skipped = 0;
    // Documents dropped because they outgrew kMaxDocumentSize.
    std::size_t dropped = 0;
    // The lines of a document completed by this report (at most one: the rest of a report
    // after an end of document is ignored).
    std::optional<std::vector<std::string>> document;
};

// Control sequences: FS STX starts a document, CR breaks a line, CR ETX GS ends a document.
// A sequence is recognised only inside one report and only where all its bytes lie inside
// the report buffer (they may lie past the payload); L above kMaxPayload counts as
// kMaxPayload.
FrameResult frameReport(std::span<const std::uint8_t, kReportSize> report, LineList& list);

} // namespace desko
