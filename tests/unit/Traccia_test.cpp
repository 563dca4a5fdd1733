/*
 * Unit tests for the debug trace and nearby helpers: a trace that writes lines only while on and
 * builds lazy lines only then, the workstation list that keeps it on, list dumps, comma-separated
 * text, the wait-cursor counter, throttled event processing, FormatSicuro, elapsed-time text and
 * window log lines. Platform hooks for trace destination, clock, wait cursor and terminated check
 * are set in a test or fixture and cleared again afterwards, so state does not carry into the next
 * test.
 */
#include "Macro.h"
#include "Piattaforma.h"
#include "Traccia.h"

#include "AmbienteTest.h"
#include "StampaTest.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The trace on, as at start, with its lines captured.
class TracciaTest : public ::testing::Test {
protected:
  void SetUp() override {
    RipristinaTracciaDebug();
    // Each traced line is appended to righe_, so tests compare exactly what was emitted; TearDown
    // clears the hook before the fixture goes away, since the lambda holds this.
    Piattaforma::ImpostaDestinazioneTraccia([this](const QString &riga) { righe_ << riga; });
  }
  void TearDown() override {
    Piattaforma::ImpostaDestinazioneTraccia({});
    RipristinaTracciaDebug();
  }
  QStringList righe_;
};

// Italian locale and a clock stopped at 10 December 2026, 14:03:22.
class TestiTest : public ::testing::Test {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // Every "now" read by the code under test is the fixed moment in adesso_, so time texts are
    // stable.
    Piattaforma::ImpostaOrologio([this] { return adesso_; });
  }
  void TearDown() override {
    Piattaforma::ImpostaOrologio({});
    QLocale::setDefault(QLocale::system());
  }
  const QDateTime adesso_{QDate(2026, 12, 10), QTime(14, 3, 22)};
};

} // namespace

TEST_F(TracciaTest, AccesaScriveSpentaTace) {
  int costruite = 0;
  // The counter shows whether the builder ran: only the call made while the trace is on builds its
  // line.
  const auto componi = [&costruite] {
    ++costruite;
    return QStringLiteral("> costruita");
  };
  TracciaDebug(QStringLiteral("> prima"));
  TracciaDebug(componi);
  // Turning off writes one notice line; later lines and builders are dropped.
  DisattivaTracciaDebug();
  TracciaDebug(QStringLiteral("> dopo"));
  TracciaDebug(componi);
  EXPECT_FALSE(TracciaDebugAttiva());
  DisattivaTracciaDebug(); // a second call is silent
  EXPECT_EQ(righe_, QStringList({QStringLiteral("> prima"), QStringLiteral("> costruita"),
                                 QStringLiteral("OutputDebugString disattivato.")}));
  EXPECT_EQ(costruite, 1);
}

TEST(TracciaSenzaDestinazione, NonCostruisceLeRighe) {
  // With both variables removed and standard error off, RipristinaTracciaDebug finds no
  // destination, so the trace stays off and the builder never runs.
  VariabileAmbiente traccia("FILOVANE_TRACE", std::nullopt);
  VariabileAmbiente file("FILOVANE_TRACE_FILE", std::nullopt);
  Piattaforma::ImpostaTracciaStandardError(false);
  RipristinaTracciaDebug();
  int costruite = 0;
  TracciaDebug([&costruite] {
    ++costruite;
    return QStringLiteral("x");
  });
  EXPECT_FALSE(TracciaDebugAttiva());
  EXPECT_EQ(costruite, 0);
}

TEST_F(TracciaTest, PostazioniCheTengonoLaTraccia) {
  const QString host = NomeComputer();
  ASSERT_FALSE(host.isEmpty());
  // The workstation variable lists names split by blanks, extra blanks allowed; only an exact
  // whole name with matching case keeps the trace on, otherwise it turns off and writes the notice
  // line.
  const struct {
    const char *caso;
    QString elenco;
    bool resta;
  } casi[] = {
      {"elenco vuoto", QString(), false},
      {"altre postazioni", QStringLiteral("PC-UNO PC-DUE"), false},
      {"in elenco", QStringLiteral("PC-UNO  ") + host + QStringLiteral(" PC-DUE"), true},
      {"maiuscole diverse", QStringLiteral("PC-UNO ") + host.toUpper() + QLatin1Char('X') + host.toLower(),
       false},
      {"parte di un nome", host + QStringLiteral("-2"), false},
  };
  for (const auto &c : casi) {
    // Each case starts with the trace on and an empty capture, so one case's shutdown does not
    // carry into the next.
    RipristinaTracciaDebug();
    righe_.clear();
    VariabileAmbiente elenco("FILOVANE_TRACE_WORKSTATIONS", c.elenco.toUtf8());
    EXPECT_EQ(VerificaPostazioneTraccia(), c.resta) << c.caso;
    TracciaDebug(QStringLiteral("> riga"));
    const QStringList attese = c.resta ? QStringList{QStringLiteral("> riga")}
                                       : QStringList{QStringLiteral("OutputDebugString disattivato.")};
    EXPECT_EQ(righe_, attese) << c.caso;
  }
}

TEST_F(TracciaTest, TracciaLista) {
  QStringList cinquanta;
  for (int i = 0; i < 50; ++i)
    cinquanta << QStringLiteral("f%1").arg(i);
  // With limit 50, a list of exactly 50 is written whole after its count; at 51 only the first 5
  // values are shown, ending with ",..."; a null list writes nothing.
  TracciaLista(&cinquanta, QStringLiteral("File"), 50);
  ASSERT_EQ(righe_.size(), 2);
  EXPECT_EQ(righe_.at(0), QStringLiteral("- File:  (count=50)"));
  EXPECT_EQ(righe_.at(1), QStringLiteral("- valori: ") + cinquanta.join(QLatin1Char(',')));

  righe_.clear();
  QStringList cinquantuno = cinquanta;
  cinquantuno << QStringLiteral("f50");
  TracciaLista(&cinquantuno, QStringLiteral("File"), 50);
  EXPECT_EQ(righe_, QStringList({QStringLiteral("- File:  (count=51)"),
                                 QStringLiteral("- primi 5 valori: f0,f1,f2,f3,f4,...")}));

  righe_.clear();
  TracciaLista(nullptr, QStringLiteral("File"), 50);
  EXPECT_TRUE(righe_.isEmpty());
}

TEST(TestoConVirgole, QuotaComeIlTestoAVirgole) {
  const struct {
    QStringList lista;
    QString atteso;
  } casi[] = {
      {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a,b")},
      {{QStringLiteral("a b"), QStringLiteral("c,d"), QStringLiteral("e\"f"), QString(), QStringLiteral("g")},
       QStringLiteral("\"a b\",\"c,d\",\"e\"\"f\",,g")},
      {{QStringLiteral("tab\there")}, QStringLiteral("\"tab\there\"")},
      {{QString()}, QStringLiteral("\"\"")},
      {{}, QString()},
  };
  // An item is quoted when it holds a blank, tab, comma or quote, with inner quotes doubled; an
  // empty item among others stays empty, a list of one empty item gives "" in quotes, and an empty
  // list gives empty text.
  for (const auto &c : casi)
    EXPECT_EQ(TestoConVirgole(c.lista), c.atteso);
}

TEST(Attesa, ContatoreEdAvvisoAllaFinestra) {
  QList<bool> chiamate;
  // The hook runs on each start and each end that lowers the counter; the extra FineAttesa at zero
  // leaves 0 and makes no call, so seven start/end calls give six entries.
  ImpostaCursoreAttesa([&chiamate](bool occupato) { chiamate << occupato; });
  InizioAttesa();
  InizioAttesa();
  EXPECT_EQ(ContatoreAttesa(), 2);
  FineAttesa();
  EXPECT_EQ(ContatoreAttesa(), 1);
  FineAttesa();
  FineAttesa(); // one too many: harmless
  EXPECT_EQ(ContatoreAttesa(), 0);
  InizioAttesa();
  EXPECT_EQ(ContatoreAttesa(), 1);
  FineAttesa();
  ImpostaCursoreAttesa({});
  EXPECT_EQ(chiamate, QList<bool>({true, true, false, false, true, false}));
}

TEST_F(TracciaTest, ElaboraMessaggiAlPiuUnaVoltaPerIntervallo) {
  // With no QCoreApplication yet, the call returns without doing anything.
  ElaboraMessaggi(UnSecondoInGiorni); // without an application: nothing happens
  int argc = 1;
  char nome[] = "Traccia_test";
  char *argv[] = {nome, nullptr};
  QCoreApplication applicazione(argc, argv);
  QDateTime adesso(QDate(2026, 12, 10), QTime(14, 3, 22));
  Piattaforma::ImpostaOrologio([&adesso] { return adesso; });
  int eseguiti = 0;
  // Queues a lambda that runs only when events are processed.
  const auto accoda = [&] {
    QMetaObject::invokeMethod(
        &applicazione, [&eseguiti] { ++eseguiti; }, Qt::QueuedConnection);
  };

  accoda();
  // The first call processes events; 500 ms later the call is skipped because less than one
  // interval has passed, and at 1500 ms it processes again.
  ElaboraMessaggi(UnSecondoInGiorni);
  EXPECT_EQ(eseguiti, 1);
  accoda();
  adesso = adesso.addMSecs(500);
  ElaboraMessaggi(UnSecondoInGiorni);
  EXPECT_EQ(eseguiti, 1);
  adesso = adesso.addMSecs(1000);
  ElaboraMessaggi(UnSecondoInGiorni);
  EXPECT_EQ(eseguiti, 2);
  EXPECT_TRUE(righe_.isEmpty());

  // When the application reports itself terminated, ElaboraMessaggi writes a warning line to the
  // trace.
  ImpostaApplicazioneTerminata([] { return true; });
  adesso = adesso.addSecs(5);
  ElaboraMessaggi(UnSecondoInGiorni);
  EXPECT_EQ(righe_, QStringList{QStringLiteral("! Attenzione ! Application.Terminated=true")});
  ImpostaApplicazioneTerminata({});
  Piattaforma::ImpostaOrologio({});
}

TEST_F(TestiTest, FormatSicuro) {
  // An index such as %1: moves the argument position and the next %s continues after it, so "%1:s
  // %0:s %s" gives "b a b"; '*' takes width or precision from the next argument. Numbers follow
  // the Italian locale: decimal comma, '.' thousands with %n, three exponent digits; %x is upper
  // case and %u reads -1 as 4294967295.
  const struct {
    const char *caso;
    QString modello;
    QVariantList argomenti;
    QString atteso;
  } casi[] = {
      {"testo e numero",
       QStringLiteral("File %s: %d byte"),
       {QStringLiteral("a.txt"), 1024},
       QStringLiteral("File a.txt: 1024 byte")},
      {"larghezza e precisione",
       QStringLiteral("[%5d|%-4s|%.3d|%6.2f]"),
       {42, QStringLiteral("ab"), 7, 3.14159},
       QStringLiteral("[   42|ab  |007|  3,14]")},
      {"indice esplicito",
       QStringLiteral("%1:s %0:s %s"),
       {QStringLiteral("a"), QStringLiteral("b")},
       QStringLiteral("b a b")},
      {"asterisco",
       QStringLiteral("%*d|%.*s"),
       {4, 5, 2, QStringLiteral("abcdef")},
       QStringLiteral("   5|ab")},
      {"esadecimale e senza segno",
       QStringLiteral("%x %.4x %u"),
       {255, 10, -1},
       QStringLiteral("FF 000A 4294967295")},
      {"percento", QStringLiteral("100%% di %s"), {QStringLiteral("x")}, QStringLiteral("100% di x")},
      {"migliaia", QStringLiteral("%n"), {1234567.891}, QStringLiteral("1.234.567,89")},
      {"esponente", QStringLiteral("%.3e"), {-1234.5}, QStringLiteral("-1,23E+003")},
      {"argomenti in piu", QStringLiteral("%s"), {QStringLiteral("a"), 2}, QStringLiteral("a")},
      {"intero negativo", QStringLiteral("%d"), {qint64(-9000000000)}, QStringLiteral("-9000000000")},
      {"tipo sbagliato",
       QStringLiteral("Valore %d di %s"),
       {QStringLiteral("x"), QStringLiteral("y")},
       QStringLiteral("Valore %d di  ")},
      {"argomento mancante", QStringLiteral("a %s b %s"), {QStringLiteral("x")}, QStringLiteral("a   b  ")},
      {"reale per intero", QStringLiteral("%d %s"), {2.5, QStringLiteral("x")}, QStringLiteral("%d  ")},
      {"intero per reale", QStringLiteral("%f"), {2}, QStringLiteral("%f")},
      {"booleano per testo", QStringLiteral("%s"), {true}, QStringLiteral(" ")},
      {"segnaposto ignoto", QStringLiteral("%k %s"), {QStringLiteral("x")}, QStringLiteral("%k  ")},
      {"percento finale", QStringLiteral("%s 50%"), {QStringLiteral("x")}, QStringLiteral("  50%")},
  };
  // When an argument is missing or of the wrong type, other placeholders stay as written and each
  // %s becomes a single blank, so even "x" vanishes from "a %s b %s"; surplus arguments are
  // ignored.
  for (const auto &c : casi)
    EXPECT_EQ(FormatSicuro(c.modello, c.argomenti), c.atteso) << c.caso;
}

TEST_F(TestiTest, TempoImpiegato) {
  const struct {
    const char *caso;
    QString prefisso;
    qint64 msFa;
    QString atteso;
  } casi[] = {
      {"tre secondi e mezzo", QStringLiteral("Tempo impiegato: "), 3500,
       QStringLiteral("Tempo impiegato: 03s 500ms ")},
      {"prefisso senza spazio", QStringLiteral("Fatto"), 7, QStringLiteral("Fatto 007ms ")},
      {"nessun prefisso", QString(), 59 * 60000, QStringLiteral("59m 00s 000ms ")},
      {"ore con zeri sotto", QString(), 3600000 + 5000, QStringLiteral("01h 00m 05s 000ms ")},
      {"giorni", QString(), 86400000LL + 2 * 3600000, QStringLiteral("1gg 02h 00m 00s 000ms ")},
      {"giorni esatti", QString(), 2 * 86400000LL, QStringLiteral("2gg 00h 00m 00s 000ms ")},
      {"niente", QStringLiteral("T:"), 0, QStringLiteral("T: zero")},
  };
  // Units above the largest nonzero one are left out, shown ones are zero-padded (2 digits, 3 for
  // milliseconds) and days use "gg"; a prefix without trailing blank gets one, and zero time gives
  // "zero".
  for (const auto &c : casi)
    EXPECT_EQ(TempoImpiegato(c.prefisso, adesso_.addMSecs(-c.msFa)), c.atteso) << c.caso;
}

TEST_F(TestiTest, TempoImpiegatoConInizioMancante) {
  // An invalid start or the zero date itself shows 30/12/1899 in the warning; an earlier start
  // shows its own date; one second after the zero date gives no warning.
  const QString avviso = QStringLiteral("   (ora di inizio \"30/12/1899 00:00:00\" probabilmente errata!)");
  for (const QDateTime &inizio :
       {QDateTime(), Piattaforma::DataOraZero(), QDateTime(QDate(1899, 1, 1), QTime(0, 0))}) {
    const QString testo = TempoImpiegato(QStringLiteral("T:"), inizio);
    EXPECT_TRUE(testo.startsWith(QStringLiteral("T: "))) << testo.toStdString();
    EXPECT_TRUE(testo.contains(QStringLiteral("gg "))) << testo.toStdString();
    if (inizio.isValid() && inizio < Piattaforma::DataOraZero()) {
      EXPECT_TRUE(
          testo.endsWith(QStringLiteral("   (ora di inizio \"01/01/1899 00:00:00\" probabilmente errata!)")))
          << testo.toStdString();
    } else {
      EXPECT_TRUE(testo.endsWith(avviso)) << testo.toStdString();
    }
  }
  EXPECT_FALSE(TempoImpiegato(QString(), QDateTime(QDate(1899, 12, 30), QTime(0, 0, 1)))
                   .contains(QStringLiteral("errata")));
}

TEST_F(TestiTest, RigaDelLogDellaFinestra) {
  const struct {
    int timbro;
    QString atteso;
  } casi[] = {
      {TimbroDataOra, QStringLiteral("10-dic 14:03:22  Connesso")},
      {TimbroData, QStringLiteral("10-dic  Connesso")},
      {TimbroOra, QStringLiteral(" 14:03:22  Connesso")},
      {0, QStringLiteral("Connesso")},
  };
  for (const auto &c : casi) {
    // Stamps use the default locale's short month and time, "10-dic 14:03:22" in Italian and a
    // 12-hour "2:03:22 PM" in English; an empty message gives empty text whatever the stamp.
    EXPECT_EQ(ComponiRigaLog(QStringLiteral("Connesso"), c.timbro), c.atteso) << c.timbro;
    EXPECT_EQ(ComponiRigaLog(QString(), c.timbro), QString()) << c.timbro;
  }

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(ComponiRigaLog(QStringLiteral("x"), TimbroDataOra), QStringLiteral("10-Dec 2:03:22 PM  x"));
}
