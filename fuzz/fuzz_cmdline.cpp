// The command-line parser on any argument list (the input split at NUL bytes into arguments).
#include "cmdline.hpp"
#include "support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vcfuzz::check;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    // At most 64 arguments are taken; input left after them is dropped. A NUL at the very end adds
    // no empty argument, but two in a row do: a NUL NUL b gives "a", "" and "b".
    while (!input.empty() && args.size() < 64) {
        std::size_t nul = input.find('\0');
        args.emplace_back(input.substr(0, nul));
        // npos + 1 wraps to 0, so without this break the last argument would be added again until
        // the limit.
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
    }
    vc::FlagSet flags("valdorin-client-service");
    flags.addString("config", "config.ini", "Configuration `file`");
    flags.addString("service", "", "Control the system service");
    const vc::FlagSet::Result r = flags.parse(args);
    switch (r.outcome) {
    case vc::FlagSet::Outcome::Ok:
        check(r.message.empty(), "success has no message");
        break;
    case vc::FlagSet::Outcome::Error:
        check(!r.message.empty(), "an error has a message");
        break;
    case vc::FlagSet::Outcome::Help:
        break;
    }
    // A value is the default or one of the arguments, whole or after its "=".
    for (const char* name : {"config", "service"}) {
        const std::string& v = flags.get(name);
        // The values are checked after every outcome, a parse error or help included, so a flag
        // that was never set must still hold its default.
        bool found = v == (std::string_view(name) == "config" ? "config.ini" : "");
        for (const std::string& a : args)
            found = found || a == v || (a.size() > v.size() && a.ends_with("=" + v));
        check(found, "a value comes from the arguments", v);
    }
    const std::string usage = flags.usage();
    check(usage.rfind("Usage of valdorin-client-service:\n", 0) == 0, "usage begins with its title");
    return 0;
}
