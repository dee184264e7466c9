// Loads the shared libraries the program loads and ends at once; the program's start-up
// is measured against it.
#include "support/log.h"

int main() { return quorbel::log::debug_quote("x").size() == 3 ? 0 : 1; }
