// Parsing of detailed FTP listings (LIST of Unix-style and DOS-style servers,
// MLSD).
#include "ClientFTP.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

using Tipo = VoceElencoFTP::Tipo;

struct Caso {
  const char *riga;
  bool letta; // false: the line is skipped
  const char *nome;
  Tipo tipo;
  qint64 dimensione;
  QDateTime data; // invalid: not checked
};

// "Now" for the lines without a year.
const QDateTime kAdesso(QDate(2026, 3, 10), QTime(12, 0));

QDateTime Il(int a, int m, int g, int ore = 0, int minuti = 0, int secondi = 0) {
  return QDateTime(QDate(a, m, g), QTime(ore, minuti, secondi));
}

const Caso kCasi[] = {
    // Unix-style, time of day instead of the year: this year, or last year
    // when that would lie more than a day ahead of now.
    {"-rw-r--r--    1 1001     1001            6 Mar 09 15:15 h.txt", true, "h.txt", Tipo::File, 6,
     Il(2026, 3, 9, 15, 15)},
    {"-rw-r--r--    1 1001     1001            6 Mar 11 08:00 domani.txt", true, "domani.txt", Tipo::File, 6,
     Il(2026, 3, 11, 8, 0)},
    {"-rw-r--r--    1 1001     1001            6 Dec 24 23:59 natale.txt", true, "natale.txt", Tipo::File, 6,
     Il(2025, 12, 24, 23, 59)},
    {"-rw-r--r--    1 ftp      ftp    5368709120 Jan  5  2024 grande.iso", true, "grande.iso", Tipo::File,
     5368709120LL, Il(2024, 1, 5)},
    {"drwxr-xr-x    2 ftp      ftp          4096 Feb 29  2024 cartella", true, "cartella", Tipo::Cartella,
     4096, Il(2024, 2, 29)},
    {"-rw-r--r--    1 ftp      ftp            12 Mar  1 10:00 nome con  due spazi.txt", true,
     "nome con  due spazi.txt", Tipo::File, 12, Il(2026, 3, 1, 10, 0)},
    {"lrwxrwxrwx    1 ftp      ftp             7 Mar  1 10:00 collegamento -> destinazione", true,
     "collegamento", Tipo::Altro, 7, Il(2026, 3, 1, 10, 0)},
    {"crw-rw-rw-    1 root     root            0 Mar  1 10:00 null", true, "null", Tipo::Altro, 0, {}},
    // Owner and group given by numbers, or the group missing.
    {"-rw-r--r-- 1 500 500 77 Mar 01 2025 numerico.txt", true, "numerico.txt", Tipo::File, 77,
     Il(2025, 3, 1)},
    {"-rw-r--r--   1 utente  1234 Mar  2  2025 senza-gruppo.txt", true, "senza-gruppo.txt", Tipo::File, 1234,
     Il(2025, 3, 2)},
    {"-rwxr-xr-x+   1 utente gruppo 10 Mar  2  2025 acl.sh", true, "acl.sh", Tipo::File, 10, Il(2025, 3, 2)},
    // A name that looks like a date does not confuse the columns.
    {"-rw-r--r-- 1 u g 9 Mar  3  2025 Jan 1 2020.txt", true, "Jan 1 2020.txt", Tipo::File, 9, Il(2025, 3, 3)},
    // ISO dates (ls --time-style=long-iso).
    {"-rw-r--r-- 1 u g 42 2025-11-30 17:45 iso.txt", true, "iso.txt", Tipo::File, 42,
     Il(2025, 11, 30, 17, 45)},
    // DOS-style (IIS): AM/PM, 24 hours, two- and four-digit years, <DIR>.
    {"03-04-26  03:04PM       <DIR>          Nuova cartella", true, "Nuova cartella", Tipo::Cartella, -1,
     Il(2026, 3, 4, 15, 4)},
    {"12-31-99  12:00AM                 1234 vecchio.txt", true, "vecchio.txt", Tipo::File, 1234,
     Il(1999, 12, 31, 0, 0)},
    {"01-02-2025  12:30PM             99 mezzogiorno.txt", true, "mezzogiorno.txt", Tipo::File, 99,
     Il(2025, 1, 2, 12, 30)},
    {"07-08-2025  21:07               5 ventiquattro.txt", true, "ventiquattro.txt", Tipo::File, 5,
     Il(2025, 7, 8, 21, 7)},
    {"07-08-25  09:07AM  5 ventotto  con spazi .txt", true, "ventotto  con spazi .txt", Tipo::File, 5,
     Il(2025, 7, 8, 9, 7)},
    // Lines that carry no entry.
    {"total 12", false, nullptr, Tipo::File, 0, {}},
    {"drwxr-xr-x    2 ftp      ftp          4096 Mar  1 10:00 .", false, nullptr, Tipo::File, 0, {}},
    {"drwxr-xr-x    2 ftp      ftp          4096 Mar  1 10:00 ..", false, nullptr, Tipo::File, 0, {}},
    {"", false, nullptr, Tipo::File, 0, {}},
    {"garbage without columns", false, nullptr, Tipo::File, 0, {}},
    {"-rw-r--r--    1 ftp      ftp            xx Mar  1 10:00 dimensione-non-numerica",
     false,
     nullptr,
     Tipo::File,
     0,
     {}},
    {"-rw-r--r--    1 ftp      ftp            12 Foo  1 10:00 mese-sconosciuto",
     false,
     nullptr,
     Tipo::File,
     0,
     {}},
    {"-rw-r--r--    1 ftp      ftp            12 Feb 30  2025 giorno-impossibile",
     false,
     nullptr,
     Tipo::File,
     0,
     {}},
    {"13-01-25  03:04PM                 1 mese-tredici.txt", false, nullptr, Tipo::File, 0, {}},
    {"01-01-25  13:04PM                 1 ora-tredici-pm.txt", false, nullptr, Tipo::File, 0, {}},
    {"01-01-25  03:04PM                  ", false, nullptr, Tipo::File, 0, {}},
};

TEST(ElencoFTP, OgniRigaDaSola) {
  for (const Caso &c : kCasi) {
    SCOPED_TRACE(c.riga);
    const QList<VoceElencoFTP> voci = AnalizzaElencoDettagliato(QByteArray(c.riga) + "\r\n", kAdesso);
    if (!c.letta) {
      EXPECT_TRUE(voci.isEmpty()) << voci.value(0).Nome.toStdString();
      continue;
    }
    ASSERT_EQ(voci.size(), 1);
    EXPECT_EQ(voci[0].Nome, QString::fromUtf8(c.nome));
    EXPECT_EQ(voci[0].TipoVoce, c.tipo);
    EXPECT_EQ(voci[0].Dimensione, c.dimensione);
    if (c.data.isValid()) {
      EXPECT_EQ(voci[0].DataModifica, c.data) << voci[0].DataModifica.toString(Qt::ISODate).toStdString();
      EXPECT_EQ(voci[0].DataModifica.timeSpec(), Qt::LocalTime);
    }
  }
}

TEST(ElencoFTP, UnElencoInteroMantieneLOrdineESaltaLeRigheStrane) {
  const QByteArray testo = "total 8\r\n"
                           "drwxr-xr-x    2 ftp ftp 4096 Mar  1 10:00 .\r\n"
                           "-rw-r--r--    1 ftp ftp    3 Mar  1 10:00 b.txt\n"
                           "???\n"
                           "\n"
                           "03-04-26  03:04PM       <DIR>          a\r\n"
                           "-rw-r--r--    1 ftp ftp    4 Mar  1 10:00 perch\xc3\xa9.txt\r\n";
  const QList<VoceElencoFTP> voci = AnalizzaElencoDettagliato(testo, kAdesso);
  ASSERT_EQ(voci.size(), 3);
  EXPECT_EQ(voci[0].Nome, "b.txt");
  EXPECT_EQ(voci[1].Nome, "a");
  EXPECT_EQ(voci[1].TipoVoce, Tipo::Cartella);
  EXPECT_EQ(voci[2].Nome, QStringLiteral("perché.txt"));
  EXPECT_EQ(voci[2].Dimensione, 4);
}

TEST(ElencoFTP, MLSD) {
  const QByteArray testo = "type=cdir;modify=20260101000000; .\r\n"
                           "type=pdir;modify=20260101000000; ..\r\n"
                           "type=file;size=1234;modify=20251231235959; con spazi.txt\r\n"
                           "Type=DIR;Modify=20250102030405;UNIX.mode=0755; cartella\r\n"
                           "type=OS.unix=symlink;size=9; link\r\n"
                           "riga senza fatti\r\n";
  const QList<VoceElencoFTP> voci = AnalizzaElencoMLSD(testo);
  ASSERT_EQ(voci.size(), 3);
  EXPECT_EQ(voci[0].Nome, "con spazi.txt");
  EXPECT_EQ(voci[0].TipoVoce, Tipo::File);
  EXPECT_EQ(voci[0].Dimensione, 1234);
  // MLSD times are UTC; entries carry local time.
  EXPECT_EQ(voci[0].DataModifica, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC).toLocalTime());
  EXPECT_EQ(voci[0].DataModifica.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(voci[1].Nome, "cartella");
  EXPECT_EQ(voci[1].TipoVoce, Tipo::Cartella);
  EXPECT_EQ(voci[2].TipoVoce, Tipo::Altro);
  EXPECT_FALSE(voci[2].DataModifica.isValid());
}

} // namespace
