// Text to line codes and back, as a distant station's teleprinter would:
// the encoder places the case shifts as the station's own encoder does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modem/baudot_text.h"

namespace kenbey_test {

// The codes of a text as a station sends it, shifts included.
inline std::vector<uint8_t> codes_of(const std::string& text) {
  modem::TextEncoder encoder;
  std::vector<uint8_t> codes;
  for (unsigned char c : text) {
    uint8_t out[3];
    int n = encoder.encode(c, out);
    codes.insert(codes.end(), out, out + n);
  }
  return codes;
}

// Codes sent on the line as text: the line's own letters/figures reading,
// carriage returns as 0Dh, shifts and line feeds giving nothing.
inline std::string decode_codes(const std::vector<uint8_t>& codes) {
  modem::TextDecoder decoder;
  std::string text;
  for (uint8_t code : codes) {
    uint8_t c = decoder.decode(code);
    if (c != 0) text += static_cast<char>(c);
  }
  return text;
}

}  // namespace kenbey_test
