// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the number-text conversion against the reference reading.
//
// The input is the text itself. The product and the reference must agree on
// the value and on the error position; a valid text must survive being
// written and read again. With eight bytes or more, the first eight are also
// a 64-bit value for the writer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/codec/numbertext.h"
#include "printable.h"
#include "reference.h"

namespace {

using fuzzing::printable;

[[noreturn]] void mismatch(const char *what, std::string_view text, long long product,
                           long long expected)
{
    std::fprintf(stderr, "number text: %s differs for \"%s\": product %lld, reference %lld\n", what,
                 printable(text).c_str(), product, expected);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const pellix::NumberText read = pellix::ReadNumberText(text);
    const pellix::reference::Number expected = pellix::reference::ReadNumber(text);
    if (read.errorPos != expected.errorPos)
        mismatch("error position", text, read.errorPos, expected.errorPos);
    if (read.value != expected.value)
        mismatch("value", text, read.value, expected.value);

    if (read.ok()) {
        const std::string written = pellix::WriteNumberText(read.value);
        const pellix::NumberText again = pellix::ReadNumberText(written);
        if (!again.ok() || again.value != read.value)
            mismatch("value written and read again", written, again.value, read.value);
    }

    if (size >= sizeof(std::int64_t)) {
        std::int64_t value = 0;
        std::memcpy(&value, data, sizeof value);
        if (pellix::WriteNumberText(value) != pellix::reference::WriteNumber(value))
            mismatch("written text", pellix::WriteNumberText(value), value, value);
    }
    return 0;
}
