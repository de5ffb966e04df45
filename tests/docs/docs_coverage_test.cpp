// The reference and the error table cover what the code has: every member
// of every class in the type description appears in its class's section of
// docs/reference.md, and every error of the code (each number of the
// platform's table, the fixed errors and the command's own as raised) has a
// row in the table of docs/errors.md, the raised ones under their Source.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quintera/automation/type_description.h"
#include "quintera/command/command.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/database/database.h"
#include "quintera/errors/erros.h"
#include "support/temp_dir.h"

namespace quintera {
namespace {

std::string ReadDoc(const std::string& name) {
  std::ifstream in(std::string(QUINTERA_DOCS_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the line `heading` to the next heading of the same level
// or higher ("## " for a "## " heading); empty when there is none.
std::string Section(const std::string& doc, const std::string& heading) {
  size_t start = doc.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  size_t end = doc.find("\n## ", start + heading.size() + 1);
  return doc.substr(start, end == std::string::npos ? end : end - start);
}

// Whether `name` is named in `text` as code (`Name`, `Name(...)`) or in a
// heading ("### Name", "### Count and Columns").
bool Names(const std::string& text, const std::string& name) {
  const std::regex code("`" + name + "[`( ]");
  const std::regex heading("\n#+ [^\n]*\\b" + name + "\\b");
  return std::regex_search(text, code) || std::regex_search(text, heading);
}

TEST(DocsCoverage, EveryMemberOfEveryClassIsInItsReferenceSection) {
  const std::string reference = ReadDoc("reference.md");
  ASSERT_FALSE(reference.empty());
  size_t members = 0;
  for (const automation::ClassDesc& cls : automation::kLibrary.classes) {
    const std::string name(cls.name);
    const std::string section = Section(reference, "## Class `" + name + "`");
    ASSERT_FALSE(section.empty()) << "no section '## Class `" << name << "`'";
    EXPECT_NE(reference.find(std::string(cls.prog_id)), std::string::npos)
        << cls.prog_id;
    for (const automation::MemberDesc& m : cls.default_interface->members) {
      ++members;
      EXPECT_TRUE(Names(section, std::string(m.name)))
          << name << "." << m.name << " is not in its reference section";
    }
  }
  EXPECT_GT(members, 30u);
}

// One row of a table in errors.md: its first cell's numbers and its Source.
struct Row {
  std::set<long> numbers;
  std::string source;
};

std::vector<Row> TableRows(const std::string& section, bool with_source) {
  std::vector<Row> rows;
  std::istringstream lines(section);
  std::string line;
  const std::regex number("-?[0-9]+");
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line[0] != '|' || line[1] == '-') continue;
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream parts(line.substr(1));
    while (std::getline(parts, cell, '|')) {
      cells.push_back(std::regex_replace(cell, std::regex("^ +| +$"), ""));
    }
    if (cells.size() < 2) continue;
    Row row;
    for (std::sregex_iterator it(cells[0].begin(), cells[0].end(), number), end;
         it != end; ++it) {
      row.numbers.insert(std::stol(it->str()));
    }
    row.source = with_source ? cells[1] : "Quintera";
    if (!row.numbers.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

bool Listed(const std::vector<Row>& rows, long number,
            const std::string& source) {
  for (const Row& r : rows) {
    if (r.numbers.count(number) && r.source == source) return true;
  }
  return false;
}

// Number and Source of what `raise` throws.
template <typename F>
std::pair<long, std::string> Raised(F raise) {
  try {
    raise();
  } catch (const RaisedError& e) {
    return {e.Number, Utf16ToUtf8(e.Source)};
  }
  return {0, "nothing raised"};
}

TEST(DocsCoverage, EveryErrorTheCodeRaisesHasARowUnderItsSource) {
  const std::string errors = ReadDoc("errors.md");
  const std::string table = Section(errors, "## The table");
  ASSERT_FALSE(table.empty());
  const size_t platform = table.find("### Platform errors");
  ASSERT_NE(platform, std::string::npos);
  const std::vector<Row> fixed = TableRows(table.substr(0, platform), true);
  const std::vector<Row> platform_rows =
      TableRows(table.substr(platform), false);

  // The platform's table: every number it has a text of its own for.
  const std::string unknown =
      Utf16ToUtf8(MakePlatformError(PlatformError(0)).Description);
  std::vector<long> platform_numbers;
  for (long n = 1; n < 70000; ++n) {
    if (Utf16ToUtf8(MakePlatformError(PlatformError(n)).Description) !=
        unknown) {
      platform_numbers.push_back(n);
    }
  }
  EXPECT_GE(platform_numbers.size(), 16u);
  // Under Source "Quintera", or under the class that raises it with its own
  // Source (424 is the command's).
  auto anywhere = [&](long n) {
    for (const std::vector<Row>* rows : {&platform_rows, &fixed}) {
      for (const Row& r : *rows) {
        if (r.numbers.count(n)) return true;
      }
    }
    return false;
  };
  for (long n : platform_numbers) {
    EXPECT_TRUE(anywhere(n))
        << "platform error " << n << " has no row in errors.md";
  }

  // The fixed errors and the command's own, as the code raises them.
  testing::TempDir dir;
  std::vector<std::pair<long, std::string>> raised = {
      Raised([] { Erros::RaiseCannotCreate(u"database"); }),
      Raised([] { Erros::RaiseFileNotCreated(u"database"); }),
      Raised([] { Erros::RaiseCannotOpen(u"database"); }),
      Raised([] { Erros::RaiseEngineError(u"text", u"database"); }),
      Raised([] { Erros::RaiseOutOfRange(u"resultset"); }),
  };
  Ref<database> db = MakeRef<database>();
  Ref<command> cmd = MakeRef<command>();
  raised.push_back(Raised([&] { cmd->Prepare(db.get(), u"SELECT 1"); }));
  db->CreateDataBase(dir.Folder(), u"docs");
  raised.push_back(Raised([&] { cmd->Prepare(db.get(), u"  "); }));
  raised.push_back(
      Raised([&] { cmd->Prepare(db.get(), u"SELECT nothing FROM nowhere"); }));
  db->CloseDataBase();
  for (const auto& [number, source] : raised) {
    EXPECT_TRUE(Listed(fixed, number, source))
        << "error " << number << " (" << source
        << ") has no row in errors.md's fixed errors";
  }
  EXPECT_EQ(raised[5].first, -9994);
  EXPECT_EQ(raised[6].first, -9993);
  EXPECT_EQ(raised[7], std::make_pair(-9995L, std::string("command")));
}

}  // namespace
}  // namespace quintera
