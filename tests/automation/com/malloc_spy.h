// A malloc spy on the task allocator (BSTRs and SAFEARRAYs come from it),
// for tests that count what a call allocates or leaves allocated. BSTRs
// reach it only with the platform's cache off (OANOCACHE=1). The spy itself
// allocates nothing: it keeps a fixed table of the first blocks it sees.
#ifndef QUINTERA_TESTS_AUTOMATION_COM_MALLOC_SPY_H_
#define QUINTERA_TESTS_AUTOMATION_COM_MALLOC_SPY_H_

#include <objbase.h>

namespace quintera::com {

// COM interfaces are never deleted through a pointer, so the lack of a
// virtual destructor is no fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class MallocSpy final : public IMallocSpy {
 public:
  void Start() {
    allocated_ = 0;
    recorded_ = 0;
    on_ = true;
  }
  // Stops counting; the blocks allocated since Start.
  long Stop() {
    on_ = false;
    return allocated_;
  }
  // Stops counting; of the blocks allocated since Start (the first kMax),
  // those not freed since.
  int Live() {
    on_ = false;
    int live = 0;
    for (int i = 0; i < recorded_; ++i) live += blocks_[i] != nullptr;
    return live;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cb) override { return cb; }
  void* STDMETHODCALLTYPE PostAlloc(void* p) override {
    if (on_ && p) {
      ++allocated_;
      if (recorded_ < kMax) blocks_[recorded_++] = p;
    }
    return p;
  }
  void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
    Forget(p);
    return p;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T cb, void** out,
                                      BOOL) override {
    Forget(p);
    *out = p;
    return cb;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override {
    return PostAlloc(p);
  }
  void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cb, BOOL) override { return cb; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override {
    return actual;
  }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  void Forget(void* p) {
    for (int i = 0; i < recorded_; ++i) {
      if (blocks_[i] == p) blocks_[i] = nullptr;
    }
  }
  static constexpr int kMax = 256;
  void* blocks_[kMax] = {};
  int recorded_ = 0;
  long allocated_ = 0;
  bool on_ = false;
};
#pragma GCC diagnostic pop

}  // namespace quintera::com

#endif  // QUINTERA_TESTS_AUTOMATION_COM_MALLOC_SPY_H_
