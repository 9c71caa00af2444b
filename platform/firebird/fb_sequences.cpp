#include "platform/firebird/fb_sequences.h"

#include <string>
#include <vector>

#include "platform/text/text.h"

namespace vantiso {
namespace {

bool IsWordChar(char AChar) {
  return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') ||
         (AChar >= '0' && AChar <= '9') || AChar == '_' || AChar == '$' ||
         static_cast<unsigned char>(AChar) >= 0x80;
}

// The statement's bare words, upper-cased, in order; literals, quoted names and comments are
// left out, and any other character separates words. Quoted names become a placeholder so that
// they still separate "NEXT" from "VALUE".
std::vector<std::string> Words(std::string_view ASql) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < ASql.size()) {
    const char c = ASql[i];
    if (c == '-' && i + 1 < ASql.size() && ASql[i + 1] == '-') {
      const size_t end = ASql.find('\n', i);
      i = end == std::string_view::npos ? ASql.size() : end + 1;
    } else if (c == '/' && i + 1 < ASql.size() && ASql[i + 1] == '*') {
      const size_t end = ASql.find("*/", i + 2);
      i = end == std::string_view::npos ? ASql.size() : end + 2;
    } else if (c == '\'' || c == '"') {
      // A doubled quote inside stands for the quote itself.
      size_t end = i + 1;
      while (end < ASql.size()) {
        if (ASql[end] == c) {
          if (end + 1 < ASql.size() && ASql[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      if (c == '"') words.emplace_back("\"");
      i = end + 1;
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < ASql.size() && IsWordChar(ASql[end])) ++end;
      words.push_back(AsciiUpper(ASql.substr(i, end - i)));
      i = end;
    } else {
      ++i;
    }
  }
  return words;
}

}  // namespace

bool AdvancesSequence(std::string_view ASql) {
  const std::vector<std::string> words = Words(ASql);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "GEN_ID") return true;
    if (words[i] == "NEXT" && i + 2 < words.size() && words[i + 1] == "VALUE" &&
        words[i + 2] == "FOR") {
      return true;
    }
  }
  return false;
}

}  // namespace vantiso
