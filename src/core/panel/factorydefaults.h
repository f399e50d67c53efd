// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pellix {

class PanelModel;

// Fills the basic and alarm settings with the factory defaults: the two
// limits by nominal voltage (left alone for any other voltage), a 2 s
// shutdown delay, tolerance 3, and the option and alarm choices. Touches
// neither the outlet section nor the spinners. Nothing is sent to the UPS.
void LoadFactoryDefaults(PanelModel &panel, std::uint8_t nominalVoltage);

} // namespace pellix
