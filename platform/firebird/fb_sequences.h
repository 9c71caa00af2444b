// Whether a statement text advances a sequence. Firebird keeps sequences outside transactions, so
// GEN_ID and NEXT VALUE FOR change them even inside the read-only transaction that the access
// layer runs every statement in; the layer refuses such statements instead. Only the text can be
// judged: a procedure or function that advances a sequence inside is kept away by the database
// user's rights (fb_user_rights.h). The judgements are pure functions, safe from any thread;
// CheckStatementText, the rule the query executor applies before it opens a statement, reads its
// connection's character set, on the thread that uses the connection.
#pragma once

#include <string_view>

namespace vantiso {

class TFbConnection;

// True when the text, read as the server reads it (fb_sql_lexer.h), calls GEN_ID or says NEXT
// VALUE FOR outside comments, literals and quoted names (any letter case, any white space or
// comments between the words); also true for text whose reading depends on the server. ASql is
// the text as it reaches the server, in the connection's character set.
bool AdvancesSequence(std::string_view ASql);

// True when the text, read the same way, calls RDB$SET_CONTEXT with any namespace other than the
// literal 'USER_TRANSACTION'. A USER_SESSION variable outlives the transaction and stays on the
// connection, which the service keeps for later requests: one page's value would be read by the
// next page's statements and procedures. USER_TRANSACTION variables end with the statement's own
// transaction.
bool SetsSessionContext(std::string_view ASql);

// The access layer's rule on statement texts, checked before a statement is opened: throws
// TFailure of kind "EDBAccessException" and cause TFailureCause::Refused when ASql (UTF-8), as it
// reaches the server in AConnection's character set, advances a sequence or sets a session
// context variable; returns otherwise. Judged as sent: the conversion to Windows-1252 turns
// characters it lacks into "?", which can end a q-string the UTF-8 text keeps open.
void CheckStatementText(std::string_view ASql, const TFbConnection& AConnection);

}  // namespace vantiso
