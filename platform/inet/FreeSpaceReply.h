#pragma once

#include <cstdint>
#include <optional>

#include "platform/inet/FtpReply.h"

// The free space some consoles' servers write into the reply that ends a
// LIST inside a drive: "226 free disk space under this directory :
// 1.234.567.890" (dots, or commas, between the thousands). Empty when no
// line of the reply says it in that form.
std::optional<uint64_t> FreeSpaceInReply(const FtpReply& reply);
