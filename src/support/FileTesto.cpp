/*
 * Reads whole text files, choosing the encoding from a leading byte-order mark with the ANSI code
 * page as fallback, and writes line lists as ANSI text with CR LF endings. LeggiFileTesto hands
 * the raw bytes to DecodificaTesto. ScriviFileTestoAnsi and the log appends share the byte layout
 * built by RigheAnsiCrLf.
 */
#include "FileTesto.h"

#include "CodificaAnsi.h"
#include "Macro.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace {

QString percorsoLocale(const QString &nome) {
  QString p = EspandiMacro(nome);
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p;
}

bool iniziaCon(const QByteArray &byte, const char *bom, qsizetype n) {
  // Input shorter than the mark never matches, so an empty or one-byte file falls through to ANSI.
  return byte.size() >= n && std::equal(bom, bom + n, byte.constData());
}

} // namespace

QString DecodificaTesto(const QByteArray &byte) {
  if (iniziaCon(byte, "\xEF\xBB\xBF", 3))
    return QString::fromUtf8(byte.constData() + 3, byte.size() - 3);
  if (iniziaCon(byte, "\xFF\xFE", 2)) {
    QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    return dec.decode(QByteArrayView(byte).sliced(2));
  }
  if (iniziaCon(byte, "\xFE\xFF", 2)) {
    QStringDecoder dec(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    return dec.decode(QByteArrayView(byte).sliced(2));
  }
  return DecodificaAnsi(byte);
}

bool LeggiFileTesto(const QString &nomefile, QString &testo, QString *errore) {
  const QString percorso = percorsoLocale(nomefile);
  QFile file(percorso);
  // A directory is refused before opening. On every failure path `testo` is left unchanged.
  if (percorso.isEmpty() || QFileInfo(percorso).isDir() || !file.open(QIODevice::ReadOnly)) {
    if (errore)
      *errore = QStringLiteral("Cannot open file \"%1\". %2")
                    .arg(percorso, percorso.isEmpty() ? QStringLiteral("No file name") : file.errorString());
    return false;
  }
  const QByteArray byte = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (errore)
      *errore = QStringLiteral("Cannot read file \"%1\". %2").arg(percorso, file.errorString());
    return false;
  }
  testo = DecodificaTesto(byte);
  if (errore)
    errore->clear();
  return true;
}

// Every line, the last one included, gets its CR LF: {"a", "b"} gives "a\r\nb\r\n", and an empty
// list gives no bytes.
QByteArray RigheAnsiCrLf(const QStringList &righe) {
  QByteArray byte;
  for (const QString &riga : righe) {
    byte.append(CodificaAnsi(riga));
    byte.append("\r\n", 2);
  }
  return byte;
}

bool ScriviFileTestoAnsi(const QString &nomefile, const QStringList &righe, QString *errore) {
  const QString percorso = percorsoLocale(nomefile);
  QSaveFile file(percorso);
  const QByteArray byte = RigheAnsiCrLf(righe);
  // The conditions short-circuit in order, so commit runs only after the full byte count was
  // written.
  const bool fatto = !percorso.isEmpty() && file.open(QIODevice::WriteOnly) &&
                     file.write(byte) == byte.size() && file.commit();
  if (!fatto && errore)
    *errore = QStringLiteral("Cannot write file \"%1\". %2")
                  .arg(percorso, percorso.isEmpty() ? QStringLiteral("No file name") : file.errorString());
  if (fatto && errore)
    errore->clear();
  return fatto;
}
