// The INI reader on any file: parse, then read the keys the programs read and a few more,
// with references expanded. An expanded value stays within the reader's bound.
#include "ini.hpp"
#include "support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vc::IniFile ini;
    if (vc::Error err = ini.parse(bytes)) {
        vcfuzz::check(!err.message().empty(), "a refused file has a reason");
        return 0;
    }
    static const std::pair<const char*, const char*> keys[] = {
        {"global", "serverURL"}, {"global", "clientID"}, {"global", "checkCertificate"},
        {"desko", "enabled"},    {"codeReader", "port"}, {"irtemp", "port"},
        {"DEFAULT", "a"},        {"a", "a"},             {"a", "b"},
        {"s", "k"},              {"", ""},               {"", "a"},
    };
    for (const auto& [section, key] : keys) {
        if (std::optional<std::string> v = ini.value(section, key)) {
            vcfuzz::check(v->size() <= std::max(vc::IniFile::kMaxExpandedBytes, size),
                          "an expanded value stays within the bound");
            (void)vc::parseIniBool(*v);
        }
    }
    return 0;
}
