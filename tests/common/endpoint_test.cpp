// The report endpoint formed from serverURL and clientID.
#include "endpoint.hpp"
#include "text_quote.hpp"
#include "url_refusals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EndpointCase {
    std::string serverURL;
    std::string clientID;
    std::string endpoint;
};

void PrintTo(const EndpointCase& c, std::ostream* os) {
    *os << vc::quoteText(c.serverURL) << ' ' << vc::quoteText(c.clientID);
}

class Endpoint : public testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoint, KeepsSchemeAndHostOnly) {
    const EndpointCase& c = GetParam();
    std::string out = "left over";
    vc::Error err = vc::formEndpoint(c.serverURL, c.clientID, out);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(out, c.endpoint);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Endpoint,
    testing::Values(
        EndpointCase{"http://example.com", "ws1", "http://example.com/api/dpnetwork?clientId=ws1"},
        EndpointCase{"https://server.local:8443", "K-07", "https://server.local:8443/api/dpnetwork?clientId=K-07"},
        // Path, query, fragment and user information are dropped.
        EndpointCase{"https://user:pw@host:8443/some/path?x=1#frag", "a", "https://host:8443/api/dpnetwork?clientId=a"},
        EndpointCase{"http://h/api/dpnetwork?clientId=old", "new", "http://h/api/dpnetwork?clientId=new"},
        // The scheme is lower-cased, the host kept as written.
        EndpointCase{"HTTPS://Host.Example", "x", "https://Host.Example/api/dpnetwork?clientId=x"},
        EndpointCase{"http://[::1]:8080/x", "x", "http://[::1]:8080/api/dpnetwork?clientId=x"},
        // The client id is percent-encoded: unreserved characters stay, everything else is
        // %XX over its UTF-8 bytes.
        EndpointCase{"http://h", "", "http://h/api/dpnetwork?clientId="},
        EndpointCase{"http://h", "Desk_7.a~b-C", "http://h/api/dpnetwork?clientId=Desk_7.a~b-C"},
        EndpointCase{"http://h", "desk 7", "http://h/api/dpnetwork?clientId=desk%207"},
        EndpointCase{"http://h", "a&b", "http://h/api/dpnetwork?clientId=a%26b"},
        EndpointCase{"http://h", "a+b", "http://h/api/dpnetwork?clientId=a%2Bb"},
        EndpointCase{"http://h", "50%", "http://h/api/dpnetwork?clientId=50%25"},
        EndpointCase{"http://h", "\xC3\xA4", "http://h/api/dpnetwork?clientId=%C3%A4"},
        EndpointCase{"http://h", "#1", "http://h/api/dpnetwork?clientId=%231"},
        EndpointCase{"http://h", " A B&c=d ", "http://h/api/dpnetwork?clientId=%20A%20B%26c%3Dd%20"},
        EndpointCase{"http://h", "P\xC5\x99\xC3\xAD" "bram", "http://h/api/dpnetwork?clientId=P%C5%99%C3%ADbram"},
        // No scheme or no host: empty parts, left for the reporter to reject.
        EndpointCase{"http://", "x", "http:///api/dpnetwork?clientId=x"},
        EndpointCase{"", "x", ":///api/dpnetwork?clientId=x"},
        EndpointCase{"example.com", "x", ":///api/dpnetwork?clientId=x"},
        EndpointCase{"ftp://files.example", "x", "ftp://files.example/api/dpnetwork?clientId=x"},
        EndpointCase{"localhost:8080", "x", "localhost:///api/dpnetwork?clientId=x"}));

// Every serverURL the parser refuses: the service does not start with it.
class EndpointRefused : public testing::TestWithParam<vctest::UrlRefusal> {};

TEST_P(EndpointRefused, IsTheParsersErrorAndLeavesTheResult) {
    const vctest::UrlRefusal& c = GetParam();
    std::string out = "unchanged";
    vc::Error err = vc::formEndpoint(c.text, "x", out);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(out, "unchanged");
}

INSTANTIATE_TEST_SUITE_P(UrlRefusals, EndpointRefused, testing::ValuesIn(vctest::allUrlRefusals()));

} // namespace
