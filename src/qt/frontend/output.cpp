// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/frontend/output.h"

#include <QString>
#include <cerrno>
#include <cstring>

#include "core/codec/escapedbytes.h"

namespace pellix {

bool SurvivesAsText(const std::string &bytes)
{
    // A lone byte 0xE9 becomes U+FFFD, which goes back as the three bytes EF BF BD, so the
    // comparison fails.
    return QString::fromStdString(bytes).toStdString() == bytes;
}

std::string ShownArgument(const std::string &arg)
{
    // Validity is judged for the whole argument: one malformed byte makes every byte above 0x7F in
    // it appear as \xHH, even those of well-formed characters.
    const bool utf8 = SurvivesAsText(arg);
    return EscapedBytes(
        arg, [utf8](unsigned char c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8); });
}

std::string Quoted(const std::string &arg)
{
    return "\"" + ShownArgument(arg) + "\"";
}

std::string ShownBytes(const std::string &bytes)
{
    return EscapedBytes(bytes, [](unsigned char c) { return c < 0x20 || c >= 0x7f; });
}

namespace {

// `text` with each of its lines shown by `show`, the line ends kept.
template <typename Show> std::string eachLineShown(const std::string &text, Show show)
{
    // The text is split before `show` runs, because both ways of showing would escape the '\n'
    // itself. A text ending in '\n' gets a last pass over an empty line, which adds no second line
    // end.
    std::string shown;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        shown += show(text.substr(begin, end - begin));
        if (end < text.size())
            shown += '\n';
        begin = end + 1;
    }
    return shown;
}

std::string g_outputError; // the first failed write to standard output or error

} // namespace

std::string ShownLines(const std::string &text)
{
    return eachLineShown(text, ShownArgument);
}

std::string ShownByteLines(const std::string &text)
{
    return eachLineShown(text, ShownBytes);
}

bool WriteOut(std::FILE *stream, std::string_view text)
{
    // The flush brings a write error out here, while errno still tells the reason, instead of at
    // exit.
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    if (!ok && g_outputError.empty())
        g_outputError = std::string(stream == stderr ? "standard error" : "standard output") +
                        ": " + std::strerror(errno);
    return ok;
}

int FinishOutput(int status, const std::string &note)
{
    // Catches output still in the buffer. Only the first error is kept, since later ones often
    // just follow from it.
    if (std::fflush(stdout) != 0 && g_outputError.empty())
        g_outputError = std::string("standard output: ") + std::strerror(errno);
    if (g_outputError.empty())
        return status;
    const std::string message = "pellix-config: cannot write the output (" + g_outputError + ")" +
                                (note.empty() ? "" : "; " + note) + "\n";
    // Written directly, not through WriteOut: the status is already 1, and a failure here has
    // nowhere left to be reported.
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    return 1;
}

} // namespace pellix
