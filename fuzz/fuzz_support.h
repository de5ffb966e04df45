// What the harnesses share: a sandbox folder that every harness works in,
// the engine library linked into the harness (so the engine runs under the
// same sanitizers and coverage as the rest), and the limits that keep
// random SQL from running away with time, memory or the file system.
#ifndef QUINTERA_FUZZ_FUZZ_SUPPORT_H_
#define QUINTERA_FUZZ_FUZZ_SUPPORT_H_

namespace quintera::fuzz {

// Creates a fresh folder under $TMPDIR (else /tmp) and makes it the current
// directory; database files named without a folder land there. Removed at
// exit. libFuzzer's own paths must be absolute once this has run (the
// scripts pass them so).
void EnterSandbox();

// Removes every file in the sandbox (the databases of the previous input),
// so each input starts from the same file system.
void ClearSandbox();

// Points the core's engine binding at the engine library linked into this
// harness and installs the engine limits: on every connection no attached
// databases (so no SQL text writes a file outside the sandbox), texts and
// blobs of at most 64 KiB, and a budget of virtual-machine steps shared by
// the statements of one input (ResetEngineBudget); past it a statement is
// interrupted. SQLite's heap is capped at 256 MiB.
void UseLinkedEngine();
void ResetEngineBudget();

}  // namespace quintera::fuzz

#endif  // QUINTERA_FUZZ_FUZZ_SUPPORT_H_
