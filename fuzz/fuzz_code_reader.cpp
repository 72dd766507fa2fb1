// The code reader's handling of any sequence of reads (each read's bytes may be repeated to
// reach the size bound quickly). Held text never exceeds its bound after a read, every posted
// code is an accepted one within the bound, holds no line end and has no white space at either
// end.
#include "code_reader.hpp"
#include "null_log.hpp"
#include "support.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The log goes nowhere, set once for the process rather than for each input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vc::installNullLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vcfuzz::check;
    FuzzedDataProvider in(data, size);
    vc::CodeReaderHandler handler([](const std::string& code) {
        check(vc::isAcceptedCode(code), "a posted code is accepted", code);
        check(vc::trimWhiteSpace(code).size() == code.size(), "a posted code is trimmed", code);
        check(code.size() <= vc::kCodeReaderMaxLineBytes, "a posted code within the bound", code);
        check(code.find_first_of("\t\n\r") == std::string::npos, "one code per line", code);
    });
    handler.startConnection();
    while (in.remaining_bytes() > 0) {
        handler.take(vcfuzz::nextSerialRead(in));
        check(handler.pending().size() <= vc::kCodeReaderMaxLineBytes, "held text within the bound");
        if (in.ConsumeIntegralInRange<int>(0, 63) == 0) handler.startConnection();
    }
    return 0;
}
