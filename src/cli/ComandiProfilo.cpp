// filovane-cli commands for profiles and downloads:
//   profile decode FILE, profile encode FILE, profile encode-value, fetch-url URL FILE.
#include "Comandi.h"

#include "FileTesto.h"
#include "Profilo.h"
#include "ScaricaURL.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// The text exactly as it is, with a line end added only when it lacks one.
void scriviTesto(const QString &testo) {
  // Empty text writes nothing at all. "a=1" is written as "a=1\n", while "a=1\r\n" and "a=1\r" are
  // written unchanged.
  QByteArray byte = testo.toUtf8();
  if (!byte.isEmpty() && !byte.endsWith('\n') && !byte.endsWith('\r'))
    byte += '\n';
  // The bytes go straight to stdout through fwrite, and the flush makes them appear before any
  // later error output.
  std::fwrite(byte.constData(), 1, static_cast<size_t>(byte.size()), stdout);
  std::fflush(stdout);
}

int decodifica(const QString &nomefile) {
  QString testo;
  QString errore;
  if (!LeggiFileTesto(nomefile, testo, &errore)) {
    ScriviErrore(QStringLiteral("filovane-cli: profile decode: %1").arg(errore));
    return 1;
  }
  // The prefix is checked before decoding, so a plain file gets its own message instead of a
  // decoding error.
  if (!testo.startsWith(QLatin1String("CRIPT2:"))) {
    ScriviErrore(QStringLiteral("filovane-cli: profile decode: \"%1\" does not start with \"CRIPT2:\"").arg(nomefile));
    return 1;
  }
  try {
    scriviTesto(DecodificaProfilo(testo));
  } catch (const ErroreDecodifica &e) {
    ScriviErrore(QStringLiteral("filovane-cli: profile decode: %1").arg(e.messaggio()));
    return 1;
  }
  return 0;
}

int codifica(const QString &nomefile) {
  QFile file(nomefile);
  if (!file.open(QIODevice::ReadOnly)) {
    ScriviErrore(QStringLiteral("filovane-cli: profile encode: cannot read \"%1\": %2").arg(nomefile, file.errorString()));
    return 1;
  }
  QByteArray byte = file.readAll();
  // A UTF-8 byte-order mark is dropped so that it does not stick to the first name in the file.
  if (byte.startsWith("\xEF\xBB\xBF"))
    byte.remove(0, 3);
  try {
    ScriviOutput(CodificaProfilo(QString::fromUtf8(byte)));
  } catch (const ErroreDecodifica &e) {
    ScriviErrore(QStringLiteral("filovane-cli: profile encode: %1").arg(e.messaggio()));
    return 1;
  }
  return 0;
}

// The value comes from standard input, so that it never shows on a command line.
int codificaValore() {
  QTextStream ingresso(stdin);
  // Only the first line is read. Empty input gives an empty value.
  const QString valore = ingresso.readLine();
  try {
    ScriviOutput(CodificaCryptV2(valore));
  } catch (const ErroreDecodifica &e) {
    ScriviErrore(QStringLiteral("filovane-cli: profile encode-value: %1").arg(e.messaggio()));
    return 1;
  }
  return 0;
}

// The action and the argument count must match exactly: "profile decode" without FILE, or with two
// files, gets the usage line and exit 1.
int profilo(const QStringList &argomenti) {
  const QString azione = argomenti.value(0);
  if (azione == QLatin1String("decode") && argomenti.size() == 2)
    return decodifica(argomenti.at(1));
  if (azione == QLatin1String("encode") && argomenti.size() == 2)
    return codifica(argomenti.at(1));
  if (azione == QLatin1String("encode-value") && argomenti.size() == 1)
    return codificaValore();
  ScriviErrore(QStringLiteral("filovane-cli: usage: profile decode FILE | profile encode FILE | profile encode-value"));
  return 1;
}

int scarica(const QStringList &argomenti) {
  if (argomenti.size() != 2) {
    ScriviErrore(QStringLiteral("filovane-cli: usage: fetch-url URL FILE"));
    return 1;
  }
  // The code starts at -1, so it stays nonzero if ScaricaURL does not set it.
  qint32 codice = -1;
  QString messaggio;
  ScaricaURL(argomenti.at(0), argomenti.at(1), codice, true, messaggio);
  const QString riga = QStringLiteral("%1 %2").arg(codice).arg(messaggio);
  // The code and message are printed on standard output whether or not the download succeeded. A
  // nonzero code also repeats them on standard error and gives exit 1.
  ScriviOutput(riga);
  if (codice != 0) {
    ScriviErrore(QStringLiteral("filovane-cli: fetch-url failed: ") + riga);
    return 1;
  }
  return 0;
}

// Adds both commands to the simple command table, which holds commands that need no engine
// connection.
const RegistrazioneComandi registrazione([] {
  ComandiSemplici().push_back(
      {QStringLiteral("profile"),
       QStringLiteral("profile decode FILE | profile encode FILE | profile encode-value"),
       QStringLiteral("decode a \"CRIPT2:\" profile file (byte-order mark, else ANSI) and print it in UTF-8; "
                      "encode a UTF-8 name=value file as a \"CRIPT2:\" text; encode the first line of "
                      "standard input as a \"CryptV2:\" value"),
       profilo});
  ComandiSemplici().push_back({QStringLiteral("fetch-url"), QStringLiteral("fetch-url URL FILE"),
                               QStringLiteral("download URL into FILE and print the result code and message"),
                               scarica});
});

} // namespace
