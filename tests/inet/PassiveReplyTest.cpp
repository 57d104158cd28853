// The port of EPSV and PASV replies, as servers word them.

#include "platform/inet/PassiveReply.h"

#include <gtest/gtest.h>

namespace {

// One row for either test below: a reply line and the port its parser must return, or nullopt for
// a reply it must refuse. A failure prints the line itself.
struct PortCase {
    const char* Line;
    std::optional<uint16_t> Port;
};

TEST(PassiveReply, ExtendedPassivePort)
{
    // The delimiter need not be a bar, as (!!!1!) shows, but it may not be a digit: 111644611
    // could otherwise be read as 6446 between ones. Ports 0 and 65536 lie just outside the
    // accepted range.
    const PortCase cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Extended Passive mode OK (|||65535|)", 65535},
        {"229 Entering Extended Passive Mode (!!!1!)", 1},
        {"229 (|||0|)", std::nullopt},
        {"229 (|||65536|)", std::nullopt},
        {"229 (|||123456|)", std::nullopt},
        {"229 (||6446|)", std::nullopt},
        {"229 (|||6446)", std::nullopt},
        {"229 (111644611)", std::nullopt},
        {"229 Entering Extended Passive Mode", std::nullopt},
        {"229 (|||)", std::nullopt},
    };
    for (const PortCase& row : cases)
        EXPECT_EQ(ExtendedPassivePort(row.Line), row.Port) << row.Line;
}

TEST(PassiveReply, PassivePortIgnoresTheAddress)
{
    // The last two numbers are the port, high byte first, so 25,46 gives 25 * 256 + 46 = 6446.
    // Brackets are optional, and 256 does not fit a byte.
    const PortCase cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,25,46)", 25 * 256 + 46},
        {"227 Entering Passive Mode (10,9,8,7,255,255).", 65535},
        {"227 Entering Passive Mode 192,168,1,20,4,1", 1025},
        {"227 =127,0,0,1,0,21", 21},
        {"227 Entering Passive Mode (127,0,0,1,0,0)", std::nullopt},
        {"227 Entering Passive Mode (127,0,0,1,256,1)", std::nullopt},
        {"227 Entering Passive Mode (127,0,0,1,25)", std::nullopt},
        {"227 Entering Passive Mode", std::nullopt},
        {"227 Mode 1,2,3", std::nullopt},
    };
    for (const PortCase& row : cases)
        EXPECT_EQ(PassivePort(row.Line), row.Port) << row.Line;
}

} // namespace
