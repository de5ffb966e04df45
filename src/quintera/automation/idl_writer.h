// The Windows interface definition (MIDL syntax, compiled to the type
// library by widl or MIDL) printed from the type description, so the type
// library states exactly what the dispatcher serves.
#ifndef QUINTERA_AUTOMATION_IDL_WRITER_H_
#define QUINTERA_AUTOMATION_IDL_WRITER_H_

#include <string>

#include "quintera/automation/type_description.h"

namespace quintera::automation {

// The IDL text of `library`: a library block importing its imported
// library, each class's default interface as a dual interface derived from
// IDispatch (members in slot order with id, propget/propput, in, out,
// optional and retval attributes), then the coclasses. Unnamed parameters
// (a property write's value) and results stay unnamed. The same data gives
// the same text, byte for byte.
std::string WriteIdl(const LibraryDesc& library);

}  // namespace quintera::automation

#endif  // QUINTERA_AUTOMATION_IDL_WRITER_H_
