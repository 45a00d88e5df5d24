// Outside text as a message shows it.
//
// A message names things the program did not write itself: file names,
// process names, handle names, playlist and media names, the fields and
// titles of a member list, the texts of member records. Any of them may hold
// bytes a terminal acts on (an escape sequence, a line end, a C1 control
// that some terminals take for one), so a message shows them through here:
// every character as it is, but each control as \xNN, so that no name can
// move the cursor, change the terminal or break the message's one line.
//
// What is escaped: C0 controls (below 32, tab and line end included), DEL,
// and C1 controls (U+0080 to U+009F), each as \xNN with NN its code in
// lower-case hex; and each byte that is no part of a character in the text's
// encoding, as \xNN with NN the byte. A backslash stays as it is: DOS paths
// are full of them.
//
// Not for the printer stream, the roster's listing or the programs' own
// specified console texts: those are the system's own bytes, exact.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/codepage.h"

namespace platform {

// Text in UTF-8: the host's names, command-line arguments, a member list
// once decoded, what a library or the system says.
std::string shown_text(std::string_view utf8);

// Text stored in the package's code page (member records, the DOS names a
// package file holds): decoded from it first, so that "M\x81ller" in code
// page 437 shows as "Müller".
std::string shown_text(CodePage page, std::string_view bytes);

}  // namespace platform
