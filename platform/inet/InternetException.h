#pragma once

#include <cstdint>
#include <string>

// The error numbers an InternetException carries, the documented values of the
// classic Internet library so that callers may compare against them.
namespace InternetError {
inline constexpr uint32_t InvalidParameter = 87;     // an argument held CR, LF or NUL, or was empty
inline constexpr uint32_t Timeout = 12002;           // no answer within the time-out
inline constexpr uint32_t ExtendedError = 12003;     // the server refused; the text is its reply
inline constexpr uint32_t NameNotResolved = 12007;   // the host name could not be resolved
inline constexpr uint32_t IncorrectPassword = 12014; // the login was refused
inline constexpr uint32_t OperationCancelled = 12017; // a stop request ended the operation
inline constexpr uint32_t CannotConnect = 12029;     // no connection could be made
inline constexpr uint32_t ConnectionAborted = 12030; // the connection broke off
} // namespace InternetError

// A failure of the FTP client. Thrown by value, caught by reference.
class InternetException {
public:
    InternetException(uint32_t error, std::string message)
        : m_dwError(error), Message(std::move(message)) {}

    // The text for the failure, ready for a message box.
    const std::string& GetErrorMessage() const { return Message; }
    uint32_t GetError() const { return m_dwError; }

    uint32_t m_dwError;

private:
    std::string Message;
};
