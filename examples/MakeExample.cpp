// Writes the sample help file: make_example [file]. Without a file name it
// replaces examples/QUOMBIX.HLP in the source tree.

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/ExampleHelp.h"

int main(int argc, char** argv) {
  std::string file = argc > 1 ? argv[1] : std::string(QUOMBIX_SOURCE_DIR) + "/examples/QUOMBIX.HLP";
  std::vector<std::uint8_t> bytes = quombix::test::BuildExampleHelp();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_example: cannot write %s\n", file.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
  return 0;
}
