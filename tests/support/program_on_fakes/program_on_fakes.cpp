// The program itself, its run from logging to quit, on the in-process fakes instead of the
// desktop: for the tests and the start-up benchmark that need no graphical session. Takes
// the program's flags ("--exit-when-running").
#include "app/program_arguments.h"
#include "app/run.h"
#include "program_on_fakes/fake_desktop_backend.h"

int main(int argc, char** argv) {
  quorbel::app::ProgramArguments args(argc, argv);
  return quorbel::app::run(args.argc(), args.argv(), {}, quorbel::test::make_fake_desktop_backend);
}
