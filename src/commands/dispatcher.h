// The command table between the pages and the back end. A page calls a command by name
// with an object of named arguments; `invoke_dispatcher` finds the command, reads its
// arguments, runs its handler and answers with compact JSON or an error text.
//
// The main thread only dispatches. Commands bounded by memory (the version, windows, the
// clipboard, the in-memory history, the shared state's small questions) run on it, inside
// `invoke_dispatcher`; every command that touches a file, the keyring, a subprocess or the
// keyboard runs as a task of the asynchronous runtime, kept in its page's order with that
// page's main-thread commands: per window label, one command at a time, each after the
// one before has answered. Commands that wait on the network run as tasks in no order.
//
// Threads: call `invoke_dispatcher` from the main thread; the answers of tasks come from
// worker threads.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace quorbel {
class AppHandle;
}

namespace quorbel::commands {

// One page request.
struct Call {
  std::string name;
  // The argument object; a null pointer or a value without members has no arguments.
  std::shared_ptr<const nlohmann::json> args;
  // Who called; no command looks at these.
  std::string origin;
  std::string label;
  // Answers: compact JSON text of the value, or the error text.
  std::function<void(std::string json)> resolve;
  std::function<void(std::string text)> reject;
};

// Handles `call` when its name is one of the table's (byte for byte) and gives true;
// gives false without answering for every other name, which the page router then
// rejects with its "Command {} not found".
bool invoke_dispatcher(const AppHandle& app, Call call);

}  // namespace quorbel::commands
