// Owners of libcurl handles and the TLS trust rule shared by every libcurl user.
#pragma once

#include <curl/curl.h>

#include <memory>

struct CurlEasyDeleter {
  void operator()(CURL *h) const noexcept { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist *l) const noexcept { curl_slist_free_all(l); }
};
struct CurlMultiDeleter {
  void operator()(CURLM *m) const noexcept { curl_multi_cleanup(m); }
};
struct CurlShareDeleter {
  void operator()(CURLSH *s) const noexcept { curl_share_cleanup(s); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;

// curl_global_init once per process, before the first handle; thread-safe.
void InizializzaCurl();

// A new easy handle (after InizializzaCurl); never null.
CurlEasy NuovoCurlEasy();

// Appends a line to a list, keeping ownership in `lista`.
void AggiungiACurlSlist(CurlSlist &lista, const char *riga);

// Applies the TLS trust of the settings to a handle: peer and host-name
// verification against the system store, plus the PEM file of TLS_CA_FILE and
// the certificate SHA-256 fingerprint of TLS_PIN when they are set.
void ApplicaFiduciaTLS(CURL *h);
