/*
 * Checks the text file helpers by their raw bytes. LeggiFileTesto picks UTF-8 or UTF-16 from a
 * byte order mark and otherwise reads the ANSI code page, leaving line endings as they are.
 * ScriviFileTestoAnsi writes ANSI bytes with CR LF after every line, with no mark, and replaces
 * older content. On failure both return false with a message, leave the text unchanged and make no
 * folder. Both accept %NAME% macros and backslashes, and each test works in its own QTemporaryDir.
 */
#include "FileTesto.h"

#include "AmbienteTest.h"
#include "FileTest.h"
#include "StampaTest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(LeggiFileTesto, ByteOrderMarkPrimaPoiCodePageAnsi) {
  const QString atteso = QStringLiteral("Size=5\r\nOrigin=perché €");
  // Each case pairs file bytes with the text expected back. The big-endian bytes need the explicit
  // length 16 because they hold zero bytes. Their literal is split so \x00 does not merge with the
  // following e into one hex escape.
  const struct {
    const char *nome;
    QByteArray byte;
    QString testo;
  } casi[] = {
      {"utf8", QByteArray("\xEF\xBB\xBF") + atteso.toUtf8(), atteso},
      {"utf16le",
       QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char *>(atteso.utf16()), atteso.size() * 2),
       atteso},
      {"utf16be",
       QByteArray("\xFE\xFF\x00S\x00i\x00z\x00"
                  "e\x00=\x00\xE9\x20\xAC",
                  16),
       QStringLiteral("Size=é€")},
      {"ansi", QByteArray("Size=5\r\nOrigin=perch\xE9 \x80"), atteso},
      // Without a mark UTF-8 is not guessed: the bytes are ANSI.
      {"utf8-senza-bom", QStringLiteral("perché").toUtf8(), QStringLiteral("perchÃ©")},
      {"vuoto", QByteArray(), QString()},
      {"solo-bom", QByteArray("\xEF\xBB\xBF"), QString()},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto &c : casi) {
    const QString percorso = dir.filePath(QString::fromUtf8(c.nome));
    ASSERT_TRUE(ScriviFile(percorso, c.byte)) << c.nome;
    // Pre-filled so the test shows that success overwrites the text and empties the message.
    QString testo = QStringLiteral("da sovrascrivere");
    QString errore = QStringLiteral("da cancellare");
    ASSERT_TRUE(LeggiFileTesto(percorso, testo, &errore)) << c.nome;
    EXPECT_EQ(testo, c.testo) << c.nome;
    EXPECT_TRUE(errore.isEmpty()) << c.nome;
  }
}

TEST(LeggiFileTesto, FileMancanteOCartellaSonoErrori) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A missing file, a folder and an empty name must each fail.
  for (const QString &percorso : {dir.filePath(QStringLiteral("manca.txt")), dir.path(), QString()}) {
    QString testo = QStringLiteral("invariato");
    QString errore;
    EXPECT_FALSE(LeggiFileTesto(percorso, testo, &errore)) << qPrintable(percorso);
    EXPECT_FALSE(errore.isEmpty()) << qPrintable(percorso);
    EXPECT_EQ(testo, QStringLiteral("invariato"));
  }
}

TEST(ScriviFileTestoAnsi, ByteAnsiConCrLfDopoOgniRigaESenzaBom) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString percorso = dir.filePath(QStringLiteral("companion.fileinfo"));
  // A longer previous content must not survive.
  ASSERT_TRUE(ScriviFile(percorso, QByteArray(100, 'x')));
  ASSERT_TRUE(
      ScriviFileTestoAnsi(percorso, {QStringLiteral("File=perché.txt"), QStringLiteral("MD5=€"), QString()}));
  EXPECT_EQ(LeggiFile(percorso, "<illeggibile>"), QByteArray("File=perch\xE9.txt\r\nMD5=\x80\r\n\r\n"));

  // An empty list leaves a zero-byte file, not the old content.
  ASSERT_TRUE(ScriviFileTestoAnsi(percorso, {}));
  EXPECT_EQ(LeggiFile(percorso, "<illeggibile>"), QByteArray());

  // What is written reads back the same.
  ASSERT_TRUE(ScriviFileTestoAnsi(percorso, {QStringLiteral("a=è"), QStringLiteral("b")}));
  QString testo;
  ASSERT_TRUE(LeggiFileTesto(percorso, testo));
  // Reading returns the CR LF endings the writer added.
  EXPECT_EQ(testo, QStringLiteral("a=è\r\nb\r\n"));
}

TEST(ScriviFileTestoAnsi, CartellaMancanteNonScriveNulla) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString errore;
  EXPECT_FALSE(
      ScriviFileTestoAnsi(dir.filePath(QStringLiteral("manca/x.txt")), {QStringLiteral("a")}, &errore));
  EXPECT_FALSE(errore.isEmpty());
  // The failed write makes no folder.
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("manca"))).exists());
}

TEST(FileTesto, NomiConMacroEBarreRovesce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString testo;
  {
    // The variable holds the test folder only inside this block. The backslash after the macro
    // acts as a separator, so the file lands as log.txt in that folder.
    VariabileAmbiente cartella("FILOVANE_PROVA_CARTELLA", QFile::encodeName(dir.path()));
    const QString nome = QStringLiteral("%FILOVANE_PROVA_CARTELLA%\\log.txt");
    EXPECT_TRUE(ScriviFileTestoAnsi(nome, {QStringLiteral("riga")}));
    EXPECT_TRUE(LeggiFileTesto(nome, testo));
  }
  EXPECT_EQ(testo, QStringLiteral("riga\r\n"));
  EXPECT_EQ(LeggiFile(dir.filePath(QStringLiteral("log.txt")), "<illeggibile>"), QByteArray("riga\r\n"));
}
