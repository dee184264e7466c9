// The program's arguments as the UTF-8 the core works in. On Windows `main`'s argv is in
// the ANSI code page, which holds few of the world's letters (a file or a link named in
// any other script arrives mangled); the arguments come from the wide command line there.
//
// Threads: any; `main` takes them before any other thread exists.
#pragma once

#include <string>
#include <vector>

namespace quorbel::app {

// `argc` and `argv` as `main` received them; each argument in UTF-8, the program's name
// first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The arguments in `main`'s own form, for app::run.
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv) : args_(utf8_arguments(argc, argv)) {
    for (std::string& arg : args_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);  // as main's argv ends
  }
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;  // into args_
};

}  // namespace quorbel::app
