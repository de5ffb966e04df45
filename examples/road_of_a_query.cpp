// The road of a query through the object model: create a database file,
// load rows with one batch, run a query with a join and an aggregate, and
// print its result table (header row first, then the data rows).
//
// Usage: road_of_a_query [folder]
// Without a folder, a new temporary folder is used and removed afterwards; a
// folder given is created when missing and keeps orders.db.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quintera/common/conversions.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/text.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"

using namespace quintera;

namespace {

std::string U8(StringView s) { return Utf16ToUtf8(s); }

// The columns a terminal gives the UTF-8 text: two for the wide and
// full-width characters of East Asian scripts (a CJK city name), none for
// combining marks and zero-width characters, one for the rest.
int ColumnsOf(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0xFE00 && c <= 0xFE0F)) {
    return 0;
  }
  const bool wide =
      (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

size_t Width(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                                        : 4;
    char32_t c = length == 1 ? char32_t{lead}
                             : static_cast<char32_t>(lead & (0x7F >> length));
    for (size_t k = 1; k < length && i + k < s.size(); ++k) {
      c = (c << 6) |
          static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    n += static_cast<size_t>(ColumnsOf(c));
    i += length;
  }
  return n;
}

void PrintTable(resultset& rs) {
  // Read every cell through the cursor: the header row, then each data row.
  std::vector<std::vector<std::string>> rows;
  auto read_row = [&] {
    std::vector<std::string> row;
    for (Long c = 0; c < rs.Columns(); ++c) {
      Variant v = rs.Value(Variant::Long(c));
      row.push_back(v.IsNull() ? "NULL" : U8(ToText(v)));
    }
    rows.push_back(std::move(row));
  };
  read_row();  // the cursor stands on the header row after the load
  while (rs.hasNext()) read_row();

  std::vector<size_t> width(static_cast<size_t>(rs.Columns()), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      width[c] = std::max(width[c], Width(row[c]));
    }
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& cell = rows[r][c];
      line +=
          (c ? " | " : "") + cell + std::string(width[c] - Width(cell), ' ');
    }
    std::printf("%s\n", line.c_str());
    if (r == 0) {
      std::string rule;
      for (size_t c = 0; c < width.size(); ++c) {
        rule += (c ? "-+-" : "") + std::string(width[c], '-');
      }
      std::printf("%s\n", rule.c_str());
    }
  }
}

int Run(const std::string& folder, bool temporary) {
  database db;
  // One separator between the folder and the file, whether or not the
  // folder given ends in one.
  std::string prefix = folder;
  while (prefix.size() > 1 && (prefix.back() == '/' || prefix.back() == '\\')) {
    prefix.pop_back();
  }
  if (prefix != "/") prefix += "/";
  db.CreateDataBase(Utf8ToUtf16(prefix), u"orders");
  std::printf("database: %s (handle %d)%s\n", U8(db.DataBasePath()).c_str(),
              db.Handle(),
              temporary ? "\n          in a temporary folder, removed when the "
                          "demo ends (give a FOLDER to keep it)"
                        : "");

  // The batch starts the tables afresh, so a run on a folder that holds the
  // database of an earlier run shows the same result.
  db.addCommand(u"DROP TABLE IF EXISTS purchase");
  db.addCommand(u"DROP TABLE IF EXISTS customer");
  db.addCommand(
      u"CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT, city TEXT)");
  db.addCommand(
      u"CREATE TABLE purchase(id INTEGER PRIMARY KEY, customer INTEGER "
      u"REFERENCES customer(id), amount REAL)");
  const char16_t* customers[][2] = {
      {u"Ana", u"Lisboa"},        {u"Bj\u00f6rn", u"Malm\u00f6"},
      {u"Chen", u"\u4e0a\u6d77"}, {u"Dara", u"Dublin"},
      {u"Emeka", u"Lagos"},       {u"F\u00e1tima", u"Porto"},
  };
  for (int i = 0; i < 6; ++i) {
    db.addCommand(u"INSERT INTO customer VALUES (" +
                  Utf8ToUtf16(std::to_string(i + 1)) + u", '" +
                  customers[i][0] + u"', '" + customers[i][1] + u"')");
  }
  for (int i = 0; i < 36; ++i) {
    int customer = i % 5 + 1;  // the sixth customer buys nothing
    double amount = 10.0 + (i * 37 % 100) / 4.0;
    db.addCommand(u"INSERT INTO purchase(customer, amount) VALUES (" +
                  Utf8ToUtf16(std::to_string(customer)) + u", " +
                  Utf8ToUtf16(std::to_string(amount)) + u")");
  }
  Long error_line = -1;
  db.ExecuteAll(&error_line);
  std::printf("batch: 46 commands committed in one transaction\n\n");

  resultset rs;
  Long rows = 0;
  db.Execute(
      u"SELECT c.name AS Customer, c.city AS City, count(p.id) AS Purchases, "
      u"round(sum(p.amount), 2) AS Total "
      u"FROM customer c LEFT JOIN purchase p ON p.customer = c.id "
      u"GROUP BY c.id ORDER BY Total DESC",
      &rs, &rows);
  PrintTable(rs);
  std::printf("\n%d rows; Total of row 1 by name: %s\n", rows,
              [&] {
                rs.MoveTo(1);
                return U8(ToText(rs.Value(Variant::String(u"total"))));
              }()
                  .c_str());
  db.CloseDataBase();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  bool temporary = argc < 2;
  if (temporary) {
    // A new folder of our own; create_directory refuses one that exists.
    std::random_device random;
    std::filesystem::path dir;
    do {
      dir = std::filesystem::temp_directory_path() /
            ("quintera-demo-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    folder = dir.string();
  } else {
    folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
  }
  int status;
  try {
    status = Run(folder, temporary);
  } catch (const RaisedError& e) {
    std::fprintf(stderr, "error %d (%s): %s\n", e.Number, U8(e.Source).c_str(),
                 U8(e.Description).c_str());
    status = 1;
  }
  if (temporary) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::printf("\nremoved the temporary folder %s\n", folder.c_str());
  }
  return status;
}
