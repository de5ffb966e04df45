// NoDestructor<T>: a process-wide object that is made once and never
// destroyed. Objects of the library that a client may still reach while
// the process ends (an instance a host releases from its own exit-time
// destructor, after this library's static objects would have gone) are
// kept this way: their memory is the process's until it ends.
#ifndef QUINTERA_COMMON_NO_DESTRUCTOR_H_
#define QUINTERA_COMMON_NO_DESTRUCTOR_H_

#include <memory>
#include <new>
#include <utility>

namespace quintera {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  // Trivial: nothing is registered to run at exit.
  ~NoDestructor() = default;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const noexcept {
    return *std::launder(reinterpret_cast<const T*>(storage_));
  }
  T* operator->() noexcept { return &get(); }
  const T* operator->() const noexcept { return &get(); }
  T& operator*() noexcept { return get(); }
  const T& operator*() const noexcept { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace quintera

#endif  // QUINTERA_COMMON_NO_DESTRUCTOR_H_
