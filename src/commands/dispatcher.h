// The command table between the pages and the back end. A page calls a command by name
// with an object of named arguments; `invoke_dispatcher` finds the command, reads its
// arguments, runs its handler and answers with compact JSON or an error text.
//
// Commands that touch only local state run at once on the calling (main) thread, inside
// `invoke_dispatcher`; commands that wait on the network move into a task of the
// application's asynchronous runtime and answer when their work ends.
//
// Threads: call `invoke_dispatcher` from the main thread; a task command's answer comes
// from a worker thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorbel {
class AppHandle;
}

namespace quorbel::ipc {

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

}  // namespace quorbel::ipc
