// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the hex word codec against the reference reading.
//
// The input is a text for ParseHexWord; each of its bytes is also a single
// character for HexDigitValue and a digit value for HexDigitChar, and the
// word it parses to is formatted and parsed back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/codec/unithextools.h"
#include "printable.h"
#include "reference.h"

namespace {

using fuzzing::printable;

[[noreturn]] void mismatch(const char *what, std::string_view text, long long product,
                           long long expected)
{
    std::fprintf(stderr, "hex word: %s differs for \"%s\": product %lld, reference %lld\n", what,
                 printable(text).c_str(), product, expected);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const pellix::THexTool tool;
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const std::uint16_t word = tool.ParseHexWord(text);
    const std::uint16_t expected = pellix::reference::ParseHexWord(text);
    if (word != expected)
        mismatch("ParseHexWord", text, word, expected);

    for (const char c : text) {
        const std::string_view one(&c, 1);
        if (tool.HexDigitValue(c) != pellix::reference::HexDigitValue(c))
            mismatch("HexDigitValue", one, tool.HexDigitValue(c),
                     pellix::reference::HexDigitValue(c));
        const auto digit = static_cast<std::uint8_t>(c);
        if (tool.HexDigitChar(digit) != pellix::reference::HexDigitChar(digit))
            mismatch("HexDigitChar", one, tool.HexDigitChar(digit),
                     pellix::reference::HexDigitChar(digit));
    }

    const std::string formatted = tool.FormatHexWord(word);
    if (formatted != pellix::reference::FormatHexWord(word))
        mismatch("FormatHexWord", formatted, word, word);
    if (tool.ParseHexWord(formatted) != word)
        mismatch("ParseHexWord of FormatHexWord", formatted, tool.ParseHexWord(formatted), word);
    return 0;
}
