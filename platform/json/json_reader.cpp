#include "platform/json/json_reader.h"

#include <cstdint>
#include <unordered_set>

#include "platform/failure.h"
#include "platform/text/text.h"

namespace vantiso {

namespace {

// Deep enough for any real request, shallow enough that hostile nesting costs little.
constexpr int kMaxDepth = 512;
constexpr char32_t kReplacement = 0xFFFD;

bool IsJsonSpace(char AChar) {
  return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r';
}
bool IsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }

int HexValue(char AChar) {
  if (AChar >= '0' && AChar <= '9') return AChar - '0';
  if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
  if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += static_cast<char>(0xE0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AOut += static_cast<char>(0xF0 | (ACode >> 18));
    AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

// A single pass over the text that keeps only what a request needs: the top-level members of an
// object, each with its kind and text. Containers are tracked on a stack of their own, not by
// recursion, so hostile nesting cannot exhaust the call stack. Numbers are checked against the
// JSON grammar and kept as written, whatever their size; every escape that names a lone UTF-16
// surrogate becomes U+FFFD, so the text handed on is always valid UTF-8.
class TParser {
 public:
  explicit TParser(std::string_view AText) : FText(AText) {}

  std::optional<TJsonObject> Parse() {
    SkipSpace();
    if (Peek() != '{') return std::nullopt;  // the root must be an object
    if (!ParseValue()) return std::nullopt;
    SkipSpace();
    if (FPos != FText.size()) return std::nullopt;
    return std::move(FObject);
  }

 private:
  char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
  bool AtEnd() const { return FPos >= FText.size(); }
  void SkipSpace() {
    while (FPos < FText.size() && IsJsonSpace(FText[FPos])) ++FPos;
  }
  bool Expect(std::string_view AWord) {
    if (FText.substr(FPos, AWord.size()) != AWord) return false;
    FPos += AWord.size();
    return true;
  }

  // One value and everything inside it; the top-level members are recorded as they end.
  bool ParseValue() {
    // Open containers: '{' or '['; the top-level object is the first.
    std::string open;
    bool expectValue = true;
    for (;;) {
      SkipSpace();
      if (expectValue) {
        const std::size_t start = FPos;
        const char c = Peek();
        TJsonKind kind;
        std::string text;
        if (c == '{' || c == '[') {
          if (static_cast<int>(open.size()) >= kMaxDepth) return false;
          const TJsonKind container = c == '{' ? TJsonKind::Object : TJsonKind::Array;
          if (open.size() == 1) {
            FElements =
                Take(container, {}) && c == '[' ? &FObject.Members.back().Elements : nullptr;
          } else if (open.size() == 2) {
            AddElement(container, {});
          }
          open += c;
          ++FPos;
          SkipSpace();
          const char close = c == '{' ? '}' : ']';
          if (Peek() == close) {
            ++FPos;
            open.pop_back();
            if (open.empty()) return true;
            if (open.size() == 1) FElements = nullptr;
            expectValue = false;
            continue;
          }
          if (c == '{') {
            if (!ParseKey(open.size() == 1)) return false;
          }
          continue;
        }
        if (c == '"') {
          if (!ParseString(text)) return false;
          kind = TJsonKind::String;
        } else if (c == '-' || IsDigit(c)) {
          if (!ParseNumber()) return false;
          kind = TJsonKind::Number;
          text = std::string(FText.substr(start, FPos - start));
        } else if (Expect("true")) {
          kind = TJsonKind::True;
        } else if (Expect("false")) {
          kind = TJsonKind::False;
        } else if (Expect("null")) {
          kind = TJsonKind::Null;
        } else {
          return false;
        }
        if (open.size() == 1) {
          Take(kind, std::move(text));
        } else if (open.size() == 2) {
          AddElement(kind, std::move(text));
        }
        expectValue = false;
        continue;
      }
      // After a value: a separator or the end of the innermost container.
      const char c = Peek();
      const char top = open.back();
      if (c == ',') {
        ++FPos;
        if (top == '{') {
          SkipSpace();
          if (!ParseKey(open.size() == 1)) return false;
        }
        expectValue = true;
      } else if ((c == '}' && top == '{') || (c == ']' && top == '[')) {
        ++FPos;
        open.pop_back();
        if (open.empty()) return true;
        if (open.size() == 1) FElements = nullptr;
      } else {
        return false;
      }
    }
  }

  // A member's name and its ":"; AAtTop: a member of the root object.
  bool ParseKey(bool AAtTop) {
    if (Peek() != '"') return false;
    std::string name;
    if (!ParseString(name)) return false;
    SkipSpace();
    if (Peek() != ':') return false;
    ++FPos;
    if (AAtTop) {
      // A later occurrence of a name is ignored, whatever its value.
      FTakeNext = FSeen.insert(name).second;
      FName = std::move(name);
    }
    return true;
  }

  // Records a top-level member unless its name came before; true when it was recorded.
  bool Take(TJsonKind AKind, std::string AText) {
    if (!FTakeNext) return false;
    FObject.Members.push_back(TJsonMember{std::move(FName), AKind, std::move(AText), {}});
    FTakeNext = false;
    return true;
  }
  // An element of the top-level array being read, when that array's member was recorded.
  void AddElement(TJsonKind AKind, std::string AText) {
    if (FElements != nullptr) FElements->push_back(TJsonValue{AKind, std::move(AText)});
  }

  bool ParseHex4(char32_t& ACode) {
    if (FText.size() - FPos < 4) return false;
    ACode = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(FText[FPos + i]);
      if (digit < 0) return false;
      ACode = ACode * 16 + static_cast<char32_t>(digit);
    }
    FPos += 4;
    return true;
  }

  bool ParseString(std::string& AOut) {
    ++FPos;  // the opening quote
    for (;;) {
      if (AtEnd()) return false;
      const char c = FText[FPos];
      if (c == '"') {
        ++FPos;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        // Raw bytes must be UTF-8; a run without quotes or escapes is checked and copied whole.
        const std::size_t start = FPos;
        while (FPos < FText.size() && FText[FPos] != '"' && FText[FPos] != '\\' &&
               static_cast<unsigned char>(FText[FPos]) >= 0x20) {
          ++FPos;
        }
        const std::string_view run = FText.substr(start, FPos - start);
        if (!IsValidUtf8(run)) return false;
        AOut += run;
        continue;
      }
      ++FPos;
      if (AtEnd()) return false;
      const char escape = FText[FPos++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          AOut += escape;
          break;
        case 'b':
          AOut += '\b';
          break;
        case 'f':
          AOut += '\f';
          break;
        case 'n':
          AOut += '\n';
          break;
        case 'r':
          AOut += '\r';
          break;
        case 't':
          AOut += '\t';
          break;
        case 'u': {
          char32_t code;
          if (!ParseHex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate counts only with the low one right after it.
            char32_t low = 0;
            const std::size_t mark = FPos;
            if (Expect("\\u") && ParseHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              FPos = mark;
              code = kReplacement;
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = kReplacement;
          }
          AppendUtf8(AOut, code);
          break;
        }
        default:
          return false;
      }
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool ParseNumber() {
    if (Peek() == '-') ++FPos;
    if (Peek() == '0') {
      ++FPos;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++FPos;
    } else {
      return false;
    }
    if (Peek() == '.') {
      ++FPos;
      if (!IsDigit(Peek())) return false;
      while (IsDigit(Peek())) ++FPos;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++FPos;
      if (Peek() == '+' || Peek() == '-') ++FPos;
      if (!IsDigit(Peek())) return false;
      while (IsDigit(Peek())) ++FPos;
    }
    return true;
  }

  std::string_view FText;
  std::size_t FPos = 0;
  TJsonObject FObject;
  std::string FName;
  bool FTakeNext = false;
  // Where the elements of the open top-level array go; null outside one, or when its name was
  // a repeat. Points into FObject.Members, which grows only after the array has ended.
  std::vector<TJsonValue>* FElements = nullptr;
  std::unordered_set<std::string> FSeen;
};

}  // namespace

const TJsonMember* TJsonObject::Find(std::string_view AName) const {
  for (const TJsonMember& member : Members) {
    if (member.Name == AName) return &member;
  }
  return nullptr;
}

std::optional<TJsonObject> ParseJsonObject(std::string_view AUtf8) {
  return TParser(AUtf8).Parse();
}

std::string MemberAsText(const TJsonObject& AObject, std::string_view AName,
                         std::string_view ADefault) {
  const TJsonMember* member = AObject.Find(AName);
  if (member == nullptr) return std::string(ADefault);
  switch (member->Kind) {
    case TJsonKind::Null:
      return std::string(ADefault);
    case TJsonKind::False:
      return "false";
    case TJsonKind::True:
      return "true";
    case TJsonKind::Number:
    case TJsonKind::String:
      return member->Text;
    case TJsonKind::Object:
      throw TFailure("Conversion from TJSONObject to string is not supported", kKindJson,
                     TFailureCause::BadRequest);
    case TJsonKind::Array:
      throw TFailure("Conversion from TJSONArray to string is not supported", kKindJson,
                     TFailureCause::BadRequest);
  }
  return std::string(ADefault);
}

}  // namespace vantiso
