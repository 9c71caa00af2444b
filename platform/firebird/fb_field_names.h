// The keys of a result's columns: a name that repeats an earlier one (compared without regard to
// ASCII case) gets "_N" with the smallest N from 1 that no earlier key holds, so a key never
// repeats within a row (ID, ID, id become ID, ID_1, id_2). Each name costs about the same however
// many columns came before, so a select list of thousands of equal names is named in linear time.
// One object per result; not for use from several threads at once.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vantiso {

class TFbFieldNames {
 public:
  // The key for the next column, whose name as the server describes it is AName (UTF-8).
  std::string Add(std::string AName);

 private:
  // Every key handed out so far, upper-cased.
  std::unordered_set<std::string> FTaken;
  // Upper-cased name to the smallest suffix that may still be free for it: every smaller one is
  // taken, and keys are never given back, so the search for the next free one resumes here.
  std::unordered_map<std::string, unsigned> FNextSuffix;
};

}  // namespace vantiso
