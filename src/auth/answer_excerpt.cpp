#include "auth/answer_excerpt.h"

#include "support/secret_scrubber.h"
#include "support/text.h"

namespace quorbel::auth {

std::string answer_excerpt(std::string_view body) {
  // Scrubbed before the cut, which could leave the start of a secret that no longer
  // matches it.
  std::string scrubbed = secrets::scrub(body);
  if (scrubbed.size() <= kLoggedBodyLimit) return scrubbed;
  return text::repair_utf8(std::string_view(scrubbed).substr(0, kLoggedBodyLimit)) + "…";
}

}  // namespace quorbel::auth
