/*
 * Turns a ProgID into a live instance through its class object, passing the first failing step's
 * status back unchanged.
 */
#include "quintera/automation/component.h"

#include "quintera/platform/object_creation.h"

namespace quintera::component {

HResult CreateObject(std::string_view prog_id, DispatchObject** out) {
  if (!out) return kPointer;
  *out = nullptr;
  void* factory = nullptr;
  HResult status = platform::GetClassObjectByProgId(
      prog_id, &automation::kIidClassFactory, &factory);
  if (status != kOk) return status;
  auto* class_object = static_cast<ClassObject*>(factory);
  void* instance = nullptr;
  status = class_object->CreateInstance(nullptr, &automation::kIidDispatch,
                                        &instance);
  // Given up before the status is checked, so a failed creation leaves no class object reference
  // keeping the module loaded.
  class_object->Release();
  if (status == kOk) *out = static_cast<DispatchObject*>(instance);
  return status;
}

}  // namespace quintera::component
