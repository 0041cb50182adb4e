#pragma once
// The sequence that the button runs, over small interfaces to the window and to the stages.

namespace quenbry {

}  // namespace quenbry
