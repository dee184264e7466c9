#include "auth/answer_excerpt.h"

#include "support/text.h"

namespace quorbel::auth {

std::string answer_excerpt(std::string_view body) {
  if (body.size() <= kLoggedBodyLimit) return std::string(body);
  return text::repair_utf8(body.substr(0, kLoggedBodyLimit)) + "…";
}

}  // namespace quorbel::auth
