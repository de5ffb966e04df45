// The registration entries the component must leave in the registration
// store, written out by hand (identities as published), for the tests that
// check the entries function and read the store back after registering.
#ifndef QUINTERA_TESTS_SUPPORT_EXPECTED_REGISTRATION_H_
#define QUINTERA_TESTS_SUPPORT_EXPECTED_REGISTRATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "quintera/platform/registration_store.h"

namespace quintera::testing {

// "<os>" stands for the platform key (linux, win32, win64) and "<module>"
// for the module's full path.
struct ExpectedValue {
  const char* key;
  const char* name;
  const char* value;
};

#define QT_LIBID "{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}"
#define QT_TLB "TypeLib\\" QT_LIBID "\\5.0"
#define QT_MARSHALER "{00020424-0000-0000-C000-000000000046}"

// The type library and its interfaces (RegisterTypeLib's part on Windows),
// but for the locale entries, which differ by platform.
inline constexpr ExpectedValue kExpectedTypeLibrary[] = {
    {QT_TLB, "", "Quintera"},
    {QT_TLB "\\FLAGS", "", "0"},
    {QT_TLB "\\HELPDIR", "", ""},
    {"Interface\\{409F456E-9237-42A9-860B-710475E25361}", "", "_resultset"},
    {"Interface\\{409F456E-9237-42A9-860B-710475E25361}\\ProxyStubClsid", "",
     QT_MARSHALER},
    {"Interface\\{409F456E-9237-42A9-860B-710475E25361}\\ProxyStubClsid32", "",
     QT_MARSHALER},
    {"Interface\\{409F456E-9237-42A9-860B-710475E25361}\\TypeLib", "",
     QT_LIBID},
    {"Interface\\{409F456E-9237-42A9-860B-710475E25361}\\TypeLib", "Version",
     "5.0"},
    {"Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}", "", "_database"},
    {"Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}\\ProxyStubClsid", "",
     QT_MARSHALER},
    {"Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}\\ProxyStubClsid32", "",
     QT_MARSHALER},
    {"Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}\\TypeLib", "",
     QT_LIBID},
    {"Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}\\TypeLib", "Version",
     "5.0"},
    {"Interface\\{61A3660E-2534-48F5-96D6-55B3F6341E49}", "", "_command"},
    {"Interface\\{61A3660E-2534-48F5-96D6-55B3F6341E49}\\ProxyStubClsid", "",
     QT_MARSHALER},
    {"Interface\\{61A3660E-2534-48F5-96D6-55B3F6341E49}\\ProxyStubClsid32", "",
     QT_MARSHALER},
    {"Interface\\{61A3660E-2534-48F5-96D6-55B3F6341E49}\\TypeLib", "",
     QT_LIBID},
    {"Interface\\{61A3660E-2534-48F5-96D6-55B3F6341E49}\\TypeLib", "Version",
     "5.0"},
};

// The library under its own locale (Windows) and the neutral one (both).
inline constexpr ExpectedValue kExpectedOwnLocale = {QT_TLB "\\409\\<os>", "",
                                                     "<module>"};
inline constexpr ExpectedValue kExpectedNeutralLocale = {QT_TLB "\\0\\<os>", "",
                                                         "<module>"};

// The classes, resultset first, the added command last; the friendly name
// is the ProgID.
inline constexpr ExpectedValue kExpectedClasses[] = {
    {"CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}", "", "Quintera.resultset"},
    {"CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}\\InprocServer32", "",
     "<module>"},
    {"CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}\\InprocServer32",
     "ThreadingModel", "Apartment"},
    {"CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}\\ProgID", "",
     "Quintera.resultset"},
    {"CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}\\TypeLib", "", QT_LIBID},
    {"CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}\\VERSION", "", "5.0"},
    {"Quintera.resultset", "", "Quintera.resultset"},
    {"Quintera.resultset\\CLSID", "", "{27426F1F-9E5E-4552-8B39-F64C6156E999}"},
    {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}", "", "Quintera.database"},
    {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\InprocServer32", "",
     "<module>"},
    {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\InprocServer32",
     "ThreadingModel", "Apartment"},
    {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\ProgID", "",
     "Quintera.database"},
    {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\TypeLib", "", QT_LIBID},
    {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\VERSION", "", "5.0"},
    {"Quintera.database", "", "Quintera.database"},
    {"Quintera.database\\CLSID", "", "{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}"},
    {"CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}", "", "Quintera.command"},
    {"CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}\\InprocServer32", "",
     "<module>"},
    {"CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}\\InprocServer32",
     "ThreadingModel", "Apartment"},
    {"CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}\\ProgID", "",
     "Quintera.command"},
    {"CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}\\TypeLib", "", QT_LIBID},
    {"CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}\\VERSION", "", "5.0"},
    {"Quintera.command", "", "Quintera.command"},
    {"Quintera.command\\CLSID", "", "{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}"},
};

#undef QT_MARSHALER
#undef QT_TLB
#undef QT_LIBID

// `text` with "<os>" and "<module>" replaced.
inline std::string Expand(std::string text, std::string_view os,
                          std::string_view module) {
  for (auto [from, to] :
       {std::pair<std::string_view, std::string_view>{"<os>", os},
        {"<module>", module}}) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

inline platform::RegistryValue Expand(const ExpectedValue& v,
                                      std::string_view os,
                                      std::string_view module) {
  return {Expand(v.key, os, module), v.name, Expand(v.value, os, module)};
}

// Every value the component leaves in the store on a platform: for POSIX
// (`own_locale` false) the module's whole registration, for Windows that of
// regsvr32 (RegisterTypeLib's entries and the module's own).
inline std::vector<platform::RegistryValue> ExpectedStore(
    std::string_view os, std::string_view module, bool own_locale) {
  std::vector<platform::RegistryValue> all;
  for (const ExpectedValue& v : kExpectedTypeLibrary) {
    all.push_back(Expand(v, os, module));
  }
  if (own_locale) all.push_back(Expand(kExpectedOwnLocale, os, module));
  all.push_back(Expand(kExpectedNeutralLocale, os, module));
  for (const ExpectedValue& v : kExpectedClasses) {
    all.push_back(Expand(v, os, module));
  }
  return all;
}

}  // namespace quintera::testing

#endif  // QUINTERA_TESTS_SUPPORT_EXPECTED_REGISTRATION_H_
