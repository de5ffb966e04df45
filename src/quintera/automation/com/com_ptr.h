// Owning holders for what the adapter gets from the platform: interface
// pointers (released once), BSTRs (freed once), VARIANTs (cleared once) and
// the texts of an EXCEPINFO. Each frees what it holds when it ends, also when
// a call in between throws; copies are deleted, moves hand over.
#ifndef QUINTERA_AUTOMATION_COM_COM_PTR_H_
#define QUINTERA_AUTOMATION_COM_COM_PTR_H_

#include <oaidl.h>
#include <windows.h>

#include <utility>

#include "quintera/common/types.h"

namespace quintera::com {

// An interface pointer with one reference of its own.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over the reference `p` carries.
  static ComPtr Adopt(T* p) noexcept {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Takes a new reference on `p`.
  static ComPtr Share(T* p) noexcept {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // The slot for an out parameter; what was held is released first.
  T** put() noexcept {
    Reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // The interface `iid` of the held object, or an empty holder.
  template <class U>
  ComPtr<U> As(REFIID iid) const noexcept {
    ComPtr<U> other;
    if (p_ && FAILED(p_->QueryInterface(iid, other.put_void()))) {
      return ComPtr<U>();
    }
    return other;
  }

  void Reset() noexcept {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// A BSTR of its own (null is the empty text).
class Bstr {
 public:
  Bstr() = default;
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      ::SysFreeString(s_);
      s_ = std::exchange(other.s_, nullptr);
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(s_); }

  // A copy of `text`; null when the platform allocator fails.
  static Bstr Copy(StringView text) noexcept {
    Bstr b;
    b.s_ = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                               static_cast<UINT>(text.size()));
    return b;
  }

  BSTR get() const noexcept { return s_; }
  // The slot for an out parameter; what was held is freed first.
  BSTR* put() noexcept {
    ::SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  // Gives up the text without freeing it.
  BSTR Detach() noexcept { return std::exchange(s_, nullptr); }

 private:
  BSTR s_ = nullptr;
};

// A VARIANT that is cleared when the holder ends.
class VariantHolder {
 public:
  VariantHolder() noexcept { ::VariantInit(&v_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  ~VariantHolder() { ::VariantClear(&v_); }

  VARIANT* get() noexcept { return &v_; }
  const VARIANT& operator*() const noexcept { return v_; }

 private:
  VARIANT v_;
};

// An EXCEPINFO whose texts are freed when the holder ends.
class ExcepInfo {
 public:
  ExcepInfo() = default;
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
  ~ExcepInfo() {
    ::SysFreeString(info_.bstrSource);
    ::SysFreeString(info_.bstrDescription);
    ::SysFreeString(info_.bstrHelpFile);
  }

  EXCEPINFO* get() noexcept { return &info_; }
  const EXCEPINFO* operator->() const noexcept { return &info_; }

 private:
  EXCEPINFO info_{};
};

}  // namespace quintera::com

#endif  // QUINTERA_AUTOMATION_COM_COM_PTR_H_
