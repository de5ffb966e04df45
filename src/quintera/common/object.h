// Reference-counted objects that a Variant can hold (automation objects such
// as a resultset), and Ref<T>, the owning smart pointer for them.
#ifndef QUINTERA_COMMON_OBJECT_H_
#define QUINTERA_COMMON_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <utility>

#include "quintera/common/export.h"

namespace quintera {

// An object ends with its last reference. It starts with no reference: the
// first Ref (or AddRef) takes one.
class QUINTERA_API Object {
 public:
  Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Objects alive in the process, counted by every subclass; the component's
  // unload test reads it.
  static int64_t LiveCount() noexcept;

 private:
  std::atomic<int32_t> refs_{0};
};

template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(T* p) noexcept : p_(p) {  // NOLINT(google-explicit-constructor)
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) noexcept : Ref(o.get()) {}  // NOLINT
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Gives up the reference without releasing it.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace quintera

#endif  // QUINTERA_COMMON_OBJECT_H_
