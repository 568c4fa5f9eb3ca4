// The message-file selection screen: the newest message files of the current
// directory with their titles, the command-line file proposed, one answer.
#include <cstring>

#include "messages/messages.h"
#include "morse/morse.h"
#include "platform/platform.h"
#include "base/console.h"
#include "base/header_texts.h"

namespace kenbey {

MessageFileRow MessageFileList[kMessageFileRows];

namespace {

constexpr int kListedRows = 8;
char AnswerLine[128];
char TitleScan[128];

uint32_t sort_key(const MessageFileRow& row) {
  // The same order as date x 100000 + time, without overflowing 32 bits.
  return (static_cast<uint32_t>(row.date) << 16) | row.time;
}

void upper_case(char* text) {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// The date and time of a found file, asked of the open file.  A file that
// cannot be opened sorts as 0; nothing else is closed.
void row_fill(MessageFileRow& row, const platform::FindData& found) {
  std::memset(&row, 0, sizeof row);
  std::memcpy(row.name, found.name, strnlen(found.name, sizeof row.name - 1));
  int handle = platform::dos_open(row.name);
  if (handle < 0) return;
  if (platform::dos_file_datetime(handle, &row.date, &row.time) != 0) row.date = row.time = 0;
  platform::dos_close(handle);
}

// Newest first; among equal keys files keep the order the search found them
// in and come before the empty rows.
void rows_sort() {
  for (int i = 1; i < kMessageFileRows; ++i) {
    MessageFileRow row = MessageFileList[i];
    uint32_t key = sort_key(row);
    bool named = row.name[0] != '\0';
    int j = i;
    while (j > 0) {
      const MessageFileRow& before = MessageFileList[j - 1];
      uint32_t before_key = sort_key(before);
      bool goes_first = key > before_key || (key == before_key && named && before.name[0] == '\0');
      if (!goes_first) break;
      MessageFileList[j] = before;
      --j;
    }
    MessageFileList[j] = row;
  }
}

// Lists the rows from 1 on while their files open; returns how many were
// taken (a file without a TITLE line is counted but not shown).
int rows_list(const char* proposed_name) {
  int count = 0;
  for (int j = 1; j <= kListedRows; ++j) {
    const MessageFileRow& row = MessageFileList[j - 1];
    if (row.name[0] == '\0') break;
    platform::File* file = platform::file_open(row.name, "r");
    if (file == nullptr) break;
    bool titled = false;
    while (platform::file_gets(TitleScan, sizeof TitleScan, file) != nullptr) {
      if (std::strncmp(TitleScan, "TITLE", 5) == 0) {
        titled = true;
        break;
      }
    }
    if (titled) {
      if (platform::file_gets(TitleScan, sizeof TitleScan, file) == nullptr) TitleScan[0] = '\0';
      bool proposed = proposed_name != nullptr && std::strcmp(row.name, proposed_name) == 0;
      platform::print(proposed ? "             [%2d]* %12s  %s\n" : "             [%2d]  %12s  %s\n",
                      j, row.name, TitleScan);
    }
    platform::file_close(file);
    count = j;
  }
  return count;
}

// The number at the start of the answer: blanks, an optional sign, digits.
int answer_number(const char* answer) {
  while (*answer == ' ' || *answer == '\t') ++answer;
  bool negative = false;
  if (*answer == '+' || *answer == '-') negative = *answer++ == '-';
  int number = 0;
  for (; *answer >= '0' && *answer <= '9'; ++answer) {
    if (number < 100000) number = number * 10 + (*answer - '0');
  }
  return negative ? -number : number;
}

// One line from the keyboard; false when standard input has ended.
bool answer_read() {
  int length = platform::dos_line_input(AnswerLine, sizeof AnswerLine);
  if (length < 0) {
    AnswerLine[0] = '\0';
    return false;
  }
  return true;
}

// The answer to "PLEASE PUSH [RETURN]": RETURN runs a cycle with the stores
// as they are; X or ESC leaves as X does on the list (with no message file
// the keyboard must still be able to end the program), and so does the end
// of standard input.  Other keys are passed over.
int no_file_answer() {
  for (;;) {
    int key = platform::dos_console_input();
    if (key == '\r') return 1;
    if (key < 0 || key == 'X' || key == 'x' || key == 0x1B) {
      morse_prompt('7');
      morse_prompt('3');
      return -1;
    }
  }
}

}  // namespace

int select_message_file(char* proposed_name) {
  if (proposed_name != nullptr) upper_case(proposed_name);
  function_keys_save();

  console_clear();
  console_locate(0, 0);
  console_colour(7, LineColours.line1);
  platform::print("%s", CatalogueHeader);
  console_colour(1, LineColours.line1);
  platform::print("\n\n");

  platform::FindData found;
  std::memset(MessageFileList, 0, sizeof MessageFileList);
  if (platform::dos_find_first("*.rty", &found) != 0) {
    platform::print(" I CAN NOT FIND [MESAGE FILE] !!\n\n");
    platform::print(" PLEASE PUSH [RETURN]  ");
    return no_file_answer();
  }
  int found_count = 0;
  do {
    row_fill(MessageFileList[found_count++], found);
  } while (found_count < kMessageFilesTaken && platform::dos_find_next(&found) == 0);
  rows_sort();

  int listed = rows_list(proposed_name);
  platform::print("             [ X]  \x8f\x49\x97\xb9\n\n");   // "終了": end

  int16_t prompt_line = static_cast<int16_t>(2 * listed + 5);
  console_locate(1, prompt_line);
  console_colour(7, LineColours.line1);
  platform::print("%80s", "");
  console_locate(1, prompt_line);
  platform::print("          select no : ");
  console_colour(1, LineColours.line1);
  morse_prompt('E');
  // The end of standard input counts as X: no answer can ever come.
  if (!answer_read() || AnswerLine[0] == 'X' || AnswerLine[0] == 'x') {
    morse_prompt('7');
    morse_prompt('3');
    return -1;
  }

  int k = answer_number(AnswerLine);
  if (k == 0 && proposed_name != nullptr) {
    for (int j = 1; j <= listed; ++j) {
      if (std::strcmp(MessageFileList[j - 1].name, proposed_name) == 0) {
        k = j;
        break;
      }
    }
  }
  // A number that names no file fails as a file that cannot be opened.
  const char* name = (k >= 1 && k <= kMessageFileRows) ? MessageFileList[k - 1].name : "";
  if (load_message_file(name) == 0) return 0;
  answer_read();
  return 1;
}

}  // namespace kenbey
