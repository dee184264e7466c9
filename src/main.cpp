/*
 * Runs the program on arguments owned by `args`, which outlives the call.
 */
#include "app/program_arguments.h"
#include "app/run.h"

int main(int argc, char** argv) {
  quorbel::app::ProgramArguments args(argc, argv);
  return quorbel::app::run(args.argc(), args.argv());
}
