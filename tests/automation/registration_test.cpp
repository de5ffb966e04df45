// The registration entries for each platform against the published ones,
// grouped by who writes them, and the keys unregistering removes.
#include "quintera/automation/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quintera/automation/type_description.h"
#include "support/expected_registration.h"

namespace quintera::automation {
namespace {

using testing::Expand;
using testing::ExpectedValue;
using testing::kExpectedClasses;
using testing::kExpectedNeutralLocale;
using testing::kExpectedOwnLocale;
using testing::kExpectedTypeLibrary;

// The values as sorted "key | name | value" lines: the order of writing is
// no property.
std::vector<std::string> Lines(
    const std::vector<platform::RegistryValue>& values) {
  std::vector<std::string> lines;
  for (const auto& v : values) {
    lines.push_back(v.key + " | " + v.name + " | " + v.value);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(RegistrationEntriesTest, EachPlatformGetsThePublishedEntries) {
  const std::string module = "C:\\Program Files\\Quintera\\Quintera.dll";
  struct Case {
    RegistrationTarget target;
    const char* os;
    bool windows;
  };
  for (const Case& c : {Case{RegistrationTarget::kPosix, "linux", false},
                        Case{RegistrationTarget::kWin32, "win32", true},
                        Case{RegistrationTarget::kWin64, "win64", true}}) {
    SCOPED_TRACE(c.os);
    std::vector<platform::RegistryValue> type_library, own;
    for (const ExpectedValue& v : kExpectedTypeLibrary) {
      type_library.push_back(Expand(v, c.os, module));
    }
    // Windows: RegisterTypeLib writes the library's own locale and the
    // module adds the neutral one; POSIX: the neutral one only.
    if (c.windows) {
      type_library.push_back(Expand(kExpectedOwnLocale, c.os, module));
      own.push_back(Expand(kExpectedNeutralLocale, c.os, module));
    } else {
      type_library.push_back(Expand(kExpectedNeutralLocale, c.os, module));
    }
    for (const ExpectedValue& v : kExpectedClasses) {
      own.push_back(Expand(v, c.os, module));
    }

    RegistrationEntries r = RegistrationEntriesFor(c.target, module);
    EXPECT_EQ(Lines(r.type_library), Lines(type_library));
    EXPECT_EQ(Lines(r.module), Lines(own));
    std::vector<platform::RegistryValue> all = type_library;
    all.insert(all.end(), own.begin(), own.end());
    EXPECT_EQ(Lines(r.All()), Lines(all));
  }
}

// True when `key` is `owner` or lies below it (letter case ignored, as the
// store compares).
bool Under(const std::string& key, const std::string& owner) {
  if (key.size() < owner.size()) return false;
  if (key.size() > owner.size() && key[owner.size()] != '\\') return false;
  return SameName(std::string_view(key).substr(0, owner.size()), owner);
}

TEST(RegistrationEntriesTest, UnregisteringRemovesWhatTheModuleWrote) {
  const std::string tlb = "TypeLib\\{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}";
  const std::vector<std::string> classes = {
      "CLSID\\{27426F1F-9E5E-4552-8B39-F64C6156E999}", "Quintera.resultset",
      "CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}", "Quintera.database",
      "CLSID\\{BF0FFA73-2294-4F1B-8AE8-9FADE6E964F6}", "Quintera.command"};

  // POSIX: the module removes everything, the library and interfaces too.
  RegistrationEntries posix =
      RegistrationEntriesFor(RegistrationTarget::kPosix, "/m/Quintera.so");
  std::vector<std::string> expected = {
      tlb,
      classes[0],
      classes[1],
      "Interface\\{409F456E-9237-42A9-860B-710475E25361}",
      classes[2],
      classes[3],
      "Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}",
      classes[4],
      classes[5],
      "Interface\\{61A3660E-2534-48F5-96D6-55B3F6341E49}"};
  EXPECT_EQ(posix.module_keys, expected);

  // Windows: the neutral-locale key first (UnRegisterTypeLib then finds the
  // version key empty), then the classes; the rest is UnRegisterTypeLib's.
  RegistrationEntries win =
      RegistrationEntriesFor(RegistrationTarget::kWin64, "C:\\Quintera.dll");
  expected = {tlb + "\\5.0\\0"};
  expected.insert(expected.end(), classes.begin(), classes.end());
  EXPECT_EQ(win.module_keys, expected);

  // Whatever a module writes itself lies below a key it removes.
  for (const RegistrationEntries* r : {&posix, &win}) {
    for (const auto& v : r == &posix ? r->All() : r->module) {
      EXPECT_TRUE(std::any_of(
          r->module_keys.begin(), r->module_keys.end(),
          [&](const std::string& owner) { return Under(v.key, owner); }))
          << v.key << " is not removed";
    }
  }
}

// Which keys 64-bit Windows holds once for both bitnesses: a module or
// installer of one bitness must leave those while the other is registered.
TEST(RegistrationEntriesTest, SharedKeysAreTheProgIdsAndTheLibraryVersion) {
  const struct {
    const char* key;
    bool shared;
  } cases[] = {
      {"Quintera.database", true},
      {"Quintera.database\\CLSID", true},
      {"TypeLib\\{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}\\5.0", true},
      {"TypeLib\\{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}\\5.0\\FLAGS", true},
      {"TypeLib\\{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}\\5.0\\HELPDIR", true},
      {"TypeLib\\{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}\\5.0\\409\\win64",
       false},
      {"TypeLib\\{AAD7DD9F-1064-4F63-B3C6-B9AC839CC2DC}\\5.0\\0\\WIN32", false},
      {"CLSID\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}", false},
      {"clsid\\{0BE9E89A-ED96-4E72-B4A6-3A1AAD4116DB}\\InprocServer32", false},
      {"Interface\\{3BB59B00-4DE4-45FD-9CA7-B7AC3910B608}\\TypeLib", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedByBothBitnesses(c.key), c.shared) << c.key;
  }
  // Every shared value is the same for both bitnesses, so that either one
  // may write it and either one leave it for the other.
  std::vector<std::string> shared[2];
  int i = 0;
  for (RegistrationTarget t :
       {RegistrationTarget::kWin32, RegistrationTarget::kWin64}) {
    for (const auto& v : RegistrationEntriesFor(t, "C:\\m.dll").All()) {
      if (SharedByBothBitnesses(v.key)) {
        shared[i].push_back(v.key + "|" + v.name + "|" + v.value);
      }
    }
    ++i;
  }
  EXPECT_FALSE(shared[0].empty());
  EXPECT_EQ(shared[0], shared[1]);
}

}  // namespace
}  // namespace quintera::automation
