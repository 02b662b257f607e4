/*
 * Makes and frees one client context on its own thread, then frees that thread's TLS state; the
 * destructor joins the thread.
 */
#include "net/tls_warm_up.h"

#include <openssl/ssl.h>

#include "net/tls_session.h"

namespace lumio {

TlsWarmUp::TlsWarmUp()
    : thread_([] {
          SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
          ReleaseThreadTlsState();
      }) {}

TlsWarmUp::~TlsWarmUp() {
    thread_.join();
}

}  // namespace lumio
