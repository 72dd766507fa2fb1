#include "cmdline.hpp"
// placeholder: the flag parser is being written
namespace vc {
FlagSet::FlagSet(std::string programName) : program_(std::move(programName)) {}
void FlagSet::addString(const std::string& name, const std::string& d, const std::string& help) {
    flags_[name] = Flag{d, help, d};
}
FlagSet::Result FlagSet::parse(const std::vector<std::string>&) { return {}; }
const std::string& FlagSet::get(const std::string& name) const { return flags_.at(name).value; }
std::string FlagSet::usage() const { return "Usage of " + program_ + ":\n"; }
} // namespace vc
