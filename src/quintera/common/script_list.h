// ScriptList: what an object a script engine made to hold a list (a
// JScript array) or to wrap an array (a JScript VBArray) offers the core,
// so a member that takes an array takes such an object too. The component's
// adapter implements it for the foreign objects it receives. Internal: not an
// installed header.
#ifndef QUINTERA_COMMON_SCRIPT_LIST_H_
#define QUINTERA_COMMON_SCRIPT_LIST_H_

#include <vector>

#include "quintera/common/variant.h"

namespace quintera {

class ScriptList {
 public:
  // Replaces `elements` with the list's elements in order, from index 0
  // (an element the list lacks reads as Empty), and answers true; answers
  // false, `elements` unspecified, when the object holds no list. Raises
  // what reading an element raises.
  virtual bool ReadElements(std::vector<Variant>& elements) = 0;
  // Replaces `array` with the array the object wraps (JScript's VBArray
  // wraps one the script was handed), its bounds and cells as they are,
  // and answers true; answers false, `array` unchanged, when the object
  // wraps none. Raises what reading a cell raises.
  virtual bool ReadArray(Variant& array) = 0;

 protected:
  ~ScriptList() = default;
};

}  // namespace quintera

#endif  // QUINTERA_COMMON_SCRIPT_LIST_H_
