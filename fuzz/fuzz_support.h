// What the harnesses share: a sandbox folder that every harness works in,
// the engine library linked into the harness (so the engine runs under the
// same sanitizers and coverage as the rest), the limits that keep random
// SQL from running away with time, memory or the file system, and the
// random values of every scalar Variant kind.
#ifndef QUINTERA_FUZZ_FUZZ_SUPPORT_H_
#define QUINTERA_FUZZ_FUZZ_SUPPORT_H_

#include <fuzzer/FuzzedDataProvider.h>

#include "quintera/common/types.h"
#include "quintera/common/variant.h"

namespace quintera::fuzz {

// For a harness that runs the engine, from LLVMFuzzerInitialize: creates a
// fresh folder under $TMPDIR (else /tmp), removed at exit, and makes it the
// current directory, so database files named without a folder land there
// (libFuzzer's own paths must then be absolute; the scripts pass them so).
// Then points the core's engine binding at the engine library linked into
// this harness and installs the engine limits: on every connection no
// attached databases (so no SQL text writes a file outside the sandbox),
// texts and blobs of at most 64 KiB, and a budget of virtual-machine steps
// shared by the statements of one input; past it a statement is
// interrupted. SQLite's heap is capped at 256 MiB.
void StartEngineHarness();

// At the start of every input of such a harness: removes every file in the
// sandbox (the databases of the previous input) and refills the step
// budget, so each input starts from the same files and the same budget.
void StartInput();

// A random double, often one of the values conversions trip on: signed
// zeros, halves that round either way, the ends of the Long and Date
// ranges and just past them, huge values, NaN and the infinities.
double PickDouble(FuzzedDataProvider& in);

// The scalar kinds ScalarOfKind makes, numbered 0..kScalarKinds-1: Empty,
// Null, Integer, Long (small and any), Single, Double, Currency, Date,
// String (twice as often as the others), Boolean, Error, Byte, LongLong,
// ULongLong, Decimal, and a byte array. A harness draws a number from 0 to
// kScalarKinds - 1 plus the count of kinds of its own (arrays, objects) and
// hands the numbers below kScalarKinds to ScalarOfKind.
inline constexpr int kScalarKinds = 18;
using TextPicker = String (*)(FuzzedDataProvider&);
Variant ScalarOfKind(int kind, FuzzedDataProvider& in, TextPicker text);

}  // namespace quintera::fuzz

#endif  // QUINTERA_FUZZ_FUZZ_SUPPORT_H_
