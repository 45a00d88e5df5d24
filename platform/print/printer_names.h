// The line that tells a user a printer named in LPT1=printer:NAME is not
// there, the same on every host: what was asked and the printers there are.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class PrinterLookup {
  no_such_name,  // no printer has the name (or, where printers have one, the description)
  several,       // more than one printer has that description
  no_default,    // printer: alone, and no printer is the default
};

// "no printer has that name; the printers here: "a", "b"", or "...; there is
// no printer here": the reason that follows the printer's name in the
// port's message.
std::string printer_not_found(PrinterLookup what, const std::vector<std::string>& there);

}  // namespace platform
