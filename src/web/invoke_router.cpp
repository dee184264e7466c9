/*
 * Turns a named call with JSON text into one handler run and one answer. invoke() splits calls by
 * prefix: names without it need the program's origin and go to commands_, the others pass the
 * permission table, are looked up in plugins_ and get their arguments parsed. The constructor
 * fills plugins_ with handlers that check their arguments through field(), then work on the event
 * bus, resource table, desktop or dialogs. Handlers take the window label from the Caller, not
 * from the arguments, so a page names another window only as an emit target. Dialog handlers pass
 * their Reply on to a spawned task.
 */
#include "web/invoke_router.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "support/log.h"

namespace quorbel::web {

namespace {

using nlohmann::json;

constexpr std::string_view kPluginPrefix = "plugin:";

// The key is the full command name, so a page reads, for example, "invalid args for command
// plugin:event|listen: missing required key event".
void reject_args(const Reply& reply, std::string_view key, std::string_view what) {
  reply.reject("invalid args for command " + std::string(key) + ": " + std::string(what));
}

// Reads a required field of the given type; rejects and gives false when it is missing
// or of another type.
template <class T>
bool field(const json& args, const char* name, T& out, const Reply& reply, std::string_view key) {
  // An explicit null counts as missing, so the page gets the "missing" text and not a type error.
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) {
    reject_args(reply, key, std::string("missing required key ") + name);
    return false;
  }
  // Bool is an integral type in C++ too, but has no range to check, so it goes straight to get()
  // below.
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // The library converts a fraction by a plain cast, which is undefined for a value
    // outside T; only a whole number that fits is taken.
    if (it->is_number_float()) {
      // For a 64-bit unsigned T, 3.0 passes, while 3.5 and -1.0 are refused. The maximum rounds up
      // to 2^64 as a double and adding 1.0 leaves it there, so the >= test is what keeps 2^64
      // itself out.
      const double d = it->get<double>();
      if (d != std::trunc(d) || d < static_cast<double>(std::numeric_limits<T>::min()) ||
          d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
        reject_args(reply, key, std::string("wrong type for key ") + name);
        return false;
      }
    }
  }
  // get() throws before the assignment when the JSON type does not match, such as text for a
  // number, so out keeps its old value on failure.
  try {
    out = it->get<T>();
  } catch (const json::exception&) {
    reject_args(reply, key, std::string("wrong type for key ") + name);
    return false;
  }
  return true;
}

// A value of another type is treated like a missing one: both give empty text, and callers put
// their default in its place.
std::string optional_text(const json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Results are JSON text, so "no value" has to be the word null; an empty string would not parse.
void resolve_null(const Reply& reply) { reply.resolve("null"); }

}  // namespace

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// The built-in handlers are registered in the body, once every member they reach through this is
// initialized.
InvokeRouter::InvokeRouter(const PermissionTable& permissions, CommandHandler commands,
                           EventBus& events, ResourceTable& resources, platform::Desktop& desktop,
                           platform::Dialogs& dialogs, Spawn spawn, PageSink sink,
                           std::string own_origin, std::function<void()> restart)
    : permissions_(permissions),
      commands_(std::move(commands)),
      events_(events),
      resources_(resources),
      desktop_(desktop),
      dialogs_(dialogs),
      spawn_(std::move(spawn)),
      sink_(std::move(sink)),
      own_origin_(std::move(own_origin)),
      restart_(std::move(restart)) {
  add_builtin_plugins();
}

// Assigning through the map index makes the last registration win, so a key added after
// construction replaces the built-in handler of that key.
void InvokeRouter::add_plugin(const std::string& key, PluginHandler handler) {
  plugins_[key] = std::move(handler);
}

// Listeners and resources are both kept by window label, so both have to be dropped here; neither
// table clears the other.
void InvokeRouter::window_closed(const std::string& label) {
  events_.window_closed(label);
  resources_.window_closed(label);
}

void InvokeRouter::invoke(const std::string& name, const std::string& args_json,
                          const Caller& caller, Reply reply) {
  // The comparison is exact text: a different scheme, port or a trailing slash makes the origin
  // foreign.
  const bool own_origin = caller.origin == own_origin_;
  // compare() clips to the name's length, so a name shorter than the prefix is simply unequal and
  // is handled as a program command.
  if (name.compare(0, kPluginPrefix.size(), kPluginPrefix) != 0) {
    if (!own_origin) {
      // The origin is tested before the dispatcher is asked, so a foreign page gets the same
      // refusal whether or not the command exists.
      log::warn("merlisk::web", "command refused from a foreign origin",
                {{"command", name}, {"origin", caller.origin}, {"label", caller.label}});
      reply.reject(acl_refusal(name));
      return;
    }
    // Calling an empty std::function would throw, hence the first test. The dispatcher gets a copy
    // of reply, which leaves this one usable when it returns false; a dispatcher that returns
    // false must not have answered.
    if (!commands_ || !commands_(name, args_json, caller, reply))
      reply.reject(command_not_found(name));
    return;
  }

  // The permission decision comes before the lookup, so a refused name gets the table's own text
  // even when no handler is registered for it.
  if (Status decided = permissions_.decide(name, own_origin, caller.label); !decided) {
    reply.reject(decided.error_text());
    return;
  }
  auto it = plugins_.find(name);
  if (it == plugins_.end()) {
    reply.reject(command_not_found(name));
    return;
  }
  // A call without arguments counts as an empty object. With exceptions off, malformed text gives
  // a discarded value, which the next check turns into a rejection.
  json args =
      json::parse(args_json.empty() ? std::string_view("{}") : std::string_view(args_json), nullptr,
                  /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) {
    reject_args(reply, name, "the arguments are not a JSON object");
    return;
  }
  // The handler receives a copy of reply, so the catch below can still answer after the handler
  // has moved its own away. Handlers rely on this for json::value(), which throws when a key holds
  // the wrong type.
  try {
    it->second(args, caller, reply);
  } catch (const std::exception& e) {
    // A handler's library error must not cross into the host; the page gets the text.
    reply.reject(e.what());
  }
}

// Each handler that needs the router captures this, so the router must stay at its address as long
// as handlers or their spawned tasks can run.
void InvokeRouter::add_builtin_plugins() {
  add_plugin(command_key("event", "listen"), [this](const json& args, const Caller& caller,
                                                    Reply reply) {
    std::string event;
    std::uint64_t handler = 0;
    const std::string key = command_key("event", "listen");
    // field() has already rejected when it gives false, so the handler just returns. The || stops
    // at the first failure, which keeps it to one answer.
    if (!field(args, "event", event, reply, key) || !field(args, "handler", handler, reply, key))
      return;
    auto id = events_.listen(caller.label, event, handler);
    if (!id) return reply.reject(id.error_text());
    // A decimal id is already valid JSON: id 42 is sent as the text 42.
    reply.resolve(std::to_string(*id));
  });
  add_plugin(command_key("event", "unlisten"),
             [this](const json& args, const Caller& caller, Reply reply) {
               std::uint64_t id = 0;
               if (!field(args, "eventId", id, reply, command_key("event", "unlisten"))) return;
               // The caller's label goes along with the id, and the page is answered with null
               // even if the id was unknown.
               events_.unlisten(caller.label, id);
               resolve_null(reply);
             });
  // The page's listeners are in place: what was held for it goes out.
  add_plugin(command_key("event", "ready"), [this](const json&, const Caller& caller, Reply reply) {
    events_.page_ready(caller.label);
    resolve_null(reply);
  });
  add_plugin(command_key("event", "emit"), [this](const json& args, const Caller&, Reply reply) {
    std::string event;
    if (!field(args, "event", event, reply, command_key("event", "emit"))) return;
    // A missing payload is sent as JSON null, so listeners still get a well-formed message.
    auto payload = args.value("payload", json());
    if (Status s = events_.emit(event, payload.dump()); !s) return reply.reject(s.error_text());
    resolve_null(reply);
  });
  add_plugin(command_key("event", "emit_to"), [this](const json& args, const Caller&, Reply reply) {
    const std::string key = command_key("event", "emit_to");
    std::string event;
    if (!field(args, "event", event, reply, key)) return;
    std::string target;
    // The target is either the label as text or an object with a text "label": "main" and
    // {"label": "main"} address the same window.
    if (auto t = args.find("target"); t != args.end() && t->is_string()) {
      target = t->get<std::string>();
    } else if (t != args.end() && t->is_object() && t->contains("label") &&
               (*t)["label"].is_string()) {
      target = (*t)["label"].get<std::string>();
    } else {
      return reject_args(reply, key, "missing required key target");
    }
    auto payload = args.value("payload", json());
    if (Status s = events_.emit_to(target, event, payload.dump()); !s)
      return reply.reject(s.error_text());
    resolve_null(reply);
  });
  add_plugin(command_key("resources", "close"),
             [this](const json& args, const Caller& caller, Reply reply) {
               std::uint64_t rid = 0;
               if (!field(args, "rid", rid, reply, command_key("resources", "close"))) return;
               if (!resources_.close(caller.label, rid))
                 return reply.reject("resource id " + std::to_string(rid) + " is invalid");
               resolve_null(reply);
             });

  // Window operations always act on the caller's own window.
  add_plugin(command_key("window", "outer_position"),
             [this](const json&, const Caller& caller, Reply reply) {
               auto p = desktop_.outer_position(caller.label);
               if (!p) return reply.reject(p.error_text());
               reply.resolve(json{{"x", p->x}, {"y", p->y}}.dump());
             });
  add_plugin(command_key("window", "scale_factor"),
             [this](const json&, const Caller& caller, Reply reply) {
               auto s = desktop_.scale_factor(caller.label);
               if (!s) return reply.reject(s.error_text());
               // Going through json prints the number as JSON: a scale of 1.5 becomes the text
               // 1.5.
               reply.resolve(json(*s).dump());
             });
  add_plugin(command_key("window", "set_position"), [this](const json& args, const Caller& caller,
                                                           Reply reply) {
    const std::string key = command_key("window", "set_position");
    // The shape taken is {"value": {"Physical": {"x": 10, "y": 20}}}. Each level is checked before
    // it is indexed, because [] on a const json requires the key to exist.
    auto value = args.find("value");
    if (value == args.end() || !value->is_object() || !value->contains("Physical")) {
      return reject_args(reply, key, "expected value {Physical: {x, y}}");
    }
    const json& physical = (*value)["Physical"];
    if (!physical.is_object() || !physical.contains("x") || !physical.contains("y") ||
        !physical["x"].is_number() || !physical["y"].is_number()) {
      return reject_args(reply, key, "expected value {Physical: {x, y}}");
    }
    const double x = physical["x"].get<double>();
    const double y = physical["y"].get<double>();
    // A coordinate outside the 32-bit range has no int32 value: converting it would be
    // undefined, so it is refused like any other malformed position.
    auto fits = [](double v) { return v > -2147483649.0 && v < 2147483648.0; };
    if (!fits(x) || !fits(y)) return reject_args(reply, key, "expected value {Physical: {x, y}}");
    // The casts cut toward zero: 10.9 becomes 10 and -10.9 becomes -10. This is why the open
    // bounds above are one beyond the int32 limits: -2147483648.5 still lands on the smallest
    // int32.
    platform::PhysicalPosition p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    if (Status s = desktop_.set_position(caller.label, p); !s) return reply.reject(s.error_text());
    resolve_null(reply);
  });

  // A dialog belongs to the caller's window and always has a title of its own (without
  // one a desktop shows the process's name).
  add_plugin(
      command_key("dialog", "open"), [this](const json& args, const Caller& caller, Reply reply) {
        platform::OpenFileOptions options;
        // Missing options mean all defaults, but an explicit null is not an object and is refused.
        const json opts = args.value("options", json::object());
        if (!opts.is_object())
          return reject_args(reply, command_key("dialog", "open"), "options must be an object");
        options.title = optional_text(opts, "title");
        options.parent = caller.label;
        options.multiple = opts.value("multiple", false);
        options.directory = opts.value("directory", false);
        // A folder choice takes precedence in the default title: with both flags set it reads
        // "Choose a folder".
        if (options.title.empty())
          options.title = options.directory  ? "Choose a folder"
                          : options.multiple ? "Choose files"
                                             : "Choose a file";
        for (const auto& f : opts.value("filters", json::array())) {
          platform::FileFilter filter;
          filter.name = optional_text(f, "name");
          for (const auto& e : f.value("extensions", json::array())) {
            // Extensions that are not text are skipped; the filter itself is kept, even if it ends
            // up with none.
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
          }
          options.filters.push_back(std::move(filter));
        }
        // The task owns its options and reply, and the caller's label was copied into
        // options.parent, because args and caller are references that may be gone when it runs.
        spawn_([this, options = std::move(options), reply = std::move(reply)] {
          auto chosen = dialogs_.open_file(options);
          // Three outcomes are told apart: a failed dialog rejects, no choice or an empty list
          // resolves to null, and a choice resolves to paths. With multiple set the page gets an
          // array even for one file, otherwise a single string.
          if (!chosen) return reply.reject(chosen.error_text());
          if (!*chosen || (*chosen)->empty()) return resolve_null(reply);
          if (options.multiple) return reply.resolve(json(**chosen).dump());
          reply.resolve(json((*chosen)->front()).dump());
        });
      });
  add_plugin(command_key("dialog", "message"),
             [this](const json& args, const Caller& caller, Reply reply) {
               platform::MessageOptions options;
               if (!field(args, "message", options.text, reply, command_key("dialog", "message")))
                 return;
               options.title = optional_text(args, "title");
               if (options.title.empty()) options.title = "Quorbel";
               options.parent = caller.label;
               const std::string kind = optional_text(args, "kind");
               // Any other kind, including a missing one, is shown as Info.
               options.kind = kind == "warning" ? platform::MessageKind::Warning
                              : kind == "error" ? platform::MessageKind::Error
                                                : platform::MessageKind::Info;
               // Without a label of its own the OK button keeps the default of MessageOptions,
               // whereas the cancel label is overwritten with empty text.
               if (auto ok = optional_text(args, "okButtonLabel"); !ok.empty())
                 options.ok_label = ok;
               options.cancel_label = optional_text(args, "cancelButtonLabel");
               spawn_([this, options = std::move(options), reply = std::move(reply)] {
                 auto pressed = dialogs_.message(options);
                 if (!pressed) return reply.reject(pressed.error_text());
                 reply.resolve(json(*pressed).dump());
               });
             });

  // Neither returns to the page: the process goes away.
  add_plugin(command_key("process", "restart"),
             [this](const json&, const Caller&, Reply) { restart_(); });
  // A missing code exits with 0. A code given as text makes value() throw, so the exit is not
  // requested and invoke() rejects the call.
  add_plugin(command_key("process", "exit"), [this](const json& args, const Caller&, Reply) {
    desktop_.request_exit(args.value("code", 0));
  });
}

}  // namespace quorbel::web
