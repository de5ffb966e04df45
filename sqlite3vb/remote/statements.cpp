/*
 * Scans SQL text just far enough to cut it into statements and to sort each by its keywords; it
 * does not parse the grammar. SplitStatements steps over quoted text and comments, and lets
 * sqlite3_complete decide at each remaining semicolon. Classify reads the leading keyword through
 * Keyword and searches further with HasKeyword only where that word is not enough. SkipBlank
 * serves them all, and an unterminated comment or quote runs to the end of the text.
 */
#include "remote/statements.h"

#include <cctype>

#include "sqlite3.h"

namespace sqlite3vb::remote {

namespace {

// Skips spaces and comments from `i`.
size_t SkipBlank(std::string_view s, size_t i) {
  for (;;) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0)
      ++i;
    if (s.substr(i, 2) == "--") {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.substr(i, 2) == "/*") {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return i;
    }
  }
}

// The next keyword from `i` in upper case (empty when none), with `i`
// moved past it.
std::string Keyword(std::string_view s, size_t& i) {
  // Returns an empty word, with `i` at the first non-blank character, when that character cannot
  // belong to a word.
  i = SkipBlank(s, i);
  std::string word;
  while (i < s.size() &&
         (std::isalnum(static_cast<unsigned char>(s[i])) != 0 || s[i] == '_')) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    ++i;
  }
  return word;
}

// Whether `word` occurs in `s` as a keyword outside literals, quoted names
// and comments.
bool HasKeyword(std::string_view s, std::string_view word) {
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A doubled quote needs no special case: 'it''s' is passed as two adjacent literals, 'it' and
    // 's'.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = s.find(close, i + 1);
      i = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    if (s.substr(i, 2) == "--" || s.substr(i, 2) == "/*") {
      i = SkipBlank(s, i);
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      // The whole word is consumed before comparing, so updated_at does not match UPDATE. `word`
      // must be given in upper case.
      size_t j = i;
      if (Keyword(s, j) == word) return true;
      i = j;
      continue;
    }
    ++i;
  }
  return false;
}

}  // namespace

// The returned views point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitStatements(std::string_view sql) {
  std::vector<std::string_view> out;
  std::string candidate;
  size_t start = 0;
  size_t i = 0;
  auto emit = [&](size_t end) {
    // A piece counts only if something other than blanks, comments and semicolons is in it;
    // `start` moves on either way, so a dropped piece is not joined to the next.
    const std::string_view piece = sql.substr(start, end - start);
    size_t k = 0;
    for (;;) {
      k = SkipBlank(piece, k);
      if (k < piece.size() && piece[k] == ';') {
        ++k;
        continue;
      }
      break;
    }
    if (k < piece.size()) out.push_back(piece);
    start = end;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = sql.find(close, i + 1);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      continue;
    }
    if (sql.substr(i, 2) == "--" || sql.substr(i, 2) == "/*") {
      i = SkipBlank(sql, i);
      continue;
    }
    ++i;
    if (c != ';') continue;
    // A semicolon outside literals and comments ends the statement unless
    // it lies inside a trigger body; SQLite's test tells.
    candidate.assign(sql.substr(start, i - start));
    // In a CREATE TRIGGER, the semicolon after an inner UPDATE leaves the text incomplete and
    // scanning goes on; the one after END completes it. The copy in `candidate` supplies the
    // terminating zero the function needs.
    if (sqlite3_complete(candidate.c_str()) != 0) emit(i);
  }
  // The last statement may lack a semicolon, so the remaining text is emitted without the
  // completeness test.
  if (start < sql.size()) emit(sql.size());
  return out;
}

// Statements matching no branch, such as CREATE, keep the defaults: sent as an execution, with no
// effect on the transaction state.
StatementKind Classify(std::string_view statement) {
  StatementKind kind;
  size_t i = 0;
  const std::string first = Keyword(statement, i);
  using Send = StatementKind::Send;
  using Transaction = StatementKind::Transaction;
  if (first == "SELECT" || first == "VALUES") {
    kind.send = Send::kQuery;
  } else if (first == "EXPLAIN" || first == "PRAGMA") {
    kind.send = Send::kQueryIfColumns;
  } else if (first == "WITH") {
    // A common table expression may lead a write.
    const bool writes =
        HasKeyword(statement, "INSERT") || HasKeyword(statement, "UPDATE") ||
        HasKeyword(statement, "DELETE") || HasKeyword(statement, "REPLACE");
    kind.send = writes ? Send::kExec : Send::kQuery;
    kind.changes_rows = writes;
  } else if (first == "INSERT" || first == "UPDATE" || first == "DELETE" ||
             first == "REPLACE") {
    kind.changes_rows = true;
  } else if (first == "BEGIN") {
    kind.transaction = Transaction::kBegin;
  } else if (first == "COMMIT" || first == "END") {
    kind.transaction = Transaction::kCommit;
  } else if (first == "ROLLBACK") {
    // ROLLBACK TO a savepoint, also written ROLLBACK TRANSACTION TO, leaves the transaction open,
    // so it stays kNone.
    size_t j = i;
    std::string next = Keyword(statement, j);
    if (next == "TRANSACTION") next = Keyword(statement, j);
    if (next != "TO") kind.transaction = Transaction::kRollback;
  } else if (first == "SAVEPOINT") {
    kind.transaction = Transaction::kSavepoint;
  } else if (first == "RELEASE") {
    kind.transaction = Transaction::kRelease;
  }
  kind.returning = kind.changes_rows && HasKeyword(statement, "RETURNING");
  return kind;
}

}  // namespace sqlite3vb::remote
