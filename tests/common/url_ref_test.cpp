// URL references: what is accepted with which parts, and what is rejected with which text.
#include "text_quote.hpp"
#include "url_ref.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Accepted {
    std::string text;
    vc::UrlReference want;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << vc::quoteText(c.text); }

class UrlAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(UrlAccepted, GivesParts) {
    const Accepted& c = GetParam();
    vc::UrlReference got;
    got.scheme = "left over";
    vc::Error err = vc::parseUrlReference(c.text, got);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got.scheme, c.want.scheme);
    EXPECT_EQ(got.opaque, c.want.opaque);
    EXPECT_EQ(got.userinfo, c.want.userinfo);
    EXPECT_EQ(got.host, c.want.host);
    EXPECT_EQ(got.path, c.want.path);
    EXPECT_EQ(got.query, c.want.query);
    EXPECT_EQ(got.fragment, c.want.fragment);
}

// Fields: scheme, opaque, userinfo, host, path, query, fragment.
INSTANTIATE_TEST_SUITE_P(
    Absolute, UrlAccepted,
    testing::Values(
        Accepted{"http://example.com", {"http", "", "", "example.com", "", "", ""}},
        Accepted{"HTTPS://Example.COM:8443/x", {"https", "", "", "Example.COM:8443", "/x", "", ""}},
        Accepted{"HtTp://h/", {"http", "", "", "h", "/", "", ""}},
        Accepted{"https://user:pa%20ss@host:443/p/a?q=1&r=%zz#fr%20ag",
                 {"https", "", "user:pa ss", "host:443", "/p/a", "q=1&r=%zz", "fr ag"}},
        Accepted{"http://u@h", {"http", "", "u", "h", "", "", ""}},
        Accepted{"http://a@b@h", {"http", "", "a@b", "h", "", "", ""}},
        Accepted{"http://host:", {"http", "", "", "host:", "", "", ""}},
        Accepted{"http://", {"http", "", "", "", "", "", ""}},
        Accepted{"http:///path", {"http", "", "", "", "/path", "", ""}},
        Accepted{"http://h?", {"http", "", "", "h", "", "", ""}},
        Accepted{"http://h/a%2Fb", {"http", "", "", "h", "/a/b", "", ""}},
        Accepted{"http://%C3%A9t%C3%A9.cz/", {"http", "", "", "\xC3\xA9t\xC3\xA9.cz", "/", "", ""}},
        Accepted{"http://h#", {"http", "", "", "h", "", "", ""}},
        Accepted{"http://h#a#b", {"http", "", "", "h", "", "", "a#b"}},
        // The fragment never reaches the endpoint; it is checked for escapes only.
        Accepted{"http://h#\x01", {"http", "", "", "h", "", "", "\x01"}},
        // Schemes other than http and https may list host:port pairs.
        Accepted{"mongodb://a:1,b:2/db", {"mongodb", "", "", "a:1,b:2", "/db", "", ""}},
        Accepted{"http://a.b-c_d~e!$&'()*+,;=<>\"", {"http", "", "", "a.b-c_d~e!$&'()*+,;=<>\"", "", "", ""}}));

INSTANTIATE_TEST_SUITE_P(
    Opaque, UrlAccepted,
    testing::Values(
        Accepted{"mailto:a@b", {"mailto", "a@b", "", "", "", "", ""}},
        Accepted{"a:b/c", {"a", "b/c", "", "", "", "", ""}},
        Accepted{"localhost:8080", {"localhost", "8080", "", "", "", "", ""}},
        Accepted{"http:%zz", {"http", "%zz", "", "", "", "", ""}},
        Accepted{"http:x?q", {"http", "x", "", "", "", "q", ""}}));

INSTANTIATE_TEST_SUITE_P(
    Relative, UrlAccepted,
    testing::Values(
        Accepted{"", {}},
        Accepted{"*", {"", "", "", "", "*", "", ""}},
        Accepted{"example.com", {"", "", "", "", "example.com", "", ""}},
        Accepted{"/api/x?y", {"", "", "", "", "/api/x", "y", ""}},
        Accepted{"//host:81/p", {"", "", "", "host:81", "/p", "", ""}},
        Accepted{"///p", {"", "", "", "", "///p", "", ""}},
        Accepted{"foo/bar:baz", {"", "", "", "", "foo/bar:baz", "", ""}},
        Accepted{"./a:b", {"", "", "", "", "./a:b", "", ""}},
        Accepted{"1a+b/c", {"", "", "", "", "1a+b/c", "", ""}},
        Accepted{"?q", {"", "", "", "", "", "q", ""}},
        Accepted{"#f", {"", "", "", "", "", "", "f"}}));

INSTANTIATE_TEST_SUITE_P(
    IPLiterals, UrlAccepted,
    testing::Values(
        Accepted{"http://[::1]:8080/", {"http", "", "", "[::1]:8080", "/", "", ""}},
        Accepted{"http://[::]", {"http", "", "", "[::]", "", "", ""}},
        Accepted{"http://[1:2:3:4:5:6:7:8]", {"http", "", "", "[1:2:3:4:5:6:7:8]", "", "", ""}},
        Accepted{"http://[1::]", {"http", "", "", "[1::]", "", "", ""}},
        Accepted{"http://[FE80::aBc:1]", {"http", "", "", "[FE80::aBc:1]", "", "", ""}},
        Accepted{"http://[::ffff:192.0.2.1]:1", {"http", "", "", "[::ffff:192.0.2.1]:1", "", "", ""}},
        Accepted{"http://[1:2:3:4:5:6:1.2.3.4]", {"http", "", "", "[1:2:3:4:5:6:1.2.3.4]", "", "", ""}},
        Accepted{"http://[fe80::1%25en0]:80", {"http", "", "", "[fe80::1%en0]:80", "", "", ""}},
        Accepted{"http://[fe80::1%25Ethernet%202]", {"http", "", "", "[fe80::1%Ethernet 2]", "", "", ""}},
        Accepted{"http://127.0.0.1:9", {"http", "", "", "127.0.0.1:9", "", "", ""}}));

struct Rejected {
    std::string text;
    std::string error;
};

void PrintTo(const Rejected& c, std::ostream* os) { *os << vc::quoteText(c.text); }

class UrlRejected : public testing::TestWithParam<Rejected> {};

TEST_P(UrlRejected, SaysWhy) {
    const Rejected& c = GetParam();
    vc::UrlReference got;
    got.host = "left over";
    vc::Error err = vc::parseUrlReference(c.text, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(got.host, "") << "a failed parse leaves an empty reference";
}

INSTANTIATE_TEST_SUITE_P(
    Port, UrlRejected,
    testing::Values(
        Rejected{"http://a:b", R"(parse "http://a:b": invalid port ":b" after host)"},
        Rejected{"http://a:80x/p", R"(parse "http://a:80x/p": invalid port ":80x" after host)"},
        Rejected{"http://a:-1", R"(parse "http://a:-1": invalid port ":-1" after host)"},
        // http and https allow one ":" in the host.
        Rejected{"http://localhost:80:80", R"(parse "http://localhost:80:80": invalid port ":80:80" after host)"},
        Rejected{"https://::1/", R"(parse "https://::1/": invalid port "::1" after host)"},
        Rejected{"http://[::1]x", R"(parse "http://[::1]x": invalid port "x" after host)"},
        Rejected{"http://[::1]:8a", R"(parse "http://[::1]:8a": invalid port ":8a" after host)"},
        // The error names the text without its fragment.
        Rejected{"http://a:b#frag", R"(parse "http://a:b": invalid port ":b" after host)"}));

INSTANTIATE_TEST_SUITE_P(
    Escapes, UrlRejected,
    testing::Values(
        Rejected{"%zz", R"(parse "%zz": invalid URL escape "%zz")"},
        Rejected{"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
        Rejected{"http://h/%", R"(parse "http://h/%": invalid URL escape "%")"},
        Rejected{"http://h/a%g1b", R"(parse "http://h/a%g1b": invalid URL escape "%g1")"},
        // A host escapes only bytes of 0x80 and above.
        Rejected{"http://%41.com", R"(parse "http://%41.com": invalid URL escape "%41")"},
        Rejected{"http://u%zz@h", R"(parse "http://u%zz@h": invalid URL escape "%zz")"},
        Rejected{"http://u:p%@h", R"(parse "http://u:p%@h": invalid URL escape "%")"},
        // A bad fragment escape names the whole text.
        Rejected{"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
        Rejected{"http://[fe80::1%25%00]", R"(parse "http://[fe80::1%25%00]": invalid URL escape "%00")"},
        Rejected{"http://[fe80::1%en0]", R"(parse "http://[fe80::1%en0]": invalid URL escape "%en")"}));

INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, UrlRejected,
    testing::Values(
        Rejected{std::string("http://h\x01", 9), R"(parse "http://h\x01": invalid control character in URL)"},
        Rejected{"http://h/\x7f", R"(parse "http://h/\x7f": invalid control character in URL)"},
        Rejected{"http://h/a\tb", R"(parse "http://h/a\tb": invalid control character in URL)"},
        Rejected{" http://h\n", R"(parse " http://h\n": invalid control character in URL)"},
        Rejected{std::string("http://h\0", 9), R"(parse "http://h\x00": invalid control character in URL)"}));

INSTANTIATE_TEST_SUITE_P(
    SchemeAndPath, UrlRejected,
    testing::Values(
        Rejected{"1a:b/c", R"(parse "1a:b/c": first path segment in URL cannot contain colon)"},
        Rejected{"127.0.0.1:8080", R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
        Rejected{"my_host:80/x", R"(parse "my_host:80/x": first path segment in URL cannot contain colon)"},
        Rejected{"://x", R"(parse "://x": missing protocol scheme)"},
        Rejected{":", R"(parse ":": missing protocol scheme)"}));

INSTANTIATE_TEST_SUITE_P(
    Host, UrlRejected,
    testing::Values(
        Rejected{"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
        Rejected{"http://a{b}", R"(parse "http://a{b}": invalid character "{" in host name)"},
        Rejected{"http://a\\b", R"(parse "http://a\\b": invalid character "\\" in host name)"},
        Rejected{"http://us{er@h", R"(parse "http://us{er@h": invalid userinfo)"},
        Rejected{"http://\xC3\xA9@h", "parse \"http://\xC3\xA9@h\": invalid userinfo"},
        Rejected{"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
        Rejected{"http://a[::1]", R"(parse "http://a[::1]": invalid IP-literal)"},
        Rejected{"http://[1.2.3.4]", R"(parse "http://[1.2.3.4]": invalid IP-literal)"},
        Rejected{"http://[example.com]", R"(parse "http://[example.com]": invalid host: "example.com" is not an IPv6 address)"},
        Rejected{"http://[1:2:3:4:5:6:7:8:9]", R"(parse "http://[1:2:3:4:5:6:7:8:9]": invalid host: "1:2:3:4:5:6:7:8:9" is not an IPv6 address)"},
        Rejected{"http://[1:2:3:4:5:6:7]", R"(parse "http://[1:2:3:4:5:6:7]": invalid host: "1:2:3:4:5:6:7" is not an IPv6 address)"},
        Rejected{"http://[1:2:3:4:5:6:7::8]", R"(parse "http://[1:2:3:4:5:6:7::8]": invalid host: "1:2:3:4:5:6:7::8" is not an IPv6 address)"},
        Rejected{"http://[1::2::3]", R"(parse "http://[1::2::3]": invalid host: "1::2::3" is not an IPv6 address)"},
        Rejected{"http://[12345::]", R"(parse "http://[12345::]": invalid host: "12345::" is not an IPv6 address)"},
        Rejected{"http://[:1::]", R"(parse "http://[:1::]": invalid host: ":1::" is not an IPv6 address)"},
        Rejected{"http://[1:]", R"(parse "http://[1:]": invalid host: "1:" is not an IPv6 address)"},
        Rejected{"http://[::1.2.3]", R"(parse "http://[::1.2.3]": invalid host: "::1.2.3" is not an IPv6 address)"},
        Rejected{"http://[::01.2.3.4]", R"(parse "http://[::01.2.3.4]": invalid host: "::01.2.3.4" is not an IPv6 address)"},
        Rejected{"http://[fe80::1%25]", R"(parse "http://[fe80::1%25]": invalid host: "fe80::1%" is not an IPv6 address)"}));

} // namespace
