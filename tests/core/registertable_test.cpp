// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/codec/bitword.h"
#include "core/panel/panelmodel.h"
#include "core/registers/registertable.h"

using namespace pellix;

namespace {

// The rows name the window's controls by number; a row that names a control
// twice, or one the window does not have, would make a read show a value in
// the wrong place and a save send another box's choice.
TEST(RegisterTable, EveryValueControlOfTheWindowIsOneFieldsAndFoundByItsNumber)
{
    const PanelModel panel;
    std::map<int, int> editBoxes, choiceBoxes;
    for (const FieldSpec &field : kFieldRows) {
        if (field.kind == FieldKind::Number) {
            ++editBoxes[field.control];
            EXPECT_EQ(EditBoxField(field.control), &field) << field.name;
        } else {
            ++choiceBoxes[field.control];
            EXPECT_EQ(ChoiceBoxField(field.control), &field) << field.name;
            EXPECT_EQ(field.kind == FieldKind::NumberChoice,
                      panel.comboBox(field.control).entries.size() > 2)
                << field.name;
        }
        EXPECT_EQ(FieldRowNamed(field.name), &field) << field.name;
        if (!field.enabler.empty())
            EXPECT_NE(FieldRowNamed(field.enabler), nullptr) << field.name;
    }
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(editBoxes[n], 1) << "MaskEdit" << n;
    for (int n = 1; n <= 14; ++n)
        EXPECT_EQ(choiceBoxes[n], 1) << "ComboBox" << n;
    EXPECT_EQ(editBoxes.size() + choiceBoxes.size(), kFieldRows.size());
    EXPECT_EQ(EditBoxField(5), nullptr);
    EXPECT_EQ(ChoiceBoxField(15), nullptr);
    EXPECT_EQ(FieldRowNamed("no_such_field"), nullptr);
}

// A read shows each bit in one box, and a save takes it back from there.
TEST(RegisterTable, BitChoicesAreTwoEntryBoxesAndNoBitOrBoxIsShownTwice)
{
    const PanelModel panel;
    std::set<int> boxes;
    for (const RegisterRow &row : kRegisterRows) {
        std::set<int> bits;
        for (const BitChoice &c : row.bitChoices) {
            EXPECT_EQ(panel.comboBox(c.box).entries.size(), 2u) << row.name << " box " << c.box;
            EXPECT_TRUE(c.bit >= 0 && c.bit < 16) << row.name;
            EXPECT_TRUE(bits.insert(c.bit).second) << row.name << " bit " << c.bit;
            EXPECT_TRUE(boxes.insert(c.box).second) << row.name << " box " << c.box;
            EXPECT_EQ(ChoiceBoxField(c.box)->kind, FieldKind::Choice) << row.name;
        }
        if (row.muteBox != 0) {
            EXPECT_EQ(panel.comboBox(row.muteBox).entries.size(), 2u) << row.name;
            EXPECT_EQ(row.muteWord.size(), 4u) << row.name;
            EXPECT_TRUE(boxes.insert(row.muteBox).second) << row.name;
        }
        if (row.field && row.field->kind != FieldKind::Number)
            EXPECT_TRUE(boxes.insert(row.field->control).second) << row.name;
        EXPECT_EQ(RegisterRowNamed(row.name), &row);
    }
}

// A bound is the largest value the register's word carries unchanged: one
// more would be stored wrapped into another value.
TEST(RegisterTable, BoundsAreWhatTheRegisterWordsCarry)
{
    const FieldSpec &upper = *FieldRowNamed("upper_limit");
    const FieldSpec &lower = *FieldRowNamed("lower_limit");
    const FieldSpec &turnOn = *FieldRowNamed(kTurnOnDelayField);
    for (const FieldSpec *limit : {&upper, &lower}) {
        // Tenths of a volt in a 16-bit word.
        EXPECT_LE(limit->maxValue * 10, 0xFFFF) << limit->name;
        EXPECT_GT((limit->maxValue + 1) * 10, 0xFFFF) << limit->name;
    }
    // The low 12 bits of R42, the upper four kept as read.
    BitWord word;
    word.word = "F000";
    word.SplitBits();
    BitWord atMax = word;
    atMax.word = BuildTurnOnWord(atMax, std::to_string(turnOn.maxValue));
    EXPECT_EQ(atMax.SplitBits(), turnOn.maxValue);
    EXPECT_EQ(atMax.word, "FFFF");
    BitWord past = word;
    past.word = BuildTurnOnWord(past, std::to_string(turnOn.maxValue + 1));
    EXPECT_NE(past.SplitBits(), turnOn.maxValue + 1);

    // A bound belongs to a register: a field with one is carried whole by one.
    for (const FieldSpec &field : kFieldRows) {
        bool carried = false;
        for (const RegisterRow &row : kRegisterRows)
            carried = carried || row.field == &field;
        if (field.maxValue > 0)
            EXPECT_TRUE(carried) << field.name;
    }
}

} // namespace
