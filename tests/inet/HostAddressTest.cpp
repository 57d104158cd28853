/*
 * Runs ParseHostAddress over a table of texts: a host with no port gets 21, brackets set an IPv6
 * address apart from its port, and malformed text gives no address.
 */
#include "platform/inet/HostAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* Text;
    bool Valid;
    // Host and Port are not compared on rows that are not valid.
    const char* Host;
    uint16_t Port;
};

TEST(HostAddress, HostAndOptionalPort)
{
    const AddressCase cases[] = {
        {"192.168.0.8", true, "192.168.0.8", 21},
        {"127.0.0.1:2121", true, "127.0.0.1", 2121},
        {"xbox", true, "xbox", 21},
        {"xbox:65535", true, "xbox", 65535},
        {"[::1]:2121", true, "::1", 2121},
        {"[::1]", true, "::1", 21},
        {"fe80::1", true, "fe80::1", 21},
        {"", false, "", 0},
        {":21", false, "", 0},
        {"xbox:", false, "", 0},
        {"xbox:0", false, "", 0},
        {"xbox:65536", false, "", 0},
        {"xbox:21x", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
        {"x box", false, "", 0},
        {"xbox\r\n", false, "", 0},
    };
    for (const AddressCase& c : cases) {
        auto address = ParseHostAddress(c.Text);
        ASSERT_EQ(address.has_value(), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(address->Host, c.Host) << c.Text;
            EXPECT_EQ(address->Port, c.Port) << c.Text;
        }
    }
    // The explicit length keeps the NUL inside the string; built from the bare literal it would
    // end at "xb", a valid host.
    EXPECT_FALSE(ParseHostAddress(std::string("xb\0ox", 5)));
}

} // namespace
