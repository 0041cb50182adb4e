#pragma once
// A date-time field: digits only, whole-text selection on entry, zero-fill on leaving.
#include <QLineEdit>

namespace quenbry {

}  // namespace quenbry
