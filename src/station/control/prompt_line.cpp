// The ruler's line as a prompt line: the call-sign question and the file-name
// question are asked there and the ruler is put back after them.
#include "base/console.h"
#include "control/common.h"
#include "platform/platform.h"
#include "screen/frame.h"

namespace kenbey {

void prompt_line_restore() {
  console_locate(0, 23);
  console_colour(7, LineColours.line23);
  // The whole ruler, its digit 8 in the shift indicator's cell too, until the
  // line engine next sets a shift.
  platform::print("%s", Ruler);
  console_locate(0, 10);
  console_colour(0, LineColours.line1);
  output_redirect(1);
}

}  // namespace kenbey
