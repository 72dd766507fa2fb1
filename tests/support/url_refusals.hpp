/*
 * Pairs each refused text with the whole error expected for it, in groups by the rule that is
 * broken: port, escape, control character, scheme or first path segment, and host or user part.
 * The errors share one shape: the word parse, the text in quotes, a colon and the reason.
 * allUrlRefusals joins the groups for callers that want them together, so a new group has to be
 * added to its loop as well.
 */
#pragma once
// The texts the URL parser refuses, each with the parser's error: what the service does not start
// with as serverURL (it logs "Can not parse ServerURL:" with the error and ends). One table for
// every rule that must refuse them: the parser's, the report endpoint's and the installer's.
#include "text_quote.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace vctest {

struct UrlRefusal {
    std::string text;
    std::string error;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in vctest beside
// UrlRefusal. Without it a failing parameter would be printed as raw object bytes.
inline void PrintTo(const UrlRefusal& c, std::ostream* os) { *os << vc::quoteText(c.text); }

// The port named in the error runs from the first colon of the host to the host's end, so
// localhost:80:80 gives ":80:80" and ::1 gives "::1". After a bracketed address it is whatever
// follows the closing bracket, as in "x".
inline const std::vector<UrlRefusal> kUrlPortRefusals = {
    UrlRefusal{"http://a:b", R"(parse "http://a:b": invalid port ":b" after host)"},
    UrlRefusal{"http://a:80x/p", R"(parse "http://a:80x/p": invalid port ":80x" after host)"},
    UrlRefusal{"http://a:-1", R"(parse "http://a:-1": invalid port ":-1" after host)"},
    // http and https allow one ":" in the host.
    UrlRefusal{"http://localhost:80:80", R"(parse "http://localhost:80:80": invalid port ":80:80" after host)"},
    UrlRefusal{"https://::1/", R"(parse "https://::1/": invalid port "::1" after host)"},
    UrlRefusal{"http://[::1]x", R"(parse "http://[::1]x": invalid port "x" after host)"},
    UrlRefusal{"http://[::1]:8a", R"(parse "http://[::1]:8a": invalid port ":8a" after host)"},
    // The error names the text without its fragment.
    UrlRefusal{"http://a:b#frag", R"(parse "http://a:b": invalid port ":b" after host)"},
};

// The error quotes the percent sign and at most two characters after it: "%g1" out of a%g1b, but
// "%4" or "%" where the text ends sooner. %41 is well-formed hex and is still refused in a host,
// because 0x41 is below 0x80.
inline const std::vector<UrlRefusal> kUrlEscapeRefusals = {
    UrlRefusal{"%zz", R"(parse "%zz": invalid URL escape "%zz")"},
    UrlRefusal{"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
    UrlRefusal{"http://h/%", R"(parse "http://h/%": invalid URL escape "%")"},
    UrlRefusal{"http://h/a%g1b", R"(parse "http://h/a%g1b": invalid URL escape "%g1")"},
    // A host escapes only bytes of 0x80 and above.
    UrlRefusal{"http://%41.com", R"(parse "http://%41.com": invalid URL escape "%41")"},
    UrlRefusal{"http://u%zz@h", R"(parse "http://u%zz@h": invalid URL escape "%zz")"},
    UrlRefusal{"http://u:p%@h", R"(parse "http://u:p%@h": invalid URL escape "%")"},
    // A bad fragment escape names the whole text.
    UrlRefusal{"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
    UrlRefusal{"http://[fe80::1%25%00]", R"(parse "http://[fe80::1%25%00]": invalid URL escape "%00")"},
    UrlRefusal{"http://[fe80::1%en0]", R"(parse "http://[fe80::1%en0]": invalid URL escape "%en")"},
};

inline const std::vector<UrlRefusal> kUrlControlCharacterRefusals = {
    UrlRefusal{std::string("http://h\x01", 9), R"(parse "http://h\x01": invalid control character in URL)"},
    UrlRefusal{"http://h/\x7f", R"(parse "http://h/\x7f": invalid control character in URL)"},
    UrlRefusal{"http://h/a\tb", R"(parse "http://h/a\tb": invalid control character in URL)"},
    UrlRefusal{" http://h\n", R"(parse " http://h\n": invalid control character in URL)"},
    UrlRefusal{std::string("http://h\0", 9), R"(parse "http://h\x00": invalid control character in URL)"},
};

inline const std::vector<UrlRefusal> kUrlSchemeAndPathRefusals = {
    UrlRefusal{"1a:b/c", R"(parse "1a:b/c": first path segment in URL cannot contain colon)"},
    UrlRefusal{"127.0.0.1:8080", R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
    UrlRefusal{"my_host:80/x", R"(parse "my_host:80/x": first path segment in URL cannot contain colon)"},
    UrlRefusal{"://x", R"(parse "://x": missing protocol scheme)"},
    UrlRefusal{":", R"(parse ":": missing protocol scheme)"},
};

// Brackets take only an IPv6 address. Nine groups are too many and seven too few, and
// 1:2:3:4:5:6:7::8 already has its eight, which leaves nothing for the double colon to stand for.
// The last entry's error shows the address after unescaping: %25 has become a percent sign with no
// zone behind it. The user part with bytes C3 A9 needs an ordinary literal, since its error
// repeats those bytes unescaped.
inline const std::vector<UrlRefusal> kUrlHostRefusals = {
    UrlRefusal{"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
    UrlRefusal{"http://a{b}", R"(parse "http://a{b}": invalid character "{" in host name)"},
    UrlRefusal{"http://a\\b", R"(parse "http://a\\b": invalid character "\\" in host name)"},
    UrlRefusal{"http://us{er@h", R"(parse "http://us{er@h": invalid userinfo)"},
    UrlRefusal{"http://\xC3\xA9@h", "parse \"http://\xC3\xA9@h\": invalid userinfo"},
    UrlRefusal{"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
    UrlRefusal{"http://a[::1]", R"(parse "http://a[::1]": invalid IP-literal)"},
    UrlRefusal{"http://[1.2.3.4]", R"(parse "http://[1.2.3.4]": invalid IP-literal)"},
    UrlRefusal{"http://[example.com]", R"(parse "http://[example.com]": invalid host: "example.com" is not an IPv6 address)"},
    UrlRefusal{"http://[1:2:3:4:5:6:7:8:9]", R"(parse "http://[1:2:3:4:5:6:7:8:9]": invalid host: "1:2:3:4:5:6:7:8:9" is not an IPv6 address)"},
    UrlRefusal{"http://[1:2:3:4:5:6:7]", R"(parse "http://[1:2:3:4:5:6:7]": invalid host: "1:2:3:4:5:6:7" is not an IPv6 address)"},
    UrlRefusal{"http://[1:2:3:4:5:6:7::8]", R"(parse "http://[1:2:3:4:5:6:7::8]": invalid host: "1:2:3:4:5:6:7::8" is not an IPv6 address)"},
    UrlRefusal{"http://[1::2::3]", R"(parse "http://[1::2::3]": invalid host: "1::2::3" is not an IPv6 address)"},
    UrlRefusal{"http://[12345::]", R"(parse "http://[12345::]": invalid host: "12345::" is not an IPv6 address)"},
    UrlRefusal{"http://[:1::]", R"(parse "http://[:1::]": invalid host: ":1::" is not an IPv6 address)"},
    UrlRefusal{"http://[1:]", R"(parse "http://[1:]": invalid host: "1:" is not an IPv6 address)"},
    UrlRefusal{"http://[::1.2.3]", R"(parse "http://[::1.2.3]": invalid host: "::1.2.3" is not an IPv6 address)"},
    UrlRefusal{"http://[::01.2.3.4]", R"(parse "http://[::01.2.3.4]": invalid host: "::01.2.3.4" is not an IPv6 address)"},
    UrlRefusal{"http://[fe80::1%25]", R"(parse "http://[fe80::1%25]": invalid host: "fe80::1%" is not an IPv6 address)"},
};

// Every refusal above, in one list.
inline std::vector<UrlRefusal> allUrlRefusals() {
    std::vector<UrlRefusal> all;
    // Pointers, because a braced list of the vectors themselves would copy every group once more.
    for (const auto* group : {&kUrlPortRefusals, &kUrlEscapeRefusals, &kUrlControlCharacterRefusals,
                              &kUrlSchemeAndPathRefusals, &kUrlHostRefusals})
        all.insert(all.end(), group->begin(), group->end());
    return all;
}

} // namespace vctest
