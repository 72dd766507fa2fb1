// URL references: what is accepted with which parts, and what is rejected with which text.
#include "text_quote.hpp"
#include "url_ref.hpp"
#include "url_refusals.hpp"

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

class UrlRejected : public testing::TestWithParam<vctest::UrlRefusal> {};

TEST_P(UrlRejected, SaysWhy) {
    const vctest::UrlRefusal& c = GetParam();
    vc::UrlReference got;
    got.host = "left over";
    vc::Error err = vc::parseUrlReference(c.text, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(got.host, "") << "a failed parse leaves an empty reference";
}

INSTANTIATE_TEST_SUITE_P(Port, UrlRejected, testing::ValuesIn(vctest::kUrlPortRefusals));
INSTANTIATE_TEST_SUITE_P(Escapes, UrlRejected, testing::ValuesIn(vctest::kUrlEscapeRefusals));
INSTANTIATE_TEST_SUITE_P(ControlCharacters, UrlRejected, testing::ValuesIn(vctest::kUrlControlCharacterRefusals));
INSTANTIATE_TEST_SUITE_P(SchemeAndPath, UrlRejected, testing::ValuesIn(vctest::kUrlSchemeAndPathRefusals));
INSTANTIATE_TEST_SUITE_P(Host, UrlRejected, testing::ValuesIn(vctest::kUrlHostRefusals));

} // namespace
