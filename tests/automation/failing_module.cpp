// A component module whose registration entries fail: the four entry
// points the registration command looks for, DllRegisterServer and
// DllUnregisterServer answering a failure status (E_FAIL).
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  return int32_t(0x80004005u);
}
__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  return int32_t(0x80004005u);
}
__attribute__((visibility("default"))) int32_t DllGetClassObject() {
  return int32_t(0x80004005u);
}
__attribute__((visibility("default"))) int32_t DllCanUnloadNow() { return 1; }
}
