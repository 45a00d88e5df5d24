// Text in the encoding of the user's locale (LC_CTYPE), for a terminal or a
// text file: UTF-8 is turned into it, and a character the encoding has no
// place for becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LocaleText {
 public:
  LocaleText();
  ~LocaleText();
  LocaleText(const LocaleText&) = delete;
  LocaleText& operator=(const LocaleText&) = delete;

  // The encoding's name, as the C library knows it (such as "UTF-8").
  const std::string& encoding() const { return encoding_; }
  // `utf8` must be whole characters.
  std::string from_utf8(std::string_view utf8);

 private:
  std::string encoding_;
  void* converter_ = nullptr;  // none when the locale's encoding is UTF-8 itself
};

}  // namespace platform
