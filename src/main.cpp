#include "app/run.h"

int main(int argc, char** argv) { return quorbel::app::run(argc, argv); }
