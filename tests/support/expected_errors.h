// The error records the tests expect, as testing::Describe renders them
// ("number | source | description"), stated once for every layer. A test
// compares testing::Outcome(...) (support/raises.h) with one of these.
#ifndef QUINTERA_TESTS_SUPPORT_EXPECTED_ERRORS_H_
#define QUINTERA_TESTS_SUPPORT_EXPECTED_ERRORS_H_

#include <string>

namespace quintera::testing {

// The platform's errors (Source "Quintera").
inline const std::string kInvalidProcedureCall =
    "5 | Quintera | Invalid procedure call or argument";
inline const std::string kOverflow = "6 | Quintera | Overflow";
// The fault table expects this for std::bad_alloc, apart from the other standard exceptions, which
// become kInternalError.
inline const std::string kOutOfMemory = "7 | Quintera | Out of memory";
inline const std::string kSubscriptOutOfRange =
    "9 | Quintera | Subscript out of range";
inline const std::string kTypeMismatch = "13 | Quintera | Type mismatch";
// Expected for any exception outside the convention, even a thrown int. kFaults copies this string
// during static initialization, so it must stay defined ahead of that table.
inline const std::string kInternalError = "51 | Quintera | Internal error";
inline const std::string kBadFileName =
    "52 | Quintera | Bad file name or number";
inline const std::string kInvalidUseOfNull =
    "94 | Quintera | Invalid use of Null";
inline const std::string kMemberNotFound =
    "438 | Quintera | Object doesn't support this property or method";
inline const std::string kNamedArgumentNotFound =
    "448 | Quintera | Named argument not found";
inline const std::string kArgumentNotOptional =
    "449 | Quintera | Argument not optional";
inline const std::string kWrongArgumentCount =
    "450 | Quintera | Wrong number of arguments or invalid property "
    "assignment";
// The two literals join with nothing between them, so the space after "of" must stay.
inline const std::string kDuplicateKey =
    "457 | Quintera | This key is already associated with an element of "
    "this collection";

// The name is appended unchanged: "a.dll" ends the record in "File not found: a.dll", so pass it
// exactly as the error reports it.
inline std::string FileNotFound(const std::string& file) {
  return "53 | Quintera | File not found: " + file;
}
// Both parameters are strings, so swapping them compiles and only shows as a failed comparison.
inline std::string EntryPointNotFound(const std::string& name,
                                      const std::string& file) {
  return "453 | Quintera | Can't find DLL entry point " + name + " in " + file;
}

// The system's fixed errors.
inline const std::string kCannotCreate =
    "-9999 | database | Impossible to Create Database...Analyze the Path";
inline const std::string kFileNotCreated =
    "-9998 | database | Can't to Create the DataBase file...";
inline const std::string kCannotOpen =
    "-9997 | database | Impossible to Open Database...Analyze the Path";
// Number and source are fixed; only the description varies, so `text` must be the whole message.
inline std::string EngineError(const std::string& text) {
  return "-9995 | database | " + text;
}
// Differs from kSubscriptOutOfRange only in its source, which is enough to make a comparison with
// the other fail.
inline const std::string kResultsetOutOfRange =
    "9 | resultset | Subscript out of range";

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_EXPECTED_ERRORS_H_
