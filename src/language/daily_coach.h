// The daily coach check: the thread that, once an hour, analyses the day's speech when
// enough was dictated and tells the pages. This build does not have it yet: the thread
// body only says so in the log and ends.
//
// Threads: daily_coach_check_thread is the body of a thread of its own.
#pragma once

#include <stop_token>

#include "framework/app_handle.h"

namespace quorbel::language {

void daily_coach_check_thread(AppHandle app, std::stop_token stop);

}  // namespace quorbel::language
