// quintera_wxigen: writes the installer's registry fragments from the
// component's registration entries, so that the MSI packages register
// exactly what DllRegisterServer registers.
//
//   quintera_wxigen DIR          writes DIR/registry-win64.wxi,
//                                DIR/registry-win32.wxi,
//                                DIR/registry-shared.wxi,
//                                DIR/registry-wine64.wxi
//   quintera_wxigen --check DIR  exits 1, naming the file, when a file in
//                                DIR differs from what it would write
//
// The entries split by what the two bitnesses of 64-bit Windows share
// (automation::SharedByBothBitnesses). Each bitness's own keys, CLSID\ and
// Interface\ keys and the type library's platform entries, go into
// "registry-win64/win32". The ProgIDs and the type library's version key
// are one key for both bitnesses: they go into a component that both
// packages carry under the same component code, so that the installer
// counts the products using it and removes it with the last one
// ("registry-shared"). Under Wine, whose 64-bit installer keeps that
// component's ProgIDs apart from what 64-bit programs read, the x64 package
// writes the ProgIDs once more in a component of its own, installed only
// there ("registry-wine64").
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quintera/automation/registration.h"

namespace {

namespace a = quintera::automation;
using quintera::platform::RegistryValue;

// What the module path becomes in the package: the installed file's full
// path, formatted by the installer from the File table key.
constexpr std::string_view kModulePath = "[#QuinteraDll]";

// `text` as an XML attribute value holding a formatted string: XML's
// special characters escaped, and the installer's '[' and ']' escaped where
// the text is not the module path's file reference.
std::string Attribute(std::string_view text, bool formatted_reference) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '[':
        out += formatted_reference ? "[" : "[\\[]";
        break;
      case ']':
        out += formatted_reference ? "]" : "[\\]]";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string Fragment(const std::vector<RegistryValue>& values,
                     std::string_view what) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<!-- " << what << "\n"
      << "     Written by quintera_wxigen from the component's registration\n"
      << "     entries (src/quintera/automation/registration.cpp); do not\n"
      << "     edit: build the target quintera_regenerate_wxi instead. -->\n"
      << "<Include>\n";
  bool key_path = true;
  for (const RegistryValue& v : values) {
    const bool module = v.value == kModulePath;
    out << "  <RegistryValue Root=\"HKCR\" Key=\"" << Attribute(v.key, false)
        << "\"";
    if (!v.name.empty()) out << " Name=\"" << Attribute(v.name, false) << "\"";
    // A value that starts with '#' would be read as a number: "##" keeps it.
    std::string value = Attribute(v.value, module);
    if (!value.empty() && value[0] == '#') value.insert(0, "#");
    out << " Type=\"string\" Value=\"" << value << "\"";
    // The first value stands for the component: the installer tests its
    // presence to tell whether the component is installed.
    if (key_path) out << " KeyPath=\"yes\"";
    key_path = false;
    out << "/>\n";
  }
  out << "</Include>\n";
  return out.str();
}

struct Output {
  std::string name;
  std::string text;
};

// The four fragments; empty when the shared part were to differ between
// the bitnesses (the split above would then be wrong).
std::vector<Output> Outputs() {
  std::vector<Output> outputs;
  std::vector<RegistryValue> shared[2];
  int i = 0;
  for (a::RegistrationTarget target :
       {a::RegistrationTarget::kWin64, a::RegistrationTarget::kWin32}) {
    const bool win64 = target == a::RegistrationTarget::kWin64;
    std::vector<RegistryValue> own;
    for (const RegistryValue& v :
         a::RegistrationEntriesFor(target, kModulePath).All()) {
      (a::SharedByBothBitnesses(v.key) ? shared[i] : own).push_back(v);
    }
    outputs.push_back(
        {win64 ? "registry-win64.wxi" : "registry-win32.wxi",
         Fragment(own, win64 ? "The x64 package's own registry entries."
                             : "The x86 package's own registry entries.")});
    ++i;
  }
  auto same = [](const RegistryValue& x, const RegistryValue& y) {
    return x.key == y.key && x.name == y.name && x.value == y.value;
  };
  if (shared[0].size() != shared[1].size() ||
      !std::equal(shared[0].begin(), shared[0].end(), shared[1].begin(),
                  same)) {
    return {};
  }
  outputs.push_back(
      {"registry-shared.wxi",
       Fragment(shared[0],
                "The registry entries both packages share (one component).")});
  // Wine's 64-bit installer keeps a 32-bit component's ProgID keys in a
  // copy of their own, where 64-bit programs never look (the type
  // library's version key it shares, as Windows does): the x64 package
  // writes them a second time for 64-bit programs under Wine.
  std::vector<RegistryValue> prog_ids;
  for (const RegistryValue& v : shared[0]) {
    if (!v.key.starts_with("TypeLib\\")) prog_ids.push_back(v);
  }
  outputs.push_back(
      {"registry-wine64.wxi",
       Fragment(prog_ids,
                "The shared ProgID entries again, for the x64 package's "
                "Wine-only component.")});
  return outputs;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: quintera_wxigen [--check] DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  const std::vector<Output> outputs = Outputs();
  if (outputs.empty()) {
    std::fprintf(stderr,
                 "quintera_wxigen: the bitnesses disagree on shared entries\n");
    return 1;
  }
  int status = 0;
  for (const Output& o : outputs) {
    const std::string path = dir + "/" + o.name;
    if (check) {
      if (ReadFile(path) != o.text) {
        std::fprintf(stderr,
                     "quintera_wxigen: %s is not what the registration "
                     "entries give (build quintera_regenerate_wxi)\n",
                     path.c_str());
        status = 1;
      }
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << o.text;
    if (!out.flush()) {
      std::fprintf(stderr, "quintera_wxigen: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
