// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/bitword.h"
#include "core/registers/registertable.h"

namespace pellix {

inline constexpr std::string_view kNotRead = "Not read";
inline constexpr std::string_view kMainTitle =
    "Pellix Sine / Corvane / Tessor Characteristics v1.07";

struct EditBox
{
    std::string text{kNotRead};
    bool enabled = true;
};

// Up/down arrows with a position of their own; not bound to any edit box.
struct Spinner
{
    int position = 1;
    int minimum = 0;
    int maximum = 0;
    bool enabled = true;

    // Program-made: clamps to the range, raises no click.
    void setPosition(int value);
};

// An editable drop-down: a fixed list, a selected index (-1 for none) and an
// edit field whose text need not be one of the entries.
struct ChoiceBox
{
    std::vector<std::string> entries;
    int index = -1;
    std::string text{kNotRead};
    bool enabled = true;

    // Replaces the text and removes any selection, even when the text equals an entry.
    void setText(std::string_view value);
    // Same index: no change. In range: select and show the entry. Outside: no
    // selection and an empty edit field.
    void select(int value);
    // First entry equal to `value`, letters compared without case; -1 if none.
    int find(std::string_view value) const;
    // First entry that begins with `value`, letters compared without case;
    // -1 if none does or `value` is empty.
    int findPrefix(std::string_view value) const;
};

// Whether a choice box's drop-down list was open when the user typed.
enum class ChoiceList
{
    Closed,
    Open
};

struct Button
{
    std::string caption;
    bool enabled = true;
};

struct RadioGroup
{
    std::string caption;
    std::vector<std::string> entries;
    int index = -1;
    bool enabled = true;
};

// The controls of the main configuration window as data. Everything that
// reads or changes the window (the link, the dialogs, the factory defaults)
// goes through this model; the Qt window only mirrors it. Program-made
// changes never run a rule; the user* calls are the user's acts and do.
class PanelModel
{
public:
    PanelModel();

    // Controls by their number, as the window names them (MaskEdit1..4,
    // UpDown3..4, ComboBox1..14, LMDButton1..7). Out-of-range numbers throw.
    EditBox &maskEdit(int n) { return numbered(m_maskEdits, n, 1, "MaskEdit"); }
    const EditBox &maskEdit(int n) const { return numbered(m_maskEdits, n, 1, "MaskEdit"); }
    Spinner &upDown(int n) { return numbered(m_upDowns, n, 3, "UpDown"); }
    const Spinner &upDown(int n) const { return numbered(m_upDowns, n, 3, "UpDown"); }
    ChoiceBox &comboBox(int n) { return numbered(m_comboBoxes, n, 1, "ComboBox"); }
    const ChoiceBox &comboBox(int n) const { return numbered(m_comboBoxes, n, 1, "ComboBox"); }
    Button &lmdButton(int n) { return numbered(m_buttons, n, 1, "LMDButton"); }
    const Button &lmdButton(int n) const { return numbered(m_buttons, n, 1, "LMDButton"); }

    RadioGroup RadioGroup1;
    std::string StatusText;
    std::string Title{kMainTitle};

    static constexpr std::string_view kStatusPanel0 = "Status";

    // LMDButton1..7, then RadioGroup1, in that order.
    void SetCommandsEnabled(bool enabled);

    // Rules, run by the user's acts below.
    void ComboBox5Change(); // mute rule
    void ComboBox9Change(); // outlet rule
    void UpDown3Click();    // spinner rule for MaskEdit3
    void UpDown4Click();    // spinner rule for MaskEdit4

    // The user's acts, as a view reports them.
    // A pick selects the entry and shows its text, also when that entry was
    // already selected under a typed text.
    void userPickEntry(int comboBox, int index);
    // The edit field now holds `text`, however it got there. With the list
    // closed no entry is selected, even for an entry's exact text; with it
    // open the first entry that begins with the text is.
    void userTypeText(int comboBox, std::string_view text, ChoiceList list = ChoiceList::Closed);
    void userEditText(int maskEdit, std::string_view text);
    // Moves the spinner one step towards its bound; at the bound nothing
    // happens and no click is raised. Returns whether it moved.
    bool userClickSpinner(int upDown, bool up);
    void userSelectPort(int index);

    // Save Config's reading of a typed choice: a choice box whose text names
    // one of its entries (letters without case, "yes") has that entry chosen,
    // as a pick would, with the box's rule run. Returns whether it changed
    // the box. Also for a disabled box: its text was typed while it was
    // enabled, and a save writes it all the same.
    bool chooseTypedEntry(int comboBox);

    // Edits the UPS does not hold yet. Every user act above that changes a
    // value (not the port choice) marks one, as do other acts that put
    // values in the panel for the user (a limit dialog's OK, the factory
    // defaults); program-made changes do not.
    bool unsavedEdits() const { return m_editedBefore || m_editedDuring; }
    void markEdited();
    // A read or a save has completed: the panel and the UPS agree again, but
    // for edits made while it ran (the command group disabled), which it may
    // have read over or sent before they were made.
    void markInStepWithUps();

private:
    std::array<EditBox, 4> m_maskEdits;
    std::array<Spinner, 2> m_upDowns;
    std::array<ChoiceBox, 14> m_comboBoxes;
    std::array<Button, 7> m_buttons;
    bool m_editedBefore = false; // with the command group enabled
    bool m_editedDuring = false; // while a read or a save ran

    void setOutletControlsEnabled(bool enabled);
    void raiseChange(int comboBox);

    // The control the window numbers `n` among `controls`, which it numbers
    // from `first`; throws for a number it does not have.
    template <typename Array>
    static auto numbered(Array &controls, int n, int first, const char *kind)
        -> decltype(controls[0])
    {
        const int i = n - first;
        if (i < 0 || i >= static_cast<int>(controls.size()))
            throw std::out_of_range(std::string("no such control: ") + kind + std::to_string(n));
        return controls[static_cast<std::size_t>(i)];
    }
};

// The choice convention of the two-entry boxes: a set bit selects the first
// entry ("Enable"/"Yes"), a clear bit the second. Saving: index 0 is a set
// bit, anything else (no selection included) a clear one.
inline int choiceForBit(bool bit)
{
    return bit ? 0 : 1;
}
inline bool bitForChoice(const ChoiceBox &box)
{
    return box.index == 0;
}

// Selects in each box of `choices` the entry its bit of `word` stands for.
void ShowChosenBits(PanelModel &panel, const BitWord &word, std::span<const BitChoice> choices);
// Sets each bit of `word` that a box of `choices` shows to what the box has
// chosen; the other bits keep what they hold.
void TakeChosenBits(const PanelModel &panel, BitWord &word, std::span<const BitChoice> choices);

} // namespace pellix
