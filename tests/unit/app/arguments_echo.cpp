// The program's entry for arguments alone: writes each one after the program's name as
// app::ProgramArguments hands it to the program, bracketed (an empty one shows), a line each.
#include <cstdio>

#include "app/program_arguments.h"

int main(int argc, char** argv) {
  quorbel::app::ProgramArguments args(argc, argv);
  for (int i = 1; i < args.argc(); ++i) std::printf("[%s]\n", args.argv()[i]);
  return args.argv()[args.argc()] == nullptr ? 0 : 1;
}
