// quintera_idlgen: prints the Windows IDL of the component, or writes it to
// the file named by the one argument.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "quintera/automation/idl_writer.h"
#include "quintera/automation/type_description.h"

int main(int argc, char** argv) {
  std::string idl =
      quintera::automation::WriteIdl(quintera::automation::kLibrary);
  if (argc < 2) {
    std::cout << idl;
    return std::cout ? 0 : 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << idl;
  if (!out.flush()) {
    std::fprintf(stderr, "quintera_idlgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
