// The program's commands as the page host reaches them: a page's "cmd_*" call becomes a
// dispatcher call with its parsed arguments, its caller and its answers.
#pragma once

#include "framework/app_handle.h"
#include "web/page_host.h"

namespace quorbel::app {

web::CommandHandler page_commands(AppHandle app);

// The page host options of the program: its commands, blocking work on the application's
// runtime, and the pages' origin as the web views report it.
web::PageHostOptions page_host_options(AppHandle app, std::string own_origin);

}  // namespace quorbel::app
