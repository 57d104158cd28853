/*
 * Turns a recorded connect failure into text for the user: the failure's kind picks the advice,
 * and the failure's own fields fill it in. Building the text and showing it are separate steps, so
 * the wording can also be used without a message box.
 */
#include "app/ConnectFailureText.h"

#include "ftp/XboxFtp.h"
#include "platform/ui/MessageBox.h"

std::string ConnectFailureMessage(const ConnectFailure& failure)
{
    const std::string& address = failure.Address;
    std::string advice;
    switch (failure.Kind) {
    case ConnectFailureKind::Refused:
        advice = "The Xbox at " + address + " refused the connection: no FTP server listens on port " + failure.Port +
                 ". Check that the Xbox's FTP server is running, and the Xbox IP in Options -> Setup.";
        break;
    case ConnectFailureKind::NoAnswer:
        advice = "The Xbox at " + address +
                 " did not answer. Check that it is switched on and on the network, and the Xbox IP in Options -> Setup.";
        break;
    case ConnectFailureKind::LoginRefused:
        advice = "The Xbox at " + address + " refused the login as \"" + failure.User +
                 "\". Check the Xbox Login Name and the Xbox Password in Options -> Setup.";
        break;
    case ConnectFailureKind::NameNotFound:
        advice = "The Xbox IP \"" + address + "\" is not an address that can be found. Check the Xbox IP in Options -> Setup.";
        break;
    case ConnectFailureKind::Other:
        // Returns early because there is no advice here; joining would start the message with an
        // empty line.
        return failure.SystemText;
    }
    // TestXboxConnection cuts the message at the first empty line, so the advice itself must not
    // contain one.
    return advice + "\n\n" + failure.SystemText;
}

void ShowConnectFailure(const XboxFtp& ftp)
{
    if (ftp.LastConnectFailure())
        MessageBox(ConnectFailureMessage(*ftp.LastConnectFailure()));
}
