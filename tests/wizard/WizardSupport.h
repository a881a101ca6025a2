#pragma once

// Helpers for driving the wizard in tests: real GnuPG homes, and environment variables set for
// a scope.

#include "FileSupport.h"
#include "GpgSupport.h"
