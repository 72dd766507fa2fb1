#include "urlref.hpp"
// placeholder: the parser is being written
namespace vc {
Error parseUrlReference(std::string_view, UrlReference& out) { out = {}; return {}; }
} // namespace vc
