/*
 * Defines the one shared flag, false until other code sets it.
 */
#include "platform/fs/LargeFileSeeks.h"

bool LargeFileSeeks = false;
