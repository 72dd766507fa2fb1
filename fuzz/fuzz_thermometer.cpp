// The thermometer's handling of any sequence of reads (each read's bytes may be repeated to
// reach the size bound quickly). The unfinished line never exceeds its bound after a read, and
// every value held or posted is a number with two decimals or empty.
#include "null_log.hpp"
#include "support.hpp"
#include "thermometer.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool valueForm(const std::string& v) {
    if (v.empty()) return true;
    std::size_t i = v[0] == '-' ? 1 : 0;
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos || dot == i || v.size() != dot + 3) return false;
    for (std::size_t k = i; k < v.size(); ++k)
        if (k != dot && !(v[k] >= '0' && v[k] <= '9')) return false;
    return true;
}

void checkValues(const vc::TemperatureBody& t) {
    for (const std::string* v : {&t.tempAmbience, &t.tempObject, &t.tempBodyCompensate, &t.tempBody})
        vcfuzz::check(valueForm(*v), "a value is a number with two decimals", *v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vcfuzz::check;
    vc::installNullLog();
    FuzzedDataProvider in(data, size);
    vc::ThermometerHandler handler([](const vc::TemperatureBody& t) { checkValues(t); });
    handler.startConnection();
    while (in.remaining_bytes() > 0) {
        handler.take(vcfuzz::nextSerialRead(in));
        check(handler.remainder().size() <= vc::kThermometerMaxPendingBytes, "held line within the bound");
        check(handler.remainder().find('\n') == std::string::npos, "the held text is one line");
        checkValues(handler.values());
        if (in.ConsumeIntegralInRange<int>(0, 63) == 0) handler.startConnection();
    }
    return 0;
}
