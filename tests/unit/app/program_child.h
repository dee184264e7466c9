// The program on the in-process fakes (program_on_fakes) run as a child process, in the
// platform's own calls (program_child.cpp; windows/program_child.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorbel::test {

// How the program's console output ends a line: the C runtime writes "\r\n" on Windows.
extern const char* const kConsoleLineEnd;

struct Outcome {
  int status = -1;  // exit status; -1 when killed or not ended in time
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts the program with `args`; `env` entries "NAME=value" replace those of this
  // process, "NAME" alone removes one.
  Child(std::vector<std::string> args, std::vector<std::string> env);
  // Starts the executable `program` (UTF-8) in place of the program.
  Child(const std::string& program, std::vector<std::string> args, std::vector<std::string> env);
  ~Child();  // ends the program when it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until `needle` has appeared; false when the output ends first.
  bool wait_for_output(const std::string& needle);

  // The system's id of the process.
  std::int64_t id() const;

  // Waits for the program to end and takes all it wrote.
  Outcome finish();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace quorbel::test
