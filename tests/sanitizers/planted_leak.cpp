// SPDX-License-Identifier: GPL-3.0-or-later
// Loses one allocation on purpose: the leak check at exit must report it.

#include <cstdlib>

// The only copy of the pointer, wiped before the program ends, so nothing
// reachable refers to the block any more.
void *volatile lastCopy = nullptr;

int main()
{
    lastCopy = std::malloc(48);
    lastCopy = nullptr;
    return 0;
}
