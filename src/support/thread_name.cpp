/*
 * Labels the calling thread through pthreads.
 */
#include "support/thread_name.h"

#include <pthread.h>

#include <string>

namespace quorbel {

void name_this_thread(std::string_view name) {
  // A longer name would fail with ERANGE and leave the old one.
  const std::string kept(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace quorbel
