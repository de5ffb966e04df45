#include "quintera/automation/com/com_error.h"

#include <string>

#include "quintera/common/text.h"

namespace quintera::com {

namespace {

BSTR Copy(StringView text) noexcept {
  return ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                             static_cast<UINT>(text.size()));
}

String Text(BSTR s) {
  return s ? String(reinterpret_cast<const char16_t*>(s), ::SysStringLen(s))
           : String();
}

}  // namespace

HRESULT HResultOf(Long number) {
  if (number > 0 && number < 65536) {
    return static_cast<HRESULT>(0x800A0000u | static_cast<uint32_t>(number));
  }
  if (number < 0) return static_cast<HRESULT>(number);
  return E_FAIL;
}

Long NumberOf(HRESULT hr) {
  uint32_t u = static_cast<uint32_t>(hr);
  if ((u & 0xFFFF0000u) == 0x800A0000u) return static_cast<Long>(u & 0xFFFF);
  return static_cast<Long>(hr);
}

HRESULT ReportError(const RaisedError& error, const IID& iid) noexcept {
  HRESULT hr = HResultOf(error.Number);
  ICreateErrorInfo* create = nullptr;
  if (FAILED(::CreateErrorInfo(&create))) return hr;
  create->SetGUID(iid);
  // The platform copies the texts; a null from a failed copy is no text.
  BSTR source = Copy(error.Source);
  BSTR description = Copy(error.Description);
  BSTR help_file = Copy(error.HelpFile);
  create->SetSource(source);
  create->SetDescription(description);
  create->SetHelpFile(help_file);
  create->SetHelpContext(static_cast<DWORD>(error.HelpContext));
  ::SysFreeString(source);
  ::SysFreeString(description);
  ::SysFreeString(help_file);
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo,
                                       reinterpret_cast<void**>(&info)))) {
    ::SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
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
  RaisedError e;
  IErrorInfo* pending = nullptr;
  if (::GetErrorInfo(0, &pending) == S_OK && pending) {
    BSTR source = nullptr, description = nullptr, help_file = nullptr;
    DWORD context = 0;
    pending->GetSource(&source);
    pending->GetDescription(&description);
    pending->GetHelpFile(&help_file);
    pending->GetHelpContext(&context);
    pending->Release();
    e = RaisedError(NumberOf(hr), Text(source), Text(description),
                    Text(help_file), static_cast<Long>(context));
    ::SysFreeString(source);
    ::SysFreeString(description);
    ::SysFreeString(help_file);
    return e;
  }
  if (info && (info->scode != 0 || info->bstrDescription)) {
    HRESULT code = info->scode ? info->scode : hr;
    return RaisedError(NumberOf(code), Text(info->bstrSource),
                       Text(info->bstrDescription), Text(info->bstrHelpFile),
                       static_cast<Long>(info->dwHelpContext));
  }
  return RaisedError(NumberOf(hr), String(kPlatformSource),
                     u"Automation error");
}

}  // namespace quintera::com
