// SPDX-License-Identifier: GPL-3.0-or-later
// The named fields of the command line: what each shows after a read, the
// checks of requested values, and changes made through the panel's user
// acts with the mute and outlet rules in force.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checkedrig.h"
#include "core/profile/fields.h"

using namespace pellix;
using pellix::testing::Rig;

namespace {

// EXPECT is used because ASSERT needs a function returning void. An unknown name therefore fails
// the test but still yields a request, with a null field.
FieldRequest Want(std::string_view name, FieldValue value)
{
    const FieldSpec *field = FindField(name);
    EXPECT_NE(field, nullptr) << name;
    return {field, std::move(value)};
}

// A unit read to the end, with some registers other than the canned ones.
void ReadUnit(Rig &rig, const std::map<std::string, std::string> &registers = {})
{
    // The registers are replaced before connecting, so the read that follows already sees them.
    // Names not given keep their canned words.
    for (const auto &[name, word] : registers)
        rig.port.ups.registers().registers[name] = word;
    rig.connect();
    rig.runSequence();
    ASSERT_EQ(rig.panel.StatusText, " Reading data from UPS completed");
}

// Ends each line with a newline and gives "" for no lines, so "no problems" can be compared with
// the empty string.
std::string Joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &line : lines)
        out += line + "\n";
    return out;
}

} // namespace

// Every name reads its own control: the canned 230 V unit's registers, bit
// by bit (R31 2409, R28 1A00, R34 8D41, R42 F05A).
TEST(Fields, EachNameShowsItsControlAfterARead)
{
    Rig rig;
    ReadUnit(rig);
    // Worked from the words: 8D41 has bits 8, 10 and 11 set and 9, 12 and 13 clear, which gives
    // the Enable and Disable pattern of the outlet choices. 1A00 has bits 9, 11 and 12 set, so all
    // three alarms are "Yes". F05A holds 05A in its low twelve bits, which is 90 s.
    const std::map<std::string, FieldValue> expected{
        {"upper_limit", 288},
        {"lower_limit", 173},
        {"shutdown_delay", 120},
        {"frequency_tolerance", 3},
        {"auto_test", "Enable"},                                // R31 bit 13
        {"main_fail_alarm_delay", "Enable"},                    // R31 bit 3
        {"backup_sound_auto_silence", "Enable"},                // R31 bit 0
        {"mute_alarm", "No"},                                   // not the mute word
        {"backup_alarm", "Yes"},                                // R28 bit 9
        {"overload_alarm", "Yes"},                              // R28 bit 12
        {"low_battery_alarm", "Yes"},                           // R28 bit 11
        {"intelligent_turn_on", "Enable"},                      // R34 bit 8
        {"commercial_shutdown_on_overload", "Disable"},         // bit 9
        {"battery_shutdown_on_high_temperature", "Enable"},     // bit 10
        {"battery_shutdown_on_low_battery", "Enable"},          // bit 11
        {"battery_shutdown_on_overload", "Disable"},            // bit 12
        {"commercial_auto_resupply_after_overload", "Disable"}, // bit 13
        {"turn_on_delay", 90},
    };
    // Equal sizes together with the lookup of each field's name below make the match work both
    // ways: a field added without an expected value fails here instead of going unnoticed.
    ASSERT_EQ(Fields().size(), expected.size());
    for (const FieldSpec &field : Fields()) {
        SCOPED_TRACE(std::string(field.name));
        // Stops before at(), which would throw for a name the map lacks.
        ASSERT_TRUE(expected.count(std::string(field.name)));
        EXPECT_EQ(ShownValue(rig.panel, field), expected.at(std::string(field.name)));
    }
}

// What the window shows that is no value of the field's kind is none: the
// outlet section of a unit without it, a tolerance with no entry, a delay
// that is no number; a reply shown as received still counts as its number.
TEST(Fields, ShowsNoneWhereTheControlHoldsNoValue)
{
    Rig rig;
    // 0D41 is the canned 8D41 with bit 15 clear, and the outlet section is then not available. F%
    // holds twice the tolerance, so 25 shows as 12, which is outside the choices 1 to 10. TD keeps
    // its leading zero in the text while its value is 60.
    ReadUnit(rig, {{"R34", "0D41"}, {"F%", "25"}, {"TD", "060"}});
    EXPECT_EQ(ShownValue(rig.panel, *FindField("intelligent_turn_on")), FieldValue{});
    EXPECT_EQ(ShownValue(rig.panel, *FindField("turn_on_delay")), FieldValue{});
    EXPECT_EQ(ShownValue(rig.panel, *FindField("frequency_tolerance")), FieldValue{});
    EXPECT_EQ(ShownText(rig.panel, *FindField("frequency_tolerance")), "12");
    EXPECT_EQ(ShownValue(rig.panel, *FindField("shutdown_delay")), FieldValue{60});
    EXPECT_EQ(ShownText(rig.panel, *FindField("shutdown_delay")), "060");
    const std::string shown = RenderFields(rig.panel);
    EXPECT_NE(shown.find("intelligent_turn_on: Not read (disabled)\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("shutdown_delay: 060\n"), std::string::npos) << shown;
}

// The alternative held by value states the kind expected: 264 is a number, "enable" is text, and
// {} is the empty state that marks a refusal. A row must name an existing field, since the test
// uses the result of FindField directly.
struct TextCase
{
    const char *name;
    const char *field;
    const char *text;
    FieldValue value; // none: refused
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class FieldText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(FieldText, IsReadAsTheFieldsKind)
{
    const TextCase &c = GetParam();
    std::string error;
    const auto value = ParseFieldText(*FindField(c.field), c.text, &error);
    // A refusal has to name the field in its message, so that a user who gave several values can
    // tell which one was meant.
    if (std::holds_alternative<std::monostate>(c.value)) {
        EXPECT_FALSE(value.has_value());
        EXPECT_NE(error.find(c.field), std::string::npos) << error;
    } else {
        ASSERT_TRUE(value.has_value()) << error;
        EXPECT_EQ(*value, c.value);
    }
}

// Parsing settles only the form of the text. A number is plain decimal with an optional minus, so
// "$108" and surrounding blanks are refused, while "060" becomes 60. Whether the value is allowed
// is left to CheckRequest: -5 passes here although the delay starts at 1, and "enable" keeps its
// spelling until the check replaces it with the entry's own text.
INSTANTIATE_TEST_SUITE_P(Fields, FieldText,
                         ::testing::Values(TextCase{"Decimal", "upper_limit", "264", 264},
                                           TextCase{"Negative", "shutdown_delay", "-5", -5},
                                           TextCase{"LeadingZero", "shutdown_delay", "060", 60},
                                           TextCase{"Tolerance", "frequency_tolerance", "3", 3},
                                           TextCase{"Hex", "upper_limit", "$108", {}},
                                           TextCase{"LeadingBlank", "upper_limit", " 264", {}},
                                           TextCase{"TrailingBlank", "upper_limit", "264 ", {}},
                                           TextCase{"Empty", "turn_on_delay", "", {}},
                                           TextCase{"Word", "frequency_tolerance", "three", {}},
                                           TextCase{"ChoiceAsGiven", "auto_test", "enable",
                                                    "enable"}),
                         [](const auto &info) { return std::string(info.param.name); });

// One request and the outcome of checking it. The problem is a fragment to be found in the joined
// messages, so a row can quote just the part it is about.
struct CheckCase
{
    const char *name;
    std::vector<std::pair<const char *, FieldValue>> request;
    bool allowOutOfRange;
    const char *problem; // empty: accepted
};

void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestCheck : public ::testing::TestWithParam<CheckCase>
{
};

// All for a 230 V unit: upper 265..299 V, lower 161..196 V.
TEST_P(RequestCheck, RefusesWithTheFieldsName)
{
    const CheckCase &c = GetParam();
    // Not const, because CheckRequest may rewrite values in place, as it does with the spelling of
    // a choice.
    std::vector<FieldRequest> request;
    for (const auto &[name, value] : c.request)
        request.push_back(Want(name, value));
    const std::string problems = Joined(CheckRequest(request, 230, c.allowOutOfRange));
    // Accepted rows need an exact comparison: find("") succeeds in any string, so a fragment
    // search would let them pass even with problems reported.
    if (std::string(c.problem).empty())
        EXPECT_EQ(problems, "");
    else
        EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
}

// Three kinds of refusal are kept apart. A range is a matter for allowOutOfRange: 300 V is refused
// without it and accepted with it. What a register can hold is not: limits are stored in tenths of
// a volt, so 6553 becomes 65530 and fits sixteen bits, while 6554 would become 65540, above 65535.
// The turn-on delay has twelve bits, so 4095 is its top. Wrong kinds, unknown choices and a
// tolerance without an entry are refused as well, and a value of none is passed over.
INSTANTIATE_TEST_SUITE_P(
    Fields, RequestCheck,
    ::testing::Values(
        CheckCase{"LimitsAtTheirBounds", {{"upper_limit", 299}, {"lower_limit", 161}}, false, ""},
        CheckCase{"UpperAbove",
                  {{"upper_limit", 300}},
                  false,
                  "upper_limit: 300 is out of range (265 to 299 V for a 230 V unit"},
        CheckCase{"LowerBelow", {{"lower_limit", 160}}, false, "lower_limit: 160 is out of range"},
        CheckCase{"UpperAboveAllowed", {{"upper_limit", 300}}, true, ""},
        CheckCase{"ShutdownDelayBelowSpinner",
                  {{"shutdown_delay", 0}},
                  false,
                  "shutdown_delay: 0 is out of range (1 to 600 s"},
        CheckCase{"ShutdownDelayTop", {{"shutdown_delay", 600}}, false, ""},
        CheckCase{"TurnOnDelayAbove", {{"turn_on_delay", 4001}}, false, "turn_on_delay: 4001"},
        CheckCase{"TurnOnDelayZero", {{"turn_on_delay", 0}}, false, ""},
        // What the registers cannot hold is refused even with the range
        // question answered "Yes": it would be stored as another value.
        CheckCase{"UpperBeyondItsRegisterEvenAllowed",
                  {{"upper_limit", 6554}},
                  true,
                  "upper_limit: 6554 cannot be stored in the UPS (it holds 0 to 6553 V)"},
        CheckCase{"UpperTopOfItsRegisterAllowed", {{"upper_limit", 6553}}, true, ""},
        CheckCase{"NegativeLowerEvenAllowed",
                  {{"lower_limit", -1}},
                  true,
                  "lower_limit: -1 cannot be stored"},
        CheckCase{"TurnOnDelayBeyondTwelveBitsEvenAllowed",
                  {{"turn_on_delay", 4096}},
                  true,
                  "turn_on_delay: 4096 cannot be stored in the UPS (it holds 0 to 4095 s)"},
        CheckCase{"TurnOnDelayTopOfTwelveBitsAllowed", {{"turn_on_delay", 4095}}, true, ""},
        CheckCase{"TooLargeEvenAllowed",
                  {{"upper_limit", std::int64_t{1} << 40}},
                  true,
                  "upper_limit: 1099511627776 is too large"},
        CheckCase{"ToleranceNoEntry",
                  {{"frequency_tolerance", 11}},
                  true,
                  "frequency_tolerance: 11 is not one of the choices 1 to 10"},
        CheckCase{"ToleranceAsText",
                  {{"frequency_tolerance", "3"}},
                  false,
                  "frequency_tolerance: expected a whole number"},
        CheckCase{"NumberAsText", {{"upper_limit", "288"}}, false, "upper_limit: expected"},
        CheckCase{"ChoiceAnyCase", {{"auto_test", "dIsAbLe"}}, false, ""},
        CheckCase{"ChoiceUnknown",
                  {{"auto_test", "On"}},
                  false,
                  "auto_test: \"On\" is not one of \"Enable\", \"Disable\""},
        CheckCase{"ChoiceAsNumber", {{"mute_alarm", 1}}, false, "mute_alarm: expected one of"},
        CheckCase{"NoneIsLeftAlone", {{"upper_limit", {}}, {"auto_test", {}}}, false, ""},
        CheckCase{"MutedWithAlarmOn",
                  {{"mute_alarm", "yes"}, {"overload_alarm", "YES"}},
                  false,
                  "overload_alarm: must be \"No\" or null with mute_alarm \"Yes\""},
        CheckCase{"MutedWithAlarmsOff",
                  {{"mute_alarm", "Yes"}, {"backup_alarm", "No"}, {"low_battery_alarm", {}}},
                  false,
                  ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A value out of range for the voltage checked is told the voltage the
// unit names first, only where that voltage's tables hold it; with the
// voltage not known yet (0) the limits wait, the rest is checked.
TEST(Fields, CheckNamesTheUnitsVoltageWhereItHoldsTheValue)
{
    // Both name 230 V, but the advice differs with where the voltage came from: the first leads to
    // the --voltage option, the second to the "voltage" key of the profile.
    const NamedVoltage unit{230, NamedVoltage::Source::Unit, NamedVoltage::Given::Option};
    const NamedVoltage model{230, NamedVoltage::Source::ProfileModel,
                             NamedVoltage::Given::ProfileKey};
    struct Case
    {
        const char *name;
        std::int64_t upper;
        std::uint8_t checkedFor;
        std::optional<NamedVoltage> named;
        const char *problem; // empty: accepted
    } const cases[]{
        {"HeldByTheNamed", 288, 110, unit,
         "upper_limit: 288 is out of range (121 to 136 V for a 110 V unit; try --voltage 230, "
         "the unit names 230 V; --allow-out-of-range sends it all the same)"},
        {"HeldByTheModels", 288, 110, model,
         "(121 to 136 V for a 110 V unit; try \"voltage\": 230 in the profile, the profile's "
         "model names 230 V; --allow-out-of-range"},
        {"NotHeldByTheNamedEither", 300, 110, unit,
         "(121 to 136 V for a 110 V unit; --allow-out-of-range sends it all the same)"},
        {"NamedIsTheOneChecked", 300, 230, unit,
         "(265 to 299 V for a 230 V unit; --allow-out-of-range sends it all the same)"},
        {"VoltageNotKnownYet", 288, 0, std::nullopt, ""},
    };
    // 288 V lies outside 121 to 136 but inside the 265 to 299 of a 230 V unit, so naming 230 helps
    // and the advice appears. 300 V fits neither range, and in the fourth row the named voltage is
    // the one already checked, so both get the plain message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FieldRequest> request{Want("upper_limit", c.upper)};
        const std::string problems = Joined(CheckRequest(request, c.checkedFor, false, c.named));
        if (std::string(c.problem).empty())
            EXPECT_EQ(problems, "");
        else
            EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    }
    // Not known yet: what does not depend on the voltage is still refused.
    std::vector<FieldRequest> delay{Want("shutdown_delay", 0)};
    EXPECT_NE(Joined(CheckRequest(delay, 0, false)).find("shutdown_delay: 0 is out of range"),
              std::string::npos);
}

// The corrected spelling is written back into the request, so the same vector has to be the one
// passed on to Difference, as ApplyRules does. A copy made before the check would still hold the
// user's spelling.
TEST(Fields, CheckGivesChoicesTheEntrysOwnText)
{
    std::vector<FieldRequest> request{Want("auto_test", "dIsAbLe")};
    ASSERT_TRUE(CheckRequest(request, 230, false).empty());
    EXPECT_EQ(request[0].value, FieldValue{"Disable"});
}

TEST(Fields, DifferenceListsOnlyWhatDiffersInTheWindowsOrder)
{
    Rig rig;
    ReadUnit(rig);
    // The order is scrambled on purpose, and two requests must drop out: upper_limit already shows
    // 288, and lower_limit has no value. The other three come back with shutdown_delay first,
    // although it was asked for last.
    const std::vector<FieldRequest> request{Want("turn_on_delay", 100), Want("upper_limit", 288),
                                            Want("auto_test", "Disable"), Want("lower_limit", {}),
                                            Want("shutdown_delay", 60)};
    const auto diff = Difference(rig.panel, request);
    EXPECT_EQ(
        RenderDifference(diff),
        "shutdown_delay: 120 -> 60\nauto_test: Enable -> Disable\nturn_on_delay: 90 -> 100\n");
}

// A unit, the changes asked of it, and either a refusal or the commands a save must and must not
// contain. Rows with a refusal leave both command lists empty, because the test ends before it
// looks at them.
struct ApplyCase
{
    const char *name;
    std::map<std::string, std::string> unit; // registers other than the canned ones
    std::vector<std::pair<const char *, FieldValue>> request;
    const char *refusal;               // empty: made
    std::vector<std::string> commands; // each among what a save would send
    std::vector<std::string> notSent;  // none of these is
};

void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApplyRules : public ::testing::TestWithParam<ApplyCase>
{
};

// Changes are made in the order a user of the window keeps, and a control
// the window has disabled stays as it is. What a save would then send is
// what the link sends when Save Config is pressed.
TEST_P(ApplyRules, ChangeAsTheWindowWould)
{
    const ApplyCase &c = GetParam();
    Rig rig;
    ReadUnit(rig, c.unit);
    std::vector<FieldRequest> request;
    for (const auto &[name, value] : c.request)
        request.push_back(Want(name, value));
    // Does two jobs: it gives choices the entry's own text before they are compared and applied,
    // and it proves that a refusal further down comes from the window's rules, not from a bad
    // value. Rows must therefore hold values valid for 230 V.
    ASSERT_TRUE(CheckRequest(request, 230, false).empty());
    const auto diff = Difference(rig.panel, request);
    // A row asking for what the unit already shows would apply nothing and prove nothing.
    ASSERT_FALSE(diff.empty());

    // Works on the list of differences, not on the raw request, so a value that is already shown
    // cannot cause a refusal.
    const auto refusal = ApplyChanges(rig.panel, diff);
    if (std::string(c.refusal).empty()) {
        ASSERT_FALSE(refusal.has_value()) << *refusal;
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        // After a refusal nothing is saved, and what the panel then shows is not checked.
        return;
    }
    // Comparing the original request again catches a control that ignored its change without a
    // refusal.
    EXPECT_TRUE(Difference(rig.panel, request).empty()) << "every change was made";

    // Built from the registers as read and the panel as changed, because one word holds bits of
    // several controls and the rest must be carried over. For example, 8C41 with bits 8 and 12
    // switched on becomes 9D41. It is made before the save, so it is a forecast to hold against
    // what is sent.
    const auto preview = SetCommandsFor(rig.link.registers(), rig.panel);
    for (const auto &command : c.commands)
        EXPECT_NE(std::find(preview.begin(), preview.end(), command), preview.end()) << command;
    for (const auto &command : c.notSent)
        EXPECT_EQ(std::find(preview.begin(), preview.end(), command), preview.end()) << command;

    // The port's record already contains the commands of the read; this count marks where those of
    // the save begin.
    const auto sentBefore = rig.port.commands().size();
    rig.link.LMDButton4Click(230);
    rig.runSequence();
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    const auto all = rig.port.commands();
    // Takes as many commands as the preview has, starting where the save began. Contents and order
    // must both match, while anything recorded after them is not compared.
    const std::vector<std::string> sent(all.begin() + static_cast<long>(sentBefore),
                                        all.begin() +
                                            static_cast<long>(sentBefore + preview.size()));
    EXPECT_EQ(sent, preview) << "the preview is what the save sends";
}

// The words can be worked out by hand. An upper limit of 270 V is 2700 tenths, 0A8C; the unchanged
// lower limit of 173 V goes along as 06C2; a tolerance of 5 is sent as F%=10. Unmuting with
// backup_alarm on adds bit 9 to 00FF, giving 02FF. In OutletsBeforeTurnOnOff, 8D41 loses bit 8 and
// gains bit 9, giving 8E41. The last row reads 3f00 and expects 3F00: same value, capital digits.
// Rows that pair a switch with its dependents check that the order of applying keeps the
// dependents enabled.
INSTANTIATE_TEST_SUITE_P(
    Fields, ApplyRules,
    ::testing::Values(
        ApplyCase{"PlainValues",
                  {},
                  {{"upper_limit", 270}, {"shutdown_delay", 60}, {"frequency_tolerance", 5}},
                  "",
                  {"Xw", "R5=0A8C", "R4=06C2", "TD=60", "F%=10"},
                  {}},
        // The alarms are still enabled when muting comes last.
        ApplyCase{"MuteAfterTheAlarms",
                  {},
                  {{"mute_alarm", "Yes"}, {"backup_alarm", "No"}, {"overload_alarm", "No"}},
                  "",
                  {"R28=00FF"},
                  {}},
        // Unmuting first enables the alarms it is asked with.
        ApplyCase{"UnmuteBeforeTheAlarms",
                  {{"R28", "00FF"}},
                  {{"mute_alarm", "No"}, {"backup_alarm", "Yes"}},
                  "",
                  {"R28=02FF"},
                  {}},
        ApplyCase{"AlarmWhileMuted",
                  {{"R28", "00FF"}},
                  {{"backup_alarm", "Yes"}},
                  "backup_alarm cannot be changed: the window has it disabled while mute_alarm "
                  "is \"Yes\"",
                  {},
                  {}},
        // Outlet choices go before turn-on control is disabled, and the
        // R42 word is then not sent.
        ApplyCase{
            "OutletsBeforeTurnOnOff",
            {},
            {{"intelligent_turn_on", "Disable"}, {"commercial_shutdown_on_overload", "Enable"}},
            "",
            {"R34=8E41"},
            {"R42=F05A"}},
        ApplyCase{"TurnOnOnBeforeOutlets",
                  {{"R34", "8C41"}},
                  {{"intelligent_turn_on", "Enable"}, {"battery_shutdown_on_overload", "Enable"}},
                  "",
                  {"R34=9D41", "R42=F05A"},
                  {}},
        ApplyCase{"OutletWhileTurnOnOff",
                  {{"R34", "8C41"}},
                  {{"commercial_shutdown_on_overload", "Enable"}},
                  "commercial_shutdown_on_overload cannot be changed: the window has it disabled "
                  "while intelligent_turn_on is \"Disable\"",
                  {},
                  {}},
        ApplyCase{"DelayNotWrittenWithTurnOnOff",
                  {},
                  {{"intelligent_turn_on", "Disable"}, {"turn_on_delay", 100}},
                  "turn_on_delay cannot be changed: a save writes it only while "
                  "intelligent_turn_on is \"Enable\"",
                  {},
                  {}},
        ApplyCase{"NoOutletManagement",
                  {{"R34", "0D41"}},
                  {{"intelligent_turn_on", "Enable"}},
                  "intelligent_turn_on cannot be changed: the window has it disabled: the unit "
                  "does not report outlet management",
                  {},
                  {}},
        // The outlet section of such a unit was never shown: nothing asked
        // of it could reach the UPS, and the save sends R34 as read.
        ApplyCase{"OutletChoiceWithoutOutletManagement",
                  {{"R34", "3F00"}},
                  {{"shutdown_delay", 60}, {"battery_shutdown_on_low_battery", "Disable"}},
                  "battery_shutdown_on_low_battery cannot be changed: the window has it "
                  "disabled: the unit does not report outlet management",
                  {},
                  {}},
        ApplyCase{"TurnOnDelayWithoutOutletManagement",
                  {{"R34", "3F00"}},
                  {{"turn_on_delay", 100}},
                  "turn_on_delay cannot be changed: the window has it disabled: the unit does "
                  "not report outlet management",
                  {},
                  {}},
        ApplyCase{"R34AsReadWithoutOutletManagement",
                  {{"R34", "3f00"}},
                  {{"shutdown_delay", 60}},
                  "",
                  {"TD=60", "R34=3F00"},
                  {"R34=0000"}}),
    [](const auto &info) { return std::string(info.param.name); });
