#include "url_ref.hpp"
// Written by hand: the endpoint's exact acceptance rules and error texts are no URL library's.
//
// Rules: the fragment is cut at the first "#"; the rest may hold no control character; a
// scheme is letters, digits, "+", "-", "." starting with a letter, ended by ":"; "?" starts
// the query; without a scheme the first path segment may hold no ":"; "//" starts the
// authority [userinfo@]host[:port]; percent-escapes must be "%" and two hex digits, and in a
// host only escape bytes >= 0x80 (or "%25" in an IPv6 zone); brackets hold an IPv6 address;
// for http and https a host holds at most one ":".

#include "text_quote.hpp"

namespace vc {
namespace {

enum class Part { Host, Zone, Path, UserPassword, Fragment };

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    return unsigned(c - 'A' + 10);
}

bool isAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The ASCII characters a host name may hold as they are (":" and brackets included because
// the host field carries the port and IPv6 literals).
bool hostCharacter(unsigned char c) {
    if (isAlnum(c)) return true;
    switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return true;
    default:
        return false;
    }
}

Error escapeError(std::string_view bad) { return Error("invalid URL escape " + quoteText(bad)); }

// Checks the escapes of one part and decodes them.
Error unescape(std::string_view s, Part part, std::string& out) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
                return escapeError(s.substr(i, 3));
            std::string_view esc = s.substr(i, 3);
            unsigned v = hexValue(s[i + 1]) << 4 | hexValue(s[i + 2]);
            if (part == Part::Host && v < 0x80 && esc != "%25") return escapeError(esc);
            if (part == Part::Zone && esc != "%25" && v != ' ' &&
                (v >= 0x80 || !hostCharacter(static_cast<unsigned char>(v))))
                return escapeError(esc);
            i += 3;
            continue;
        }
        if ((part == Part::Host || part == Part::Zone) && c < 0x80 && !hostCharacter(c))
            return Error("invalid character " + quoteText(s.substr(i, 1)) + " in host name");
        ++i;
    }
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            out.push_back(char(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return {};
}

bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

// Dotted-quad IPv4: four decimal fields 0..255 without leading zeros.
bool validIPv4(std::string_view s) {
    int fields = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        unsigned value = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) value = value * 10 + unsigned(s[i++] - '0');
        size_t len = i - start;
        if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
        ++fields;
        if (i == s.size()) return fields == 4;
        if (s[i] != '.' || fields == 4) return false;
        ++i;
    }
}

// IPv6 in text form: up to eight hex groups, one "::" standing for at least one zero group,
// an optional dotted-quad tail, and an optional non-empty zone after "%".
bool validIPv6(std::string_view s) {
    if (size_t pct = s.find('%'); pct != std::string_view::npos) {
        if (pct + 1 == s.size()) return false;
        s = s.substr(0, pct);
    }
    int groups = 0;
    bool ellipsis = false;
    size_t i = 0;
    if (s.substr(0, 2) == "::") {
        ellipsis = true;
        i = 2;
    }
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && isHex(s[j])) ++j;
        if (j < s.size() && s[j] == '.') {
            if (!validIPv4(s.substr(i))) return false;
            groups += 2;
            break;
        }
        if (j == i || j - i > 4) return false;
        ++groups;
        i = j;
        if (i == s.size()) break;
        if (s[i] != ':') return false;
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (ellipsis) return false;
            ellipsis = true;
            ++i;
        } else if (i == s.size()) {
            return false; // a single trailing ":"
        }
        if (groups > 8) return false;
    }
    return ellipsis ? groups < 8 : groups == 8;
}

Error parseHost(const std::string& scheme, std::string_view host, std::string& out) {
    size_t open = host.rfind('[');
    if (open != std::string_view::npos && open > 0) return Error("invalid IP-literal");
    if (open == 0) {
        size_t close = host.rfind(']');
        if (close == std::string_view::npos) return Error("missing ']' in host");
        std::string_view colonPort = host.substr(close + 1);
        if (!validOptionalPort(colonPort))
            return Error("invalid port " + quoteText(colonPort) + " after host");
        std::string_view name = host.substr(1, close - 1);
        std::string address;
        if (size_t zone = name.find("%25"); zone != std::string_view::npos) {
            std::string a, z;
            if (Error err = unescape(name.substr(0, zone), Part::Host, a)) return err;
            if (Error err = unescape(name.substr(zone), Part::Zone, z)) return err;
            address = a + z;
        } else if (Error err = unescape(name, Part::Host, address)) {
            return err;
        }
        if (address.find(':') == std::string::npos && validIPv4(address)) return Error("invalid IP-literal");
        if (!validIPv6(address))
            return Error("invalid host: " + quoteText(address) + " is not an IPv6 address");
        out = "[" + address + "]" + std::string(colonPort);
        return {};
    }
    if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        // http and https hosts hold one ":" at most, before the port; other schemes may list
        // several host:port pairs, so there the port follows the last ":".
        if (scheme != "http" && scheme != "https") colon = host.rfind(':');
        std::string_view colonPort = host.substr(colon);
        if (!validOptionalPort(colonPort))
            return Error("invalid port " + quoteText(colonPort) + " after host");
    }
    return unescape(host, Part::Host, out);
}

bool userinfoCharacter(unsigned char c) {
    if (isAlnum(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        return true;
    default:
        return false;
    }
}

Error parseAuthority(const std::string& scheme, std::string_view authority, UrlReference& url) {
    size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (Error err = parseHost(scheme, host, url.host)) return err;
    if (at == std::string_view::npos) return {};
    std::string_view userinfo = authority.substr(0, at);
    for (char c : userinfo)
        if (!userinfoCharacter(static_cast<unsigned char>(c))) return Error("invalid userinfo");
    size_t colon = userinfo.find(':');
    std::string user;
    if (Error err = unescape(userinfo.substr(0, colon), Part::UserPassword, user)) return err;
    url.userinfo = user;
    if (colon != std::string_view::npos) {
        std::string password;
        if (Error err = unescape(userinfo.substr(colon + 1), Part::UserPassword, password)) return err;
        url.userinfo += ":" + password;
    }
    return {};
}

// Splits off "scheme:" when the text starts with one.
Error splitScheme(std::string_view text, std::string& scheme, std::string_view& rest) {
    rest = text;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) return {};
            continue;
        }
        if (c == ':') {
            if (i == 0) return Error("missing protocol scheme");
            scheme.assign(text.substr(0, i));
            for (char& ch : scheme)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
            rest = text.substr(i + 1);
        }
        return {};
    }
    return {};
}

// Everything but the fragment.
Error parseWithoutFragment(std::string_view text, UrlReference& url) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Error("invalid control character in URL");
    if (text == "*") {
        url.path = "*";
        return {};
    }
    std::string_view rest;
    if (Error err = splitScheme(text, url.scheme, rest)) return err;

    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query.assign(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.empty() || rest[0] != '/') {
        if (!url.scheme.empty()) {
            url.opaque.assign(rest);
            return {};
        }
        std::string_view segment = rest.substr(0, rest.find('/'));
        if (segment.find(':') != std::string_view::npos)
            return Error("first path segment in URL cannot contain colon");
    }

    if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(2);
        size_t slash = authority.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
        authority = authority.substr(0, slash);
        if (Error err = parseAuthority(url.scheme, authority, url)) return err;
    }
    return unescape(rest, Part::Path, url.path);
}

} // namespace

Error parseUrlReference(std::string_view text, UrlReference& out) {
    out = {};
    size_t hash = text.find('#');
    std::string_view main = text.substr(0, hash);
    UrlReference url;
    if (Error err = parseWithoutFragment(main, url))
        return Error("parse " + quoteText(main) + ": " + err.message());
    if (hash != std::string_view::npos) {
        if (Error err = unescape(text.substr(hash + 1), Part::Fragment, url.fragment))
            return Error("parse " + quoteText(text) + ": " + err.message());
    }
    out = std::move(url);
    return {};
}

} // namespace vc
