// The one place where raised errors become the platform's error reports and
// back: the HRESULT, the error info object and the dispatch exception
// record.
#ifndef QUINTERA_AUTOMATION_COM_COM_ERROR_H_
#define QUINTERA_AUTOMATION_COM_COM_ERROR_H_

#include <oaidl.h>
#include <windows.h>

#include "quintera/common/platform_errors.h"
#include "quintera/common/raised_error.h"
#include "quintera/common/types.h"

namespace quintera::com {

// The status an error with `number` travels as: 0x800A0000 | n for
// 0 < n < 65536 (script clients show n again), a negative number as itself
// (the fixed errors -9999 ... -9995), and E_FAIL for 0 and numbers of 65536
// and more, which have no status form.
HRESULT HResultOf(Long number);

// The error number a client sees for `hr`: the inverse of HResultOf.
Long NumberOf(HRESULT hr);

// Stores `error` as the thread's error info (Source, Description, HelpFile,
// HelpContext; `iid` names the interface that raised it) and returns its
// status. Never throws.
HRESULT ReportError(const RaisedError& error, const IID& iid) noexcept;

// Fills `info` (when not null) with `error`: scode, Source, Description,
// HelpFile, HelpContext. Never throws; texts that cannot be allocated are
// left null.
void FillExcepInfo(const RaisedError& error, EXCEPINFO* info) noexcept;

// The error a failed call to a foreign object reports: the thread's error
// info when it has one, else `info` (when filled), else the status alone
// ("Automation error" with the status as its number).
RaisedError ErrorFromCall(HRESULT hr, const EXCEPINFO* info);

// To be called in a catch block: stores the record of the exception being
// handled (Erros::CaughtError: a raised error as it is, an allocation
// failure as 7, anything else as the internal error 51) as the thread's
// error info and, when `info` is given, in *info. Returns DISP_E_EXCEPTION
// when `info` is given, else the error's own status; E_OUTOFMEMORY when not
// even the record can be made.
HRESULT ReportCaught(const IID& iid, EXCEPINFO* info = nullptr) noexcept;

// Runs `body` and returns S_OK, or the status of what it let out, with the
// error info stored (ReportCaught). The funnel of every vtable member.
template <class F>
HRESULT Guard(const IID& iid, F&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return ReportCaught(iid);
  }
}

}  // namespace quintera::com

#endif  // QUINTERA_AUTOMATION_COM_COM_ERROR_H_
