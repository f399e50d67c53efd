// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/registers/identification.h"

#include <gtest/gtest.h>

namespace pellix {
namespace {

// Checks that a nominal voltage is picked out of an identification text, or that nothing is
// reported when the text gives no clear answer. Each table row pairs a text with the expected
// volts, an empty optional standing for no answer. The one parameterized test compares the
// optionals as a whole, so a missing value and a wrong value both fail.
struct IdentificationCase
{
    const char *name;
    const char *identification;
    std::optional<int> volts;
};

class NominalVoltageFromIdentification : public testing::TestWithParam<IdentificationCase>
{
};

TEST_P(NominalVoltageFromIdentification, NamesTheVoltageOrNothing)
{
    EXPECT_EQ(NominalVoltageOf(GetParam().identification), GetParam().volts);
}

// The voltage has to be a word of its own, at any place in the text: "2000VA-230V" gives nothing,
// while noise bytes after the V are tolerated. It must also be a nominal voltage written without
// leading zeroes, so 120V and 0230V give nothing. The same voltage twice still counts, two
// different ones cancel out. The literal in NoiseInside is split so that the hex escape does not
// swallow the digits "30".
INSTANTIATE_TEST_SUITE_P(
    Identifications, NominalVoltageFromIdentification,
    testing::Values(IdentificationCase{"Volts100", "PELLIX SIl 1000VA 100V", 100},
                    IdentificationCase{"Volts110", "PELLIX SIl 1500VA 110V", 110},
                    IdentificationCase{"Volts220", "PELLIX SIl 2000VA 220V", 220},
                    IdentificationCase{"Volts230", "PELLIX SIl 2000VA 230V", 230},
                    IdentificationCase{"Volts240", "PELLIX SIl 3000VA 240V", 240},
                    IdentificationCase{"LowerCaseV", "PELLIX SIl 2000VA 230v", 230},
                    IdentificationCase{"VoltsBeforePower", "PELLIX SIl 230V 2000VA", 230},
                    IdentificationCase{"VoltsFirst", "230V PELLIX SIl 2000VA", 230},
                    IdentificationCase{"TrailingNoise", "PELLIX SIl 2000VA 230V\x7f\xa9\xb5", 230},
        IdentificationCase{"NoiseInside", "PELLIX SIl 2000VA 2\xa9" "30V", std::nullopt},
                    IdentificationCase{"TabSeparated", "PELLIX SIl 2000VA\t240V", 240},
                    IdentificationCase{"NoVoltage", "PELLIX SIl 2000VA", std::nullopt},
                    IdentificationCase{"PowerIsNoVoltage", "PELLIX SIl 230VA", std::nullopt},
                    IdentificationCase{"VoltageNoUnitBuilds", "PELLIX SIl 2000VA 120V",
                                       std::nullopt},
                    IdentificationCase{"PartOfAWord", "PELLIX SIl 2000VA-230V", std::nullopt},
                    IdentificationCase{"SameVoltageTwice", "PELLIX 230V SIl 2000VA 230V", 230},
                    IdentificationCase{"TwoVoltages", "PELLIX SIl 2000VA 220V 240V", std::nullopt},
                    IdentificationCase{"LeadingZeroes", "PELLIX SIl 2000VA 0230V", std::nullopt},
                    IdentificationCase{"Empty", "", std::nullopt},
                    IdentificationCase{"JustV", "PELLIX SIl V", std::nullopt}),
    [](const testing::TestParamInfo<IdentificationCase> &info) { return info.param.name; });

} // namespace
} // namespace pellix
