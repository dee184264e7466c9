#include "wiki/daily_wiki_ingest.h"

#include "support/log.h"

namespace quorbel::wiki {

void daily_wiki_ingest_thread(AppHandle, std::stop_token) {
  log::debug("merlisk::wiki", "daily wiki ingest is not available in this build");
}

}  // namespace quorbel::wiki
