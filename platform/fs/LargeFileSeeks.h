#pragma once

// Set once at start-up when the platform has 64-bit file offsets; read by the
// image reader. Tests may clear it to reach the 2 GiB limit.
extern bool LargeFileSeeks;
