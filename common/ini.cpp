#include "ini.hpp"
// placeholder: the reader is being written
namespace vc {
struct IniFile::Impl {};
IniFile::IniFile() : impl_(new Impl) {}
IniFile::~IniFile() { delete impl_; }
IniFile::IniFile(IniFile&& o) noexcept : impl_(o.impl_) { o.impl_ = nullptr; }
IniFile& IniFile::operator=(IniFile&& o) noexcept { std::swap(impl_, o.impl_); return *this; }
Error IniFile::load(const std::string&) { return {}; }
Error IniFile::parse(std::string_view) { return {}; }
std::optional<std::string> IniFile::value(const std::string&, const std::string&) const { return {}; }
std::optional<bool> parseIniBool(std::string_view) { return {}; }
} // namespace vc
