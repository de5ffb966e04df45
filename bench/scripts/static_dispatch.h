// StaticDispatch: the IUnknown and type-information half of the bench's own
// IDispatch objects, which live as long as the process (no reference
// counting) and describe no type. A subclass gives GetIDsOfNames and Invoke.
#ifndef QUINTERA_BENCH_SCRIPTS_STATIC_DISPATCH_H_
#define QUINTERA_BENCH_SCRIPTS_STATIC_DISPATCH_H_

#include <windows.h>
// After windows.h, which they need.
#include <oaidl.h>
#include <oleauto.h>

// COM interfaces are never deleted through a pointer, so their lack of a
// virtual destructor is no fault.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class StaticDispatch : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    *out = nullptr;
    return DISP_E_BADINDEX;
  }
};

#endif  // QUINTERA_BENCH_SCRIPTS_STATIC_DISPATCH_H_
