// The caller's character set on the way out. The door's texts are code page
// 437; a caller whose terminal reads UTF-8 gets each character above 127 as
// the UTF-8 form (RFC 3629) of its glyph, two or three bytes that still take
// one column. Codes below 128, among them the controls and every byte of an
// escape sequence, go out as they are in both sets. No I/O: bytes in, bytes
// out.
#pragma once
#include <string>
#include <string_view>

namespace kelmar {

class CallerEncoding {
 public:
  explicit CallerEncoding(bool utf8 = false) : utf8_(utf8) {}

  bool Utf8() const { return utf8_; }
  void SetUtf8(bool utf8) { utf8_ = utf8; }

  // Appends `text` as the caller's terminal must receive it.
  void Append(std::string& out, std::string_view text) const {
    if (utf8_) {
      AppendUtf8(out, text);
    } else {
      out.append(text);
    }
  }

  // CP437 text in UTF-8.
  static void AppendUtf8(std::string& out, std::string_view text);

 private:
  bool utf8_;
};

}  // namespace kelmar
