/*
 * Builds the one-line message for a printer lookup that failed: the reason first, then the quoted
 * names of the printers that exist.
 */
#include "platform/print/printer_names.h"

namespace platform {

std::string printer_not_found(PrinterLookup what, const std::vector<std::string>& there) {
  std::string line;
  switch (what) {
    case PrinterLookup::no_such_name: line = "no printer has that name"; break;
    case PrinterLookup::several: line = "more than one printer has that description"; break;
    case PrinterLookup::no_default: line = "no printer is the default"; break;
  }
  if (there.empty()) return line + "; there is no printer here";
  line += "; the printers here:";
  // Names "A" and "B" give: the printers here: "A", "B".
  for (std::size_t i = 0; i < there.size(); ++i) line += (i ? ", \"" : " \"") + there[i] + "\"";
  return line;
}

}  // namespace platform
