// The real program on the Win32 desktop layer, signed in against the fake sign-in service
// and talking to the fake backend, both in this process on loopback (as the Linux
// end-to-end program does): it finds the service through MERLISK_AUTH_URL and
// MERLISK_AUTH_KEY and is handed the backend's address for its set-up step. The backend
// answers every transcription with "Grüße, naïve café — 5 €". It signs in with a password
// before the program starts, as a user who signed in before would be.
#include <cstdio>

#include "app/run.h"
#include "auth/auth_state.h"
#include "auth/password_sign_in.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "framework/app_handle.h"

namespace {

using namespace quorbel;

constexpr const char* kApiKey = "qb_publishable_TESTdesk0123456789abcdefghijk";
constexpr const char* kEmail = "ana@example.com";
constexpr const char* kPassword = "e2e-password";
constexpr const char* kTranscript = "Grüße, naïve café — 5 €";

}  // namespace

int main(int argc, char** argv) {
  test::FakeAuthService service{kApiKey};
  test::FakeBackend backend{&service};
  if (!service.start() || !backend.start()) {
    std::fprintf(stderr, "the fake services did not start\n");
    return 1;
  }
  service.add_user(kEmail, kPassword, kEmail);
  backend.set_transcript(kTranscript);
  ::_putenv_s("MERLISK_AUTH_URL", service.base_url().c_str());
  ::_putenv_s("MERLISK_AUTH_KEY", kApiKey);

  return app::run(
      argc, argv,
      [](const AppHandle& app) {
        auth::AuthState state(app.credentials(), app.clock(), auth::auth_config_from_environment());
        // The sign-in logs "signed in as <e-mail>" in the program's log.
        if (auto signed_in = auth::sign_in_with_password(state, kEmail, kPassword); !signed_in) {
          std::fprintf(stderr, "sign-in failed: %s\n",
                       auth::auth_error_debug(signed_in.error()).c_str());
        }
      },
      {}, {.backend_base = backend.base_url()});
}
