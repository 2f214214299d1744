#pragma once

// The text helpers live in base/uText.h; this name stays for the units that still include it.
#include "uText.h"
