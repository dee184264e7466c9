/*
 * Turns a TranscribeError into text, once for the user and once for logs, by visiting the variant
 * with one lambda per alternative.
 */
#include "transcribe/transcribe_error.h"

#include <fmt/format.h>

#include "support/log.h"

namespace quorbel::transcribe {
namespace {

// Merges the lambdas into one callable, overloaded by alternative. There is no catch-all, so a new
// alternative in TranscribeError does not compile until both functions handle it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas, whose types have no names to write.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string transcribe_error_text(const TranscribeError& error) {
  // std::visit needs the same return type from each lambda, so they state std::string; a bare
  // literal would give const char*.
  return std::visit(
      Overloaded{
          [](const NotSignedIn&) -> std::string { return "not signed in"; },
          [](const Unauthorized&) -> std::string { return "session expired — sign in again"; },
          [](const Network&) -> std::string {
            return "couldn't reach Quorbel — check your connection";
          },
          [](const RateLimited& r) -> std::string {
            return fmt::format("rate limited; retry after {}s", r.retry_after_seconds);
          },
          [](const Api&) -> std::string {
            return "transcription service error — please try again";
          },
      },
      error);
}

std::string transcribe_error_debug(const TranscribeError& error) {
  return std::visit(Overloaded{
                        [](const NotSignedIn&) -> std::string { return "NotSignedIn"; },
                        [](const Unauthorized&) -> std::string { return "Unauthorized"; },
                        [](const Network& n) -> std::string {
                          return "Network(" + log::debug_quote(n.message) + ")";
                        },
                        [](const RateLimited& r) -> std::string {
                          // fmt prints a doubled brace as a single literal one; only the inner {}
                          // takes a value.
                          return fmt::format("RateLimited {{ retry_after_seconds: {} }}",
                                             r.retry_after_seconds);
                        },
                        [](const Api& a) -> std::string {
                          return fmt::format("Api {{ status: {}, message: {} }}", a.status,
                                             log::debug_quote(a.message));
                        },
                    },
                    error);
}

}  // namespace quorbel::transcribe
