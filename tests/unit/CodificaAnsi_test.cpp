/*
 * Checks that CodificaAnsi turns text into the expected single-byte ANSI bytes and that
 * DecodificaAnsi restores it. It also checks that a character with no byte becomes '?'.
 */
#include "CodificaAnsi.h"

#include <gtest/gtest.h>

TEST(CodificaAnsi, AndataERitornoWindows1252) {
  const QString testo = QStringLiteral("perché è già € “sì” — ok");
  const QByteArray ansi = CodificaAnsi(testo);
  EXPECT_EQ(ansi, QByteArray("perch\xE9 \xE8 gi\xE0 \x80 \x93s\xEC\x94 \x97 ok"));
  EXPECT_EQ(DecodificaAnsi(ansi), testo);
}

TEST(CodificaAnsi, CaratteriSenzaPostoDiventanoPuntoInterrogativo) {
  EXPECT_EQ(CodificaAnsi(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
}
