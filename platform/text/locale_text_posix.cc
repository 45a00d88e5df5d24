#include "platform/text/locale_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

iconv_t as_iconv(void* p) { return static_cast<iconv_t>(p); }

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

LocaleText::LocaleText() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  encoding_ = locale != static_cast<locale_t>(0) ? nl_langinfo_l(CODESET, locale) : "ANSI_X3.4-1968";
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  if (encoding_ == "UTF-8") return;
  iconv_t c = iconv_open(encoding_.c_str(), "UTF-8");
  // An encoding the converter does not know: ASCII is in every one.
  if (c == reinterpret_cast<iconv_t>(-1)) c = iconv_open("ASCII", "UTF-8");
  if (c != reinterpret_cast<iconv_t>(-1)) converter_ = c;
}

LocaleText::~LocaleText() {
  if (converter_) iconv_close(as_iconv(converter_));
}

std::string LocaleText::from_utf8(std::string_view utf8) {
  if (encoding_ == "UTF-8") return std::string(utf8);
  std::string out;
  if (!converter_) {
    for (std::size_t i = 0; i < utf8.size(); i += sequence_length(static_cast<unsigned char>(utf8[i])))
      out += static_cast<unsigned char>(utf8[i]) < 0x80 ? utf8[i] : '?';
    return out;
  }
  char buffer[256];
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  while (in_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    std::size_t done = iconv(as_iconv(converter_), &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // No place for this character (or a broken one): a question mark.
      std::size_t skip = std::min(in_left, sequence_length(static_cast<unsigned char>(*in)));
      in += skip;
      in_left -= skip;
      out += '?';
    }
  }
  return out;
}

}  // namespace platform
