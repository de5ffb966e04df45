// database's UTF-8 members: each converts its texts to UTF-16 once and runs
// the UTF-16 member, so both forms behave alike in every respect.
#include <string_view>

#include "quintera/common/platform_errors.h"
#include "quintera/common/text.h"
#include "quintera/database/database.h"
#include "quintera/errors/erros.h"

namespace quintera {

namespace {

// `text` as UTF-16; memory running out raises out of memory (7).
String Widened(std::string_view text) {
  return RaisingOutOfMemory([&] { return Utf8ToUtf16(text); });
}

}  // namespace

void database::DataBasePath(std::string_view valor) {
  DataBasePath(StringView(Widened(valor)));
}

// The members that arm a handler convert under one too, so a conversion
// that runs out of memory leaves the pending record a raise inside leaves.
Boolean database::CreateDataBase(std::string_view lstr_Path,
                                 std::string_view lstr_DataBaseName) {
  return Erros::WithHandler([&] {
    const String path = Widened(lstr_Path);
    const String name = Widened(lstr_DataBaseName);
    return CreateDataBase(StringView(path), StringView(name));
  });
}

Boolean database::OpenDataBase(std::string_view lstr_DataBasePath) {
  return Erros::WithHandler(
      [&] { return OpenDataBase(StringView(Widened(lstr_DataBasePath))); });
}

Long database::addCommand(std::string_view lstr_Command) {
  return addCommand(StringView(Widened(lstr_Command)));
}

Boolean database::Execute(std::string_view lstr_Command,
                          ResultTarget* lrs_Table, Long* llng_LinesAffected) {
  return Erros::WithHandler([&] {
    return Execute(StringView(Widened(lstr_Command)), lrs_Table,
                   llng_LinesAffected);
  });
}

}  // namespace quintera
