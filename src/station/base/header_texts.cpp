#include "base/header_texts.h"

#include <cstddef>
#include <cstring>

namespace kenbey {

char HeaderLine[81];
char CatalogueHeader[81];

namespace {

constexpr char kTitleText[] = "[ KENBEY Ver1.42 ]";
// Right end of the header; columns 29 to 68 stay free for the automatic-CQ
// status and the clock, so this must fit columns 69 to 78.
constexpr char kHeaderCredit[] = "(C)KENBEY";
constexpr char kCatalogueText[] = "  MESSAGE/FKY file read";
static_assert(sizeof kHeaderCredit - 1 <= 10);

// 80 blanks with `left` from column 0 and `right` ending in column 78.
void build_line(char out[81], const char* left, const char* right) {
  std::memset(out, ' ', 80);
  out[80] = '\0';
  size_t left_length = std::strlen(left);
  std::memcpy(out, left, left_length < 80 ? left_length : 80);
  size_t right_length = std::strlen(right);
  if (right_length > 79) right_length = 79;
  std::memcpy(out + 79 - right_length, right, right_length);
}

}  // namespace

void header_texts_build() {
  char title_and_catalogue[sizeof kTitleText + sizeof kCatalogueText];
  std::memcpy(title_and_catalogue, kTitleText, sizeof kTitleText);
  std::strcat(title_and_catalogue, kCatalogueText);
  build_line(HeaderLine, kTitleText, kHeaderCredit);
  build_line(CatalogueHeader, title_and_catalogue, "");
}

}  // namespace kenbey
