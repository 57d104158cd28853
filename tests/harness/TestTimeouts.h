#pragma once

// Time-outs for tests against the harness's servers. A test that expects a
// time-out sets a short one of its own, so that the wait costs a second or
// two. Every other wait gets these: long enough that a loaded machine (two
// cores, tests running side by side) never reaches them, so they are only
// ever spent when something is really wrong.

#include "platform/inet/InternetTimeouts.h"

#include <chrono>

inline InternetTimeouts PatientTimeouts()
{
    using namespace std::chrono_literals;
    return {30s, 30s, 30s};
}
