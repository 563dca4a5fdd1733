// The three decoding layers, the two decoders, and the writer against them and
// against an independent writer (tests/fixtures/profilo_scrivi.py).
#include "Profilo.h"

#include "CodificaAnsi.h"
#include "Piattaforma.h"

#include "TracciaTest.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The constants the fixture profile was written with; the shipped settings use others.
const ChiaviCifratura kChiaviFixture{QStringLiteral("27"), 64, 953, 4127};
// Key set for CryptV2 passwords. The tests also use it as the wrong key for profiles, and the
// fixture set as the wrong key for passwords.
const ChiaviCifratura kChiaviPassword{QStringLiteral("90"), 15, 37, 8642};

// The char cast keeps each value's low 8 bits, so expected bytes above 0x7F can be written as
// plain numbers.
QByteArray byte(std::initializer_list<int> valori) {
  QByteArray b;
  for (int v : valori)
    b.append(static_cast<char>(v));
  return b;
}

// Reads a fixture from under FILOVANE_SOURCE_DIR. If the file is missing, a failure is recorded
// but the empty readAll result is still returned, so the test goes on and also fails its own
// comparisons.
QByteArray leggiFixture(const char *nome) {
  QFile f(qEnvironmentVariable("FILOVANE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + QLatin1String(nome));
  if (!f.open(QIODevice::ReadOnly))
    ADD_FAILURE() << "fixture missing: " << f.fileName().toStdString();
  return f.readAll();
}

// Sets the environment overrides of a group of keys for one test, and restores them.
class ChiaviInAmbiente {
public:
  // Each constant becomes FILOVANE_<group>_<name>. For example, group PROFILO with name CHIAVE
  // gives FILOVANE_PROFILO_CHIAVE. The decoders read these variables when they are called without
  // explicit keys.
  ChiaviInAmbiente(const char *gruppo, const ChiaviCifratura &c) : gruppo_(gruppo) {
    imposta("CHIAVE", c.chiave.toUtf8());
    imposta("INIZIO", QByteArray::number(c.inizio));
    imposta("MOLTIPLICATORE", QByteArray::number(c.moltiplicatore));
    imposta("INCREMENTO", QByteArray::number(c.incremento));
  }
  // Every name set is remembered so the destructor can remove it. A test may call this again to
  // override a single constant, as the invalid-multiplier test does.
  void imposta(const char *nome, const QByteArray &valore) {
    const QByteArray variabile = QByteArray("FILOVANE_") + gruppo_ + '_' + nome;
    qputenv(variabile.constData(), valore);
    nomi_ << variabile;
  }
  ~ChiaviInAmbiente() {
    for (const QByteArray &n : nomi_)
      qunsetenv(n.constData());
  }

private:
  QByteArray gruppo_;
  QList<QByteArray> nomi_;
};

} // namespace

// Input is read in hex pairs, ignoring case. A pair with any non-hex digit becomes 32, and a
// trailing odd digit is dropped. Each byte is XORed with the key character at its position, and
// the key repeats. With an empty key the bytes pass through unchanged.
TEST(DecodificaHexXor, Tabella) {
  struct Caso {
    const char *nome;
    QString chiave, input, atteso;
  };
  const Caso casi[] = {
      {"senza chiave", "", "414243", "ABC"},
      {"carattere dispari ignorato", "", "4142434", "ABC"},
      {"maiuscole e minuscole", "", "6a4A", "jJ"},
      {"coppia non esadecimale vale 32", "", "zz41", " A"},
      {"mezza coppia non valida vale 32", "", "4g41", " A"},
      {"chiave ripetuta sulle posizioni", "12", "707070", "ABA"}, // 0x70^'1'=A, 0x70^'2'=B
      {"coppia non valida con chiave", "1", "zz", QString(QChar(0x20 ^ 0x31))},
      {"vuoto", "12", "", ""},
  };
  for (const auto &c : casi)
    EXPECT_EQ(DecodificaHexXor(c.chiave, c.input), c.atteso) << c.nome;
}

// Decoding is lenient: any character outside the alphabet counts as 63, like '/'. '=' counts as
// padding only in the last group of four. In "QQ==QUJD", the first group reads as 16, 16, 63, 63,
// which is the bytes 0x41, 0x0F, 0xFF.
TEST(DecodificaBase64, Tabella) {
  struct Caso {
    const char *nome;
    QByteArray input, atteso;
  };
  const Caso casi[] = {
      {"tre byte", "QUJD", "ABC"},
      {"due byte", "QUI=", "AB"},
      {"un byte", "QQ==", "A"},
      {"barra vale 63", "////", byte({0xFF, 0xFF, 0xFF})},
      {"carattere estraneo vale 63 come la barra", "!?*~", byte({0xFF, 0xFF, 0xFF})},
      {"uguale fuori dall'ultimo gruppo vale 63", "QQ==QUJD", byte({0x41, 0x0F, 0xFF, 'A', 'B', 'C'})},
  };
  for (const auto &c : casi)
    EXPECT_EQ(DecodificaBase64(c.input), c.atteso) << c.nome;

  // Empty input, 3 characters and 5 characters all throw ErroreDecodifica with the same message.
  // ADD_FAILURE is reached only if nothing is thrown.
  for (const QByteArray &errato : {QByteArray(), QByteArray("QUJ"), QByteArray("QUJDQ")}) {
    try {
      DecodificaBase64(errato);
      ADD_FAILURE() << "no error for \"" << errato.constData() << "\"";
    } catch (const ErroreDecodifica &e) {
      EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
  }
}

// Each byte is XORed with bits 8-15 of a 32-bit key. The key then moves on as (key + input byte) ×
// multiplier + increment. Example for the second case: start 0 gives mask 0, so 0x5A stays. The
// next key is (0 + 0x5A) × 1 + 0x300 = 0x35A, mask 0x03, so 0x00 becomes 0x03.
TEST(DecifraFlusso, Tabella) {
  struct Caso {
    const char *nome;
    QByteArray input;
    std::int32_t inizio, moltiplicatore, incremento;
    QByteArray atteso;
  };
  const Caso casi[] = {
      // key 0x1234: mask 0x12; then (0x1234 + 0x10) * 3 + 5 = 0x36D1: mask 0x36
      {"maschera dai bit 8-15", byte({0x10, 0x20}), 0x1234, 3, 5, byte({0x02, 0x16})},
      {"inizio 0 lascia il primo byte", byte({0x5A, 0x00}), 0, 1, 0x0300, byte({0x5A, 0x03})},
      // key 0xFFFFFFFF + 1 wraps to 0, so the next key is the increment alone; had the
      // key moved on with the output byte 0xFE the second mask would be 0xB1
      {"giro a 32 bit e chiave avanzata col byte in ingresso", byte({0x01, 0x00}), -1, 7, 0xAB00,
       byte({0xFE, 0xAB})},
  };
  // CifraFlusso must exactly invert the decoder with the same constants, so each case is checked
  // in both directions.
  for (const auto &c : casi) {
    EXPECT_EQ(DecifraFlusso(c.input, c.inizio, c.moltiplicatore, c.incremento), c.atteso) << c.nome;
    EXPECT_EQ(CifraFlusso(c.atteso, c.inizio, c.moltiplicatore, c.incremento), c.input) << c.nome;
  }
}

// The fixture is read as ANSI bytes and decoded with the fixture keys, first passed directly and
// then taken from the environment. Both results must equal the plain UTF-8 fixture, accented
// letters included.
TEST(DecodificaProfilo, ProfiloDiUnoScrittoreIndipendente) {
  const QString testo = DecodificaAnsi(leggiFixture("profilo_cript2.txt"));
  const QString atteso = QString::fromUtf8(leggiFixture("profilo_piano.txt"));
  ASSERT_TRUE(atteso.contains(QStringLiteral("Città di Forlì/perché")));
  ASSERT_TRUE(testo.contains(QLatin1Char('\n'))); // the body is broken into lines

  EXPECT_EQ(DecodificaProfilo(testo, kChiaviFixture), atteso);

  // The same through the settings, as the connect reads them.
  ChiaviInAmbiente chiavi("PROFILO", kChiaviFixture);
  EXPECT_EQ(DecodificaProfilo(testo), atteso);
}

// Round trip for a profile with accents and the euro sign, a one-character text and the empty
// text. The written form must start with the CRIPT2: prefix. The empty text is not checked against
// other keys, since a wrong key can also decode to empty.
TEST(DecodificaProfilo, AndataERitornoConLettereAccentate) {
  const QString piani[] = {
      QStringLiteral("Server=ftp.esempio.it\r\nUser=Niccolò\r\nPassword=perché=sì €\r\nDir=/Città"),
      QStringLiteral("x"),
      QString(),
  };
  for (const QString &piano : piani) {
    const QString scritto = CodificaProfilo(piano, kChiaviFixture);
    ASSERT_TRUE(scritto.startsWith(QLatin1String("CRIPT2:")));
    EXPECT_EQ(DecodificaProfilo(scritto, kChiaviFixture), piano);
    if (!piano.isEmpty()) {
      EXPECT_NE(DecodificaProfilo(scritto, kChiaviPassword), piano) << "other keys must not decode it";
    }
  }

  // Without explicit keys, both the writer and the decoder take the constants just placed in the
  // environment.
  ChiaviInAmbiente chiavi("PROFILO", kChiaviFixture);
  EXPECT_EQ(DecodificaProfilo(CodificaProfilo(piani[0])), piani[0]);
}

TEST(DecodificaProfilo, PrefissoEFormatoErrato) {
  const QString buono = CodificaProfilo(QStringLiteral("Server=h"), kChiaviFixture);
  QString minuscolo = buono;
  // The first 7 characters are the CRIPT2: prefix. Here they are replaced by the lower-case form,
  // which the profile decoder does not accept, so the result is empty and no error is raised.
  minuscolo.replace(0, 7, QStringLiteral("cript2:"));
  EXPECT_EQ(DecodificaProfilo(minuscolo, kChiaviFixture), QString());
  EXPECT_EQ(DecodificaProfilo(QStringLiteral("<html>404 Not Found</html>"), kChiaviFixture), QString());
  EXPECT_EQ(DecodificaProfilo(QString(), kChiaviFixture), QString());

  // One hex pair less leaves a Base64 text whose length is not a multiple of 4.
  try {
    DecodificaProfilo(buono.left(buono.size() - 2), kChiaviFixture);
    ADD_FAILURE() << "no error for a truncated profile";
  } catch (const ErroreDecodifica &e) {
    EXPECT_EQ(e.messaggio(), QStringLiteral("Base64: Incorrect string format"));
  }
}

// A constant that is not a number makes the decoder throw when it reads its keys from the
// environment. The message names the variable, here FILOVANE_PROFILO_MOLTIPLICATORE.
TEST(DecodificaProfilo, ImpostazioniMancantiONonValide) {
  ChiaviInAmbiente chiavi("PROFILO", kChiaviFixture);
  // Overrides one of the four constants after the constructor has set them all.
  chiavi.imposta("MOLTIPLICATORE", "tre");
  const QString testo = DecodificaAnsi(leggiFixture("profilo_cript2.txt"));
  try {
    DecodificaProfilo(testo);
    ADD_FAILURE() << "no error for an invalid constant";
  } catch (const ErroreDecodifica &e) {
    EXPECT_TRUE(e.messaggio().contains(QLatin1String("FILOVANE_PROFILO_MOLTIPLICATORE"))) << e.what();
  }
  // Without the prefix there is nothing to decode, and no key is needed.
  EXPECT_EQ(DecodificaProfilo(QStringLiteral("Server=h")), QString());
}

// CryptV2 differs from the profile format: its 8-character prefix matches in any letter case, and
// a text without the prefix is returned unchanged instead of emptied.
TEST(DecodificaCryptV2, Tabella) {
  const QString scritto = CodificaCryptV2(QStringLiteral("pàssword segreta"), kChiaviPassword);
  ASSERT_TRUE(scritto.startsWith(QLatin1String("CryptV2:")));
  QString minuscolo = scritto;
  minuscolo.replace(0, 8, QStringLiteral("cryptv2:"));

  struct Caso {
    const char *nome;
    QString input, atteso;
  };
  const Caso casi[] = {
      {"prefisso esatto", scritto, QStringLiteral("pàssword segreta")},
      {"prefisso minuscolo", minuscolo, QStringLiteral("pàssword segreta")},
      {"senza prefisso invariato", QStringLiteral("in chiaro"), QStringLiteral("in chiaro")},
      {"vuoto invariato", QString(), QString()},
      {"valore vuoto", CodificaCryptV2(QString(), kChiaviPassword), QString()},
  };
  for (const auto &c : casi)
    EXPECT_EQ(DecodificaCryptV2(c.input, kChiaviPassword), c.atteso) << c.nome;

  // Without explicit keys, the PASSWORD group in the environment supplies the constants.
  ChiaviInAmbiente chiavi("PASSWORD", kChiaviPassword);
  EXPECT_EQ(DecodificaCryptV2(CodificaCryptV2(QStringLiteral("x=y"))), QStringLiteral("x=y"));
}

// Values of several lengths (every Base64 padding), accents and the euro sign,
// written by the independent writer (profilo_scrivi.py --cryptv2), some with
// the prefix in lower case and upper-case hex digits.
TEST(DecodificaCryptV2, ValoriDiUnoScrittoreIndipendente) {
  // Each fixture holds one value per line. Line i of the encoded file is the written form of line
  // i of the plain file.
  const QStringList piani = QString::fromUtf8(leggiFixture("password_piane.txt")).split(QLatin1Char('\n'));
  const QStringList scritti = QString::fromUtf8(leggiFixture("password_cryptv2.txt")).split(QLatin1Char('\n'));
  ASSERT_GE(piani.size(), 10);
  ASSERT_EQ(piani.size(), scritti.size());
  ASSERT_TRUE(piani.contains(QStringLiteral("perché=sì €")));
  ASSERT_TRUE(scritti.contains(QStringLiteral("cryptv2:68580A6A4F7778754857680D")));
  // The last element produced by the split is not compared. Empty values are not checked against
  // the other keys, since a wrong key can also give empty.
  for (qsizetype i = 0; i + 1 < piani.size(); ++i) {
    EXPECT_EQ(DecodificaCryptV2(scritti[i], kChiaviPassword), piani[i]) << scritti[i].toStdString();
    if (!piani[i].isEmpty()) {
      EXPECT_NE(DecodificaCryptV2(scritti[i], kChiaviFixture), piani[i]) << "other keys must not decode it";
    }
  }
  ChiaviInAmbiente chiavi("PASSWORD", kChiaviPassword);
  // One of the values is decoded again, this time with constants taken from the environment.
  EXPECT_EQ(DecodificaCryptV2(scritti[4]), piani[4]);
}

// An undecodable value does not throw. The decoder returns empty and writes the error once to the
// trace, prefixed with "**".
TEST(DecodificaCryptV2, ValoreIndecifrabileDaVuotoEUnaRigaDiTraccia) {
  TracciaRaccolta traccia;
  // Three hex pairs: a Base64 text of length 3.
  EXPECT_EQ(DecodificaCryptV2(QStringLiteral("CryptV2:414243"), kChiaviPassword), QString());
  EXPECT_EQ(traccia.righe(), QStringList{QStringLiteral("** Base64: Incorrect string format")});

  // A decodable text without TAB after the framing gives nothing either.
  const QByteArray senzaTab = CifraFlusso("xxvalore", kChiaviPassword.inizio, kChiaviPassword.moltiplicatore,
                                          kChiaviPassword.incremento);
  // The layers are built in the writer's order: the stream cipher, then Base64, then hex with the
  // XOR key, then the prefix. So only the missing TAB can make the decoder return empty.
  const QString testo = QStringLiteral("CryptV2:") + CodificaHexXor(kChiaviPassword.chiave, senzaTab.toBase64());
  EXPECT_EQ(DecodificaCryptV2(testo, kChiaviPassword), QString());
}

// The writers refuse input they cannot encode and throw ErroreDecodifica: a character outside the
// ANSI code page in a profile, and a TAB inside a CryptV2 value.
TEST(CodificaProfilo, RifiutaCaratteriFuoriCodePageEIlTab) {
  EXPECT_THROW(CodificaProfilo(QStringLiteral("User=Erdős"), kChiaviFixture), ErroreDecodifica);
  EXPECT_THROW(CodificaCryptV2(QStringLiteral("a\tb"), kChiaviPassword), ErroreDecodifica);
}

// The shipped settings carry keys of the required forms, and they work.
TEST(ImpostazioniDistribuite, ChiaviDelleFormeRichieste) {
  // Reads the shipped INI from the source tree, under the Filovane group. Each constant must be a
  // decimal string of exactly the listed number of digits. Both key sets must then round-trip a
  // sample text with an accent.
  const QString ini = qEnvironmentVariable("FILOVANE_SOURCE_DIR") + QStringLiteral("/config/filovane.ini");
  ASSERT_TRUE(QFile::exists(ini)) << ini.toStdString();
  QSettings impostazioni(ini, QSettings::IniFormat);
  impostazioni.beginGroup(QStringLiteral("Filovane"));
  struct Forma {
    const char *chiave;
    int cifre;
  };
  const Forma forme[] = {
      {"PROFILO_CHIAVE", 2},  {"PROFILO_INIZIO", 2},  {"PROFILO_MOLTIPLICATORE", 3}, {"PROFILO_INCREMENTO", 4},
      {"PASSWORD_CHIAVE", 2}, {"PASSWORD_INIZIO", 2}, {"PASSWORD_MOLTIPLICATORE", 2}, {"PASSWORD_INCREMENTO", 4},
  };
  for (const auto &f : forme) {
    const QString valore = impostazioni.value(QLatin1String(f.chiave)).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{%1}$").arg(f.cifre)).match(valore).hasMatch())
        << f.chiave << "=" << valore.toStdString();
  }
  // Builds a key set from one group's four settings. A missing setting reads as an empty string,
  // which fails the form check above.
  const auto chiavi = [&](const char *gruppo) {
    const QString g = QLatin1String(gruppo);
    return ChiaviCifratura{impostazioni.value(g + "_CHIAVE").toString(), impostazioni.value(g + "_INIZIO").toInt(),
                           impostazioni.value(g + "_MOLTIPLICATORE").toInt(),
                           impostazioni.value(g + "_INCREMENTO").toInt()};
  };
  const QString piano = QStringLiteral("Server=h\r\nDir=/Città");
  EXPECT_EQ(DecodificaProfilo(CodificaProfilo(piano, chiavi("PROFILO")), chiavi("PROFILO")), piano);
  EXPECT_EQ(DecodificaCryptV2(CodificaCryptV2(piano, chiavi("PASSWORD")), chiavi("PASSWORD")), piano);
}
