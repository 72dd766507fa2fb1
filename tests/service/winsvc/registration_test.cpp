#include "registration.hpp"

#include <gtest/gtest.h>

using namespace vc;

// The description the service manager shows: the service's name, then the version this build
// carries (the project's version) in parentheses. The installed service's description is read
// back from the service manager by the service integration test.
TEST(ServiceRegistration, DescriptionIsNameAndVersion) {
    EXPECT_EQ(serviceDescription(), "valdorin-client (" VC_VERSION ")");
}
