// SPDX-License-Identifier: GPL-3.0-or-later
// Overflows a signed int on purpose: the undefined-behaviour check must
// report it and stop the program there, not print a line and carry on.

#include <climits>
#include <cstdio>

int main(int argc, char **)
{
    // From argc (1 when run without arguments), so the compiler cannot fold it.
    volatile int largest = INT_MAX - 1 + argc;
    const int past = largest + 1;
    std::printf("carried on past the overflow with %d\n", past);
    return 0;
}
