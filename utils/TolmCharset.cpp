#include "utils/TolmCharset.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <stdexcept>

namespace tolm {
namespace {

// One converter per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* To, const char* From) : fsCd(iconv_open(To, From)) {
    if (fsCd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv indisponível");
  }
  ~Converter() { iconv_close(fsCd); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts what it can; calls OnBad at an input byte it cannot take, which
  // appends its replacement and returns how many input bytes to skip.
  template <class Bad>
  std::string Run(const std::string& In, Bad OnBad) {
    std::string out;
    out.reserve(In.size() + 8);
    iconv(fsCd, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(In.data());
    size_t inLeft = In.size();
    char buf[4096];
    while (inLeft > 0) {
      char* outp = buf;
      size_t outLeft = sizeof buf;
      size_t rc = iconv(fsCd, &inp, &inLeft, &outp, &outLeft);
      out.append(buf, static_cast<size_t>(outp - buf));
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        size_t skip = OnBad(inp, inLeft, out);
        inp += skip;
        inLeft -= skip;
        iconv(fsCd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t fsCd;
};

// Length of the valid UTF-8 sequence at p, 0 when it is not one.
size_t Utf8SeqLen(const unsigned char* p, size_t n) {
  if (n == 0) return 0;
  unsigned char c = p[0];
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
  else return 0;
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not valid.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
      cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace

bool IsValidUtf8(const std::string& Text) {
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  size_t n = Text.size(), i = 0;
  while (i < n) {
    size_t len = Utf8SeqLen(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

AnsiString Utf8ToAnsi(const std::string& Text) {
  bool ascii = true;
  for (unsigned char c : Text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return Text;
  thread_local Converter strict("WINDOWS-1252", "UTF-8");
  thread_local Converter translit("WINDOWS-1252//TRANSLIT", "UTF-8");
  return strict.Run(Text, [](const char* p, size_t left, std::string& out) -> size_t {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    size_t len = Utf8SeqLen(u, left);
    if (len == 0) {
      out += *p;  // not UTF-8: taken as a Windows-1252 byte already
      return 1;
    }
    // U+0081, U+008D, U+008F, U+0090, U+009D: the bytes Windows-1252 leaves
    // undefined, so that every byte survives a round trip.
    if (len == 2 && u[0] == 0xC2 && (u[1] == 0x81 || u[1] == 0x8D || u[1] == 0x8F || u[1] == 0x90 || u[1] == 0x9D)) {
      out += static_cast<char>(u[1]);
      return len;
    }
    // Otherwise the closest plain form ("?" when there is none).
    std::string one = translit.Run(std::string(p, len), [](const char*, size_t, std::string& o) -> size_t {
      o += '?';
      return 1;
    });
    out += one.empty() ? "?" : one;
    return len;
  });
}

std::string AnsiToUtf8(const AnsiString& Bytes) {
  bool ascii = true;
  for (unsigned char c : Bytes)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return Bytes;
  thread_local Converter conv("UTF-8", "WINDOWS-1252");
  return conv.Run(Bytes, [](const char* p, size_t, std::string& out) -> size_t {
    // 0x81, 0x8D, 0x8F, 0x90, 0x9D: the C1 control of the same number.
    unsigned char b = static_cast<unsigned char>(*p);
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
    return 1;
  });
}

}  // namespace tolm
