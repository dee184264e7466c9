#include "app/program_arguments.h"

namespace quorbel::app {

// The bytes as given: file names and the locale are UTF-8 here.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quorbel::app
