// Whether a statement text advances a sequence. Firebird keeps sequences outside transactions, so
// GEN_ID and NEXT VALUE FOR change them even inside the read-only transaction that the access
// layer runs every statement in; the layer refuses such statements instead. A pure function;
// safe from any thread.
#pragma once

#include <string_view>

namespace vantiso {

// True when the text, outside comments, string literals and quoted names, calls GEN_ID or says
// NEXT VALUE FOR (any letter case, any white space or comments between the words).
bool AdvancesSequence(std::string_view ASql);

}  // namespace vantiso
