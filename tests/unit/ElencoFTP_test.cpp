// Parsing of detailed FTP listings (LIST of Unix-style and DOS-style servers,
// MLSD).
#include "ClientFTP.h"

#include <gtest/gtest.h>

#include <ctime>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace {

using Tipo = VoceElencoFTP::Tipo;

// One listing line and what parsing must yield. When letta is false only the emptiness of the
// result is checked, and the other fields are ignored.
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

// Builds a local wall-clock value for an expected date. Time parts default to zero for lines that
// show only a date.
QDateTime Il(int a, int m, int g, int ore = 0, int minuti = 0, int secondi = 0) {
  return QDateTime(QDate(a, m, g), QTime(ore, minuti, secondi));
}

// For year-less lines kAdesso is the reference. The line at 08:00 on the day after now is only 20
// hours ahead, so it keeps this year; the December line would be months ahead, so it moves to last
// year. A 64-bit size is needed for 5368709120. <DIR> gives size -1, a link name stops before " ->
// ", and two-digit DOS years 99 and 26 become 1999 and 2026.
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
    // The name starts one blank after the date: leading blanks are part of it.
    {"-rw-r--r--    1 ftp      ftp            12 Mar  1 10:00   tre spazi.txt", true, "  tre spazi.txt",
     Tipo::File, 12, Il(2026, 3, 1, 10, 0)},
    {"-rw-r--r--    1 ftp      ftp            12 Jan  5  2024  uno.txt", true, " uno.txt", Tipo::File, 12,
     Il(2024, 1, 5)},
    // Bytes 0x85 and 0xA0 inside UTF-8 names are no blanks.
    {"-rw-r--r--    1 ftp      ftp             3 Jan  5  2024 \xc3\x85ngstr\xc3\xb6m \xc3\xa0.txt", true,
     "\xc3\x85ngstr\xc3\xb6m \xc3\xa0.txt", Tipo::File, 3, Il(2024, 1, 5)},
    // A TAB inside a name is part of it.
    {"-rw-r--r--    1 ftp      ftp             3 Jan  5  2024 con\ttab.txt", true, "con\ttab.txt", Tipo::File, 3,
     Il(2024, 1, 5)},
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

// Each line is parsed alone with CRLF appended, so line-end handling is exercised as well. Dates
// must match exactly and carry local time.
TEST(ElencoFTP, OgniRigaDaSola) {
  for (const Caso &c : kCasi) {
    SCOPED_TRACE(c.riga);
    const QList<VoceElencoFTP> voci = AnalizzaElencoDettagliato(QByteArray(c.riga) + "\r\n", kAdesso);
    if (!c.letta) {
      // On failure the name of the unexpected entry is printed. value(0) gives a default entry
      // when the list is empty, so the message itself cannot fail.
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

// LF and CRLF endings and Unix and DOS lines are mixed in one text. The skipped lines (total, '.',
// junk and blank) do not disturb the order of the rest, and the UTF-8 name is decoded.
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

// Fact names and values are matched without regard to case (Type=DIR, Modify). cdir and pdir
// entries and a line without facts are dropped, and an OS-specific type maps to Altro.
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
  // The link line carries no modify fact, so its date stays invalid.
  EXPECT_FALSE(voci[2].DataModifica.isValid());
}

// Only the year-less Unix form sets DataIncerta, whether the guessed year is this one or last.
// Full years, ISO dates, DOS dates and MLSD times are certain.
TEST(ElencoFTP, SoloLAnnoIndovinatoEIncerto) {
  const struct {
    const char *riga;
    bool incerta;
  } casi[] = {
      {"-rw-r--r-- 1 u g 1 Mar  1 10:00 senza-anno.txt", true},
      {"-rw-r--r-- 1 u g 1 Dec 24 23:59 anno-scorso.txt", true},
      {"-rw-r--r-- 1 u g 1 Mar  1  2025 con-anno.txt", false},
      {"-rw-r--r-- 1 u g 1 2025-11-30 17:45 iso.txt", false},
      {"03-04-26  03:04PM                 1 dos.txt", false},
  };
  for (const auto &c : casi) {
    SCOPED_TRACE(c.riga);
    // The line is passed without any line ending, so a final unterminated line is still parsed.
    const QList<VoceElencoFTP> voci = AnalizzaElencoDettagliato(c.riga, kAdesso);
    ASSERT_EQ(voci.size(), 1);
    EXPECT_EQ(voci[0].DataIncerta, c.incerta);
  }
  for (const VoceElencoFTP &v : AnalizzaElencoMLSD("type=file;modify=20250101000000; m.txt\r\n"))
    EXPECT_FALSE(v.DataIncerta);
}

// Names keep the server's bytes; they show as UTF-8 when they are UTF-8,
// else in the ANSI code page (windows-1252 by default).
TEST(ElencoFTP, NomiComeByteDelServer) {
  // Clearing the variable selects the default code page, so the expected name for the non-UTF-8
  // bytes does not depend on the environment.
  qunsetenv("FILOVANE_ANSI_CODEPAGE");
  const QByteArray latino = "citt\xe0 \x80.txt";
  const QByteArray utf8 = "citt\xc3\xa0.txt";
  // Both parsers must keep the raw bytes in NomeServer and decode Nome the same way: valid UTF-8
  // as UTF-8, anything else through the code page.
  const QList<VoceElencoFTP> lista =
      AnalizzaElencoDettagliato("-rw-r--r-- 1 u g 1 Jan  5  2024 " + latino + "\r\n-rw-r--r-- 1 u g 1 Jan  5  2024 " +
                                    utf8 + "\r\n",
                                kAdesso);
  const QList<VoceElencoFTP> mlsd =
      AnalizzaElencoMLSD("type=file;size=1; " + latino + "\r\ntype=file;size=1; " + utf8 + "\r\n");
  for (const QList<VoceElencoFTP> &voci : {lista, mlsd}) {
    ASSERT_EQ(voci.size(), 2);
    EXPECT_EQ(voci[0].NomeServer, latino);
    EXPECT_EQ(voci[0].Nome, QString::fromUtf8("citt\xc3\xa0 \xe2\x82\xac.txt"));
    EXPECT_EQ(voci[1].NomeServer, utf8);
    EXPECT_EQ(voci[1].Nome, QString::fromUtf8(utf8));
  }
  EXPECT_EQ(NomeDaServer("\xc3\xa0"), QString::fromUtf8("\xc3\xa0"));
  EXPECT_EQ(NomeDaServer("\xc3"), QString::fromUtf8("\xc3\x83")); // a cut UTF-8 sequence is no UTF-8
  EXPECT_EQ(NomeDaServer(""), QString());
}

// After the fact list's last semicolon exactly one space is dropped. Further leading and trailing
// spaces and semicolons belong to the name, and an empty name drops the line.
TEST(ElencoFTP, MLSDTieneINomiEsatti) {
  const QList<VoceElencoFTP> voci = AnalizzaElencoMLSD("type=file;size=1;   tre spazi.txt \r\n"
                                                       "type=file;size=2; a;b c.txt\r\n"
                                                       "type=file;size=3; \r\n");
  ASSERT_EQ(voci.size(), 2);
  EXPECT_EQ(voci[0].Nome, "  tre spazi.txt ");
  EXPECT_EQ(voci[1].Nome, "a;b c.txt");
  EXPECT_EQ(voci[1].Dimensione, 2);
}

// DataOraFTP reads fourteen digits as a UTC time, with an optional fraction and surrounding
// blanks, and returns it as local time. Thirteen digits, hour 25, February 29 of a non-leap year
// or plain text give an invalid value. Equality against a UTC value holds because QDateTime
// compares instants.
TEST(ElencoFTP, OrariDelServer) {
  const struct {
    const char *testo;
    QDateTime utc; // invalid: not a server time
  } casi[] = {
      {"20261212151500", QDateTime(QDate(2026, 12, 12), QTime(15, 15), QTimeZone::utc())},
      {"20260329013000.5", QDateTime(QDate(2026, 3, 29), QTime(1, 30, 0, 500), QTimeZone::utc())},
      {" 20240229000000 ", QDateTime(QDate(2024, 2, 29), QTime(0, 0), QTimeZone::utc())},
      {"20250229000000", {}},
      {"2026121215150", {}},
      {"20261212251500", {}},
      {"ieri", {}},
      {"", {}},
  };
  for (const auto &c : casi) {
    SCOPED_TRACE(c.testo);
    const QDateTime d = DataOraFTP(QString::fromLatin1(c.testo));
    EXPECT_EQ(d.isValid(), c.utc.isValid());
    if (c.utc.isValid()) {
      EXPECT_EQ(d, c.utc);
      EXPECT_EQ(d.timeSpec(), Qt::LocalTime);
    }
  }
}

// A long run of blanks in a line costs linear time, and lines longer than
// any entry are skipped whole.
TEST(ElencoFTP, RigheLunghe) {
  // Padding to 40 bytes below the limit keeps both lines short enough to be examined: the second
  // is 19 + (limit - 40) + 8 = limit - 13 bytes. Only the second forms a valid entry.
  const QByteArray blank(kLunghezzaMassimaRigaElenco - 40, ' ');
  const QList<VoceElencoFTP> voci = AnalizzaElencoDettagliato("1-1-11 1:11" + blank + "x\r\n"
                                                              "01-02-2025  12:30PM" + blank + "99 y.txt\r\n",
                                                              kAdesso);
  ASSERT_EQ(voci.size(), 1);
  EXPECT_EQ(voci[0].Nome, "y.txt");
  // A name of kLunghezzaMassimaRigaElenco bytes pushes the line past the limit. The whole line is
  // then dropped rather than cut, in both parsers.
  const QByteArray lunga = "-rw-r--r-- 1 u g 1 Jan  5  2024 " + QByteArray(kLunghezzaMassimaRigaElenco, 'n');
  EXPECT_TRUE(AnalizzaElencoDettagliato(lunga + "\r\n", kAdesso).isEmpty());
  EXPECT_TRUE(AnalizzaElencoMLSD("type=file; " + QByteArray(kLunghezzaMassimaRigaElenco, 'n')).isEmpty());
}

// Times that the spring change skips (02:30 on 2026-03-29 in Rome) keep their
// day and year: a year-less line three days old is not dated last year.
TEST(ElencoFTP, OraLegaleSaltata) {
  // TZ is saved, set and restored by hand with tzset. The assertion on 7200 seconds confirms that
  // the Rome offset really took effect.
  const QByteArray tzPrima = qgetenv("TZ");
  qputenv("TZ", "Europe/Rome");
  tzset();
  const QDateTime adesso(QDate(2026, 4, 1), QTime(12, 0));
  ASSERT_EQ(adesso.offsetFromUtc(), 7200) << "the time zone did not change";
  const QList<VoceElencoFTP> voci =
      AnalizzaElencoDettagliato("-rw-r--r-- 1 u g 1 Mar 29 02:30 salto.txt\r\n"
                                "-rw-r--r-- 1 u g 1 2026-03-29 02:30 iso.txt\r\n"
                                "03-29-26  02:30AM                 1 dos.txt\r\n",
                                adesso);
  // 01:30 UTC is the instant that the skipped local 02:30 maps to under the +01:00 offset in force
  // before the change.
  const QList<VoceElencoFTP> mlsd = AnalizzaElencoMLSD("type=file;modify=20260329013000; m.txt\r\n");
  // Local times are wall-clock times of the zone in force: read them in UTC
  // before the zone goes back.
  QList<QDateTime> utc;
  for (const VoceElencoFTP &v : voci + mlsd)
    utc << (v.DataModifica.isValid() ? v.DataModifica.toUTC() : QDateTime());
  if (tzPrima.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", tzPrima);
  tzset();
  // Sizes are asserted only after TZ is restored, so a failing ASSERT cannot return early and
  // leave the process in Rome time.
  ASSERT_EQ(voci.size(), 3);
  ASSERT_EQ(mlsd.size(), 1);
  const QStringList nomi{"salto.txt", "iso.txt", "dos.txt", "m.txt"};
  // All four forms (year-less, ISO, DOS and MLSD) must land on the same UTC instant. A year-less
  // line wrongly put in last year would differ by a whole year.
  for (qsizetype i = 0; i < utc.size(); ++i)
    EXPECT_EQ(utc[i], QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc())) << nomi[i].toStdString();
}

} // namespace
