// The engine library's seven functions as linked into a harness, by name.
#ifndef QUINTERA_FUZZ_LINKED_ENGINE_H_
#define QUINTERA_FUZZ_LINKED_ENGINE_H_

namespace quintera::fuzz {

// The address of the engine function `name`, or null.
void* LinkedEngineFunction(const char* name);

}  // namespace quintera::fuzz

#endif  // QUINTERA_FUZZ_LINKED_ENGINE_H_
