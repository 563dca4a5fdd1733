// Guards of process-wide state for tests: each one sets something for the life
// of the object and puts back what was there before.
#pragma once

#include <QByteArray>
#include <QLocale>

#include <ctime>
#include <optional>

// Sets (or, with std::nullopt, unsets) one environment variable.
class VariabileAmbiente {
public:
  VariabileAmbiente(const char *nome, std::optional<QByteArray> valore) : nome_(nome) {
    if (qEnvironmentVariableIsSet(nome))
      vecchio_ = qgetenv(nome);
    if (valore)
      qputenv(nome, *valore);
    else
      qunsetenv(nome);
  }
  ~VariabileAmbiente() {
    if (vecchio_)
      qputenv(nome_, *vecchio_);
    else
      qunsetenv(nome_);
  }
  VariabileAmbiente(const VariabileAmbiente &) = delete;
  VariabileAmbiente &operator=(const VariabileAmbiente &) = delete;

private:
  const char *nome_;
  std::optional<QByteArray> vecchio_;
};

// Puts the process in the time zone `zona` (TZ).
class FusoDiProva {
public:
  explicit FusoDiProva(const char *zona) {
    if (qEnvironmentVariableIsSet("TZ"))
      vecchio_ = qgetenv("TZ");
    qputenv("TZ", zona);
    tzset();
  }
  ~FusoDiProva() {
    if (vecchio_)
      qputenv("TZ", *vecchio_);
    else
      qunsetenv("TZ");
    tzset();
  }
  FusoDiProva(const FusoDiProva &) = delete;
  FusoDiProva &operator=(const FusoDiProva &) = delete;

private:
  std::optional<QByteArray> vecchio_;
};

// Makes `locale` the default locale.
class LocaleDiProva {
public:
  explicit LocaleDiProva(const QLocale &locale) { QLocale::setDefault(locale); }
  ~LocaleDiProva() { QLocale::setDefault(vecchio_); }
  LocaleDiProva(const LocaleDiProva &) = delete;
  LocaleDiProva &operator=(const LocaleDiProva &) = delete;

private:
  QLocale vecchio_;
};
