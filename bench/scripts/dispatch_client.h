// What the script-path benchmarks share as IDispatch clients: a clock, an
// object created by ProgID, and a member's ID; each fails the program with
// a message when the platform refuses.
#ifndef QUINTERA_BENCH_SCRIPTS_DISPATCH_CLIENT_H_
#define QUINTERA_BENCH_SCRIPTS_DISPATCH_CLIENT_H_

#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// Seconds on the performance counter.
inline double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(frequency.QuadPart);
}

inline IDispatch* Create(const wchar_t* prog_id) {
  CLSID clsid;
  IDispatch* object = nullptr;
  if (FAILED(CLSIDFromProgID(prog_id, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IDispatch,
                              reinterpret_cast<void**>(&object)))) {
    std::fprintf(stderr, "cannot create %ls\n", prog_id);
    std::exit(2);
  }
  return object;
}

inline DISPID IdOf(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT,
                                   &id))) {
    std::fprintf(stderr, "unknown name %ls\n", name);
    std::exit(2);
  }
  return id;
}

#endif  // QUINTERA_BENCH_SCRIPTS_DISPATCH_CLIENT_H_
