// SPDX-License-Identifier: GPL-3.0-or-later
#include "panelmodel.h"

#include <algorithm>
#include <cctype>

#include "core/codec/numbertext.h"

namespace pellix {

namespace {

// Changes the window's controls, held as plain data, and applies the rules that tie them together.
// An act on a choice box is ignored if the box is disabled; otherwise it changes the value, marks
// an edit if index or text differ, and then runs the box's rule. Edits go into one of two flags,
// chosen by whether the command group is enabled, so SetCommandsEnabled(false) has to come before
// a read or save and markInStepWithUps() after it completes.
const std::vector<std::string> kEnableDisable{"Enable", "Disable"};
const std::vector<std::string> kYesNo{"Yes", "No"};

bool sameLetter(char x, char y)
{
    // std::tolower is undefined for a negative char, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    // With both ends given, std::equal also compares the lengths, so "Ye" does not equal "Yes".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameLetter);
}

bool beginsNoCase(std::string_view text, std::string_view prefix)
{
    // The size test has to come first: this std::equal has no end for `text` and would read past a
    // shorter one.
    return prefix.size() <= text.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), sameLetter);
}

} // namespace

void Spinner::setPosition(int value)
{
    position = std::clamp(value, minimum, maximum);
}

void ChoiceBox::setText(std::string_view value)
{
    text = value;
    index = -1;
}

void ChoiceBox::select(int value)
{
    // An index already selected keeps the text as it is, so a "y" typed over entry 0 survives
    // select(0).
    if (value == index)
        return;
    if (value >= 0 && value < static_cast<int>(entries.size())) {
        index = value;
        text = entries[static_cast<std::size_t>(value)];
    } else {
        index = -1;
        text.clear();
    }
}

int ChoiceBox::find(std::string_view value) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (equalNoCase(entries[i], value))
            return static_cast<int>(i);
    return -1;
}

int ChoiceBox::findPrefix(std::string_view value) const
{
    if (value.empty())
        return -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (beginsNoCase(entries[i], value))
            return static_cast<int>(i);
    return -1;
}

PanelModel::PanelModel()
{
    // Position, minimum, maximum, enabled. AllowedRange() reads the same bounds to judge typed
    // numbers, so changing them here changes that check too.
    upDown(3) = Spinner{1, 1, 600, true};
    upDown(4) = Spinner{1, 0, 4000, false};

    auto &tolerance = comboBox(1);
    for (int i = 1; i <= 10; ++i)
        tolerance.entries.push_back(std::to_string(i));
    for (int n : {2, 3, 4, 9, 10, 11, 12, 13, 14})
        comboBox(n).entries = kEnableDisable;
    for (int n : {5, 6, 7, 8})
        comboBox(n).entries = kYesNo;

    // Box 9 and the outlet controls start disabled together; the user's acts on them do nothing
    // until they are enabled.
    comboBox(9).enabled = false;
    setOutletControlsEnabled(false);

    const char *captions[] = {
        "Connect", "DisConnect", "Read Config", "Save Config", "Load default from factory",
        "Set...",  "Set..."};
    for (int n = 1; n <= 7; ++n)
        lmdButton(n).caption = captions[n - 1];

    RadioGroup1.caption = " UPS Communication Port ";
    RadioGroup1.entries = {"COM 1", "COM 2", "COM 3", "COM 4"};
}

void PanelModel::SetCommandsEnabled(bool enabled)
{
    // markEdited() reads button 4's state, so this loop also decides which flag later edits go to.
    for (auto &button : m_buttons)
        button.enabled = enabled;
    RadioGroup1.enabled = enabled;
}

void PanelModel::ComboBox5Change()
{
    // Only index 0 ("Yes") mutes; a box with no selection (-1) leaves the alarm boxes enabled.
    const bool muted = comboBox(5).index == 0;
    for (int n : {6, 7, 8})
        comboBox(n).enabled = !muted;
}

void PanelModel::ComboBox9Change()
{
    // Here no selection counts as "Disable": only index 0 enables the outlet controls.
    setOutletControlsEnabled(comboBox(9).index == 0);
}

void PanelModel::setOutletControlsEnabled(bool enabled)
{
    maskEdit(4).enabled = enabled;
    upDown(4).enabled = enabled;
    for (int n = 10; n <= 14; ++n)
        comboBox(n).enabled = enabled;
}

void PanelModel::UpDown3Click()
{
    // The position replaces whatever was typed: with "50" in the box and the position at 1, a
    // click up writes "2".
    maskEdit(3).text = WriteNumberText(upDown(3).position);
}

void PanelModel::UpDown4Click()
{
    maskEdit(4).text = WriteNumberText(upDown(4).position);
}

// The change events the window handles: only ComboBox5 and ComboBox9 have rules.
void PanelModel::raiseChange(int comboBox)
{
    if (comboBox == 5)
        ComboBox5Change();
    else if (comboBox == 9)
        ComboBox9Change();
}

void PanelModel::markEdited()
{
    // The command group is disabled exactly while a read or a save runs, or
    // while a read stands halted after the model test.
    if (lmdButton(4).enabled)
        m_editedBefore = true;
    else
        m_editedDuring = true;
}

void PanelModel::markInStepWithUps()
{
    // Edits made before the run are settled and dropped; those made during it become the ordinary
    // unsaved ones, so the panel still counts as edited.
    m_editedBefore = m_editedDuring;
    m_editedDuring = false;
}

void PanelModel::userPickEntry(int n, int index)
{
    auto &box = comboBox(n);
    if (!box.enabled)
        return;
    const int indexBefore = box.index;
    const std::string textBefore = box.text;
    // Set directly and not through select(), which returns early on an unchanged index and would
    // leave a typed text standing.
    if (index >= 0 && index < static_cast<int>(box.entries.size())) {
        box.index = index;
        box.text = box.entries[static_cast<std::size_t>(index)];
    } else {
        box.select(index);
    }
    if (box.index != indexBefore || box.text != textBefore)
        markEdited();
    // The rule runs even when the pick changed nothing.
    raiseChange(n);
}

void PanelModel::userTypeText(int n, std::string_view text, ChoiceList list)
{
    auto &box = comboBox(n);
    if (!box.enabled)
        return;
    const int indexBefore = box.index;
    const std::string textBefore = box.text;
    box.text = text;
    // Index and text can part here: "e" typed with the list open selects "Enable" but the text
    // stays "e". Code that needs a settled choice has to compare both.
    box.index = list == ChoiceList::Open ? box.findPrefix(text) : -1;
    if (box.index != indexBefore || box.text != textBefore)
        markEdited();
    raiseChange(n);
}

void PanelModel::userEditText(int n, std::string_view text)
{
    auto &box = maskEdit(n);
    if (!box.enabled || box.text == text)
        return;
    box.text = text;
    markEdited();
}

bool PanelModel::userClickSpinner(int n, bool up)
{
    auto &spinner = upDown(n);
    if (!spinner.enabled)
        return false;
    // The step is tested before it is stored: at 600 with a maximum of 600, 601 is rejected, the
    // position stays and no edit is marked.
    const int next = spinner.position + (up ? 1 : -1);
    if (next < spinner.minimum || next > spinner.maximum)
        return false;
    spinner.position = next;
    markEdited();
    if (n == 3)
        UpDown3Click();
    else
        UpDown4Click();
    return true;
}

bool PanelModel::chooseTypedEntry(int n)
{
    auto &box = comboBox(n);
    const int entry = box.find(box.text);
    // Nothing to do if the text names no entry, or if that entry is already selected and spelled
    // exactly. Otherwise "yes" becomes index 0 with the text "Yes"; no edit is marked for this.
    if (entry < 0 ||
        (entry == box.index && box.text == box.entries[static_cast<std::size_t>(entry)]))
        return false;
    box.index = entry;
    box.text = box.entries[static_cast<std::size_t>(entry)];
    raiseChange(n);
    return true;
}

void ShowChosenBits(PanelModel &panel, const BitWord &word, std::span<const BitChoice> choices)
{
    for (const BitChoice &c : choices)
        panel.comboBox(c.box).select(choiceForBit(word.bit(c.bit)));
}

void TakeChosenBits(const PanelModel &panel, BitWord &word, std::span<const BitChoice> choices)
{
    // A box without a selection clears its bit, just as the second entry does.
    for (const BitChoice &c : choices)
        word.setBit(c.bit, bitForChoice(panel.comboBox(c.box)));
}

void PanelModel::userSelectPort(int index)
{
    // -1 is accepted and clears the selection.
    if (RadioGroup1.enabled && index >= -1 && index < static_cast<int>(RadioGroup1.entries.size()))
        RadioGroup1.index = index;
}

} // namespace pellix
