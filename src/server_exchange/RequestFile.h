#pragma once
// The request file Quenbry.dat: the span and the channel list for the extraction command.
#include <cstdint>

#include "main_window/DateTimeFields.h"

namespace quenbry {

}  // namespace quenbry
