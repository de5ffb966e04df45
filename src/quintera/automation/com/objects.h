// The three classes as the platform sees them: instances with dual
// interfaces (vtable members call the core directly; IDispatch goes
// through the portable dispatcher), and what the module gives them.
#ifndef QUINTERA_AUTOMATION_COM_OBJECTS_H_
#define QUINTERA_AUTOMATION_COM_OBJECTS_H_

#include <oaidl.h>
#include <windows.h>

#include "quintera/common/guid.h"

namespace quintera::com {

// The platform's GUID for one of the description's identities.
constexpr GUID AsGuid(const Guid& g) {
  return GUID{g.data1,
              g.data2,
              g.data3,
              {g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
               g.data4[5], g.data4[6], g.data4[7]}};
}

// Creates a fresh instance (its creation step runs) and writes its
// interface `iid` into *out (null on failure). E_NOINTERFACE for an
// interface it does not answer to, E_OUTOFMEMORY, or the status of an error
// the creation step raised (with the error info set).
HRESULT CreateDatabase(REFIID iid, void** out) noexcept;
HRESULT CreateResultset(REFIID iid, void** out) noexcept;
HRESULT CreateCommand(REFIID iid, void** out) noexcept;

// The module (Quintera.dll) that holds this code.
HMODULE ThisModule() noexcept;

// The type information of interface `iid` from the module's own type
// library, with a new reference. The library is loaded once per process.
HRESULT TypeInfoOf(const IID& iid, ITypeInfo** out) noexcept;

}  // namespace quintera::com

#endif  // QUINTERA_AUTOMATION_COM_OBJECTS_H_
