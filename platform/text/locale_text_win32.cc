// Text for a screen on Windows: UTF-8, which the console is given wide and
// a file or pipe keeps (the programs' manifest sets the UTF-8 code page).
#include "platform/text/locale_text.h"

namespace platform {

LocaleText::LocaleText() : encoding_("UTF-8") {}
LocaleText::~LocaleText() = default;

std::string LocaleText::from_utf8(std::string_view utf8) { return std::string(utf8); }

}  // namespace platform
