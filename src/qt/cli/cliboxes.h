// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "core/link/interfaces.h"

namespace pellix {

// The link's boxes on a command line, where nobody is there to close one:
// every box is a failure, its message the reason. A question is answered
// "No" (and so fails) unless the caller has said the answer is "Yes".
// Nothing is shown: the caller prints the reason when the run ends.
class CliBoxes : public MessageBoxes
{
public:
    // `confirmYes`: what every question is answered. `whenNo` is added to
    // the reason of a question answered "No" (which option would say "Yes").
    CliBoxes(bool confirmYes, std::string whenNo);

    void showError(const std::string &message, const std::string &details = {}) override;
    void showMessage(const std::string &message) override;
    void showDefaultError(const std::string &message) override;
    bool confirm(const std::string &message) override;

    // What a question answered "No" is told from now on.
    void setWhenNo(std::string whenNo) { m_whenNo = std::move(whenNo); }

    bool failed() const { return !m_reason.empty(); }
    // Every box's message (and details) in the order shown, one after another.
    const std::string &reason() const { return m_reason; }

private:
    void fail(const std::string &text);

    bool m_confirmYes;
    std::string m_whenNo;
    std::string m_reason;
};

} // namespace pellix
