// The daily wiki ingest: the thread that, once an hour, has the language model write the
// pending days' material into the wiki. This build does not have the wiki yet: the
// thread body only says so in the log and ends.
//
// Threads: daily_wiki_ingest_thread is the body of a thread of its own.
#pragma once

#include <stop_token>

#include "framework/app_handle.h"

namespace quorbel::wiki {

void daily_wiki_ingest_thread(AppHandle app, std::stop_token stop);

}  // namespace quorbel::wiki
