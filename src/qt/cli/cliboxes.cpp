// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/cliboxes.h"

#include <utility>

namespace pellix {

// Every box ends up in fail(), which gathers the texts in m_reason; only a question answered "Yes"
// leaves it untouched.
CliBoxes::CliBoxes(bool confirmYes, std::string whenNo)
    : m_confirmYes(confirmYes), m_whenNo(std::move(whenNo))
{
}

void CliBoxes::fail(const std::string &text)
{
    // Only between texts, so the reason never starts with an empty line.
    if (!m_reason.empty())
        m_reason += "\n";
    m_reason += text;
}

void CliBoxes::showError(const std::string &message, const std::string &details)
{
    fail(details.empty() ? message : message + "\n" + details);
}

void CliBoxes::showMessage(const std::string &message)
{
    fail(message);
}

void CliBoxes::showDefaultError(const std::string &message)
{
    fail(message);
}

bool CliBoxes::confirm(const std::string &message)
{
    if (m_confirmYes)
        return true;
    // The full stop is added here, so m_whenNo brings none: "use X" gives `Answered "No": use X.`
    fail(message + "\nAnswered \"No\"" + (m_whenNo.empty() ? "" : ": " + m_whenNo) + ".");
    return false;
}

} // namespace pellix
