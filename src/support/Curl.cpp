/*
 * Sets up libcurl once and wraps handle and list creation, throwing std::bad_alloc on failure.
 */
#include "Curl.h"

#include <mutex>
#include <new>

void InizializzaCurl() {
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy NuovoCurlEasy() {
  InizializzaCurl();
  CurlEasy h(curl_easy_init());
  if (!h)
    throw std::bad_alloc();
  return h;
}

void AggiungiACurlSlist(CurlSlist &lista, const char *riga) {
  curl_slist *nuova = curl_slist_append(lista.get(), riga);
  if (!nuova)
    throw std::bad_alloc();
  (void)lista.release();
  lista.reset(nuova);
}
