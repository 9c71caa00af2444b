// Reading a request body: the whole text must be exactly one JSON value (surrounding JSON white
// space allowed), at most 512 levels deep. For an object, the first occurrence of each top-level
// member is kept with its kind and its text; numbers keep the text they were written with. A
// top-level array also keeps its elements, each with its kind and text (a nested container by
// its kind alone).
// Stateless functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

enum class TJsonKind { Null, False, True, Number, String, Object, Array };

// One value with its text: strings with escapes resolved (UTF-8), numbers as written; empty for
// the others.
struct TJsonValue {
  TJsonKind Kind = TJsonKind::Null;
  std::string Text;
};

struct TJsonMember {
  std::string Name;
  TJsonKind Kind = TJsonKind::Null;
  std::string Text;  // strings: escapes resolved (UTF-8); numbers: as written; else empty
  std::vector<TJsonValue> Elements;  // an array's elements, in order; empty for other kinds
};

struct TJsonObject {
  std::vector<TJsonMember> Members;  // first occurrence of each name, in order of appearance

  const TJsonMember* Find(std::string_view AName) const;  // exact, case-sensitive
};

// Empty when the text is not exactly one well-formed JSON value, is nested more than 512
// levels, or is a value other than an object.
std::optional<TJsonObject> ParseJsonObject(std::string_view AUtf8);

// The member rule of a query request: absent or null gives ADefault; a string its text; a
// number its text as written; true/false their names; an object or array throws TFailure of kind
// "EJSONException" with "Conversion from TJSONObject to string is not supported" (or TJSONArray).
std::string MemberAsText(const TJsonObject& AObject, std::string_view AName,
                         std::string_view ADefault);

}  // namespace vantiso
