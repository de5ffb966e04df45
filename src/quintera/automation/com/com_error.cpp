/*
 * Carries errors across the COM boundary in both directions. Going out, ReportCaught turns the
 * exception being handled into a record, fills the caller's EXCEPINFO if there is one and stores
 * the same record as the thread's error info. Coming in, ErrorFromCall builds a RaisedError from
 * those two places or from the bare status. HResultOf and NumberOf translate the number on the
 * way.
 */
#include "quintera/automation/com/com_error.h"

#include <string>

#include "quintera/automation/com/com_ptr.h"
#include "quintera/common/text.h"
#include "quintera/errors/erros.h"

namespace quintera::com {

namespace {

// Detach gives up ownership, so whoever receives the EXCEPINFO must free its texts.
BSTR Copy(StringView text) noexcept { return Bstr::Copy(text).Detach(); }

String Text(BSTR s) {
  // The length is taken from the BSTR itself, so embedded nulls do not cut the text.
  return s ? String(reinterpret_cast<const char16_t*>(s), ::SysStringLen(s))
           : String();
}

}  // namespace

HRESULT HResultOf(Long number) {
  if (number > 0 && number < 65536) {
    // Number 13 becomes 0x800A000D, which NumberOf turns back into 13.
    return static_cast<HRESULT>(0x800A0000u | static_cast<uint32_t>(number));
  }
  if (number < 0) return static_cast<HRESULT>(number);
  return E_FAIL;
}

Long NumberOf(HRESULT hr) {
  uint32_t u = static_cast<uint32_t>(hr);
  if ((u & 0xFFFF0000u) == 0x800A0000u) return static_cast<Long>(u & 0xFFFF);
  // E_FAIL (0x80004005) comes out as -2147467259, so a 0 or 65536 that HResultOf sent as E_FAIL
  // does not return as itself.
  return static_cast<Long>(hr);
}

HRESULT ReportError(const RaisedError& error, const IID& iid) noexcept {
  HRESULT hr = HResultOf(error.Number);
  ComPtr<ICreateErrorInfo> create;
  // Without an error object the caller still gets the status; only the texts are lost.
  if (FAILED(::CreateErrorInfo(create.put()))) return hr;
  create->SetGUID(iid);
  // The platform copies the texts; a null from a failed copy is no text.
  create->SetSource(Bstr::Copy(error.Source).get());
  create->SetDescription(Bstr::Copy(error.Description).get());
  create->SetHelpFile(Bstr::Copy(error.HelpFile).get());
  create->SetHelpContext(static_cast<DWORD>(error.HelpContext));
  if (auto info = create.As<IErrorInfo>(IID_IErrorInfo)) {
    ::SetErrorInfo(0, info.get());
  }
  return hr;
}

HRESULT ReportCaught(const IID& iid, EXCEPINFO* info) noexcept {
  try {
    const RaisedError error = Erros::CaughtError();
    FillExcepInfo(error, info);
    const HRESULT hr = ReportError(error, iid);
    // DISP_E_EXCEPTION tells a dispatch caller to look in the EXCEPINFO, where scode holds the
    // real status.
    return info ? DISP_E_EXCEPTION : hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void FillExcepInfo(const RaisedError& error, EXCEPINFO* info) noexcept {
  if (!info) return;
  *info = EXCEPINFO{};
  info->scode = HResultOf(error.Number);
  info->bstrSource = Copy(error.Source);
  info->bstrDescription = Copy(error.Description);
  info->bstrHelpFile = error.HelpFile.empty() ? nullptr : Copy(error.HelpFile);
  info->dwHelpContext = static_cast<DWORD>(error.HelpContext);
}

RaisedError ErrorFromCall(HRESULT hr, const EXCEPINFO* info) {
  ComPtr<IErrorInfo> pending;
  // GetErrorInfo also clears the thread's error info, so this error cannot be picked up again by a
  // later call.
  if (::GetErrorInfo(0, pending.put()) == S_OK && pending) {
    // Held until the record is built: building it may throw.
    Bstr source, description, help_file;
    DWORD context = 0;
    pending->GetSource(source.put());
    pending->GetDescription(description.put());
    pending->GetHelpFile(help_file.put());
    pending->GetHelpContext(&context);
    return RaisedError(NumberOf(hr), Text(source.get()),
                       Text(description.get()), Text(help_file.get()),
                       static_cast<Long>(context));
  }
  if (info && (info->scode != 0 || info->bstrDescription)) {
    // A record with a description but a zero scode takes its number from the call's status.
    HRESULT code = info->scode ? info->scode : hr;
    return RaisedError(NumberOf(code), Text(info->bstrSource),
                       Text(info->bstrDescription), Text(info->bstrHelpFile),
                       static_cast<Long>(info->dwHelpContext));
  }
  return RaisedError(NumberOf(hr), String(kPlatformSource),
                     u"Automation error");
}

}  // namespace quintera::com
