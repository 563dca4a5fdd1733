// Whole-file helpers and a temporary-folder fixture for tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Writes `contenuto` as the whole file, creating the missing folders; false on failure.
inline bool ScriviFile(const QString &percorso, const QByteArray &contenuto) {
  QDir().mkpath(QFileInfo(percorso).path());
  QFile f(percorso);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contenuto) == contenuto.size();
}

// The whole file, or `seIlleggibile` when it cannot be read (a marker keeps a
// missing file apart from an empty one).
inline QByteArray LeggiFile(const QString &percorso, const QByteArray &seIlleggibile = QByteArray()) {
  QFile f(percorso);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : seIlleggibile;
}

// Creates the file `relativo` of `cartella` (and its folders) with
// `contenuto`; returns its path. A failure fails the test.
inline QString CreaFileIn(const QTemporaryDir &cartella, const QString &relativo, const QByteArray &contenuto) {
  const QString p = cartella.filePath(relativo);
  if (!ScriviFile(p, contenuto))
    ADD_FAILURE() << "non creato " << p.toStdString();
  return p;
}

// A fresh temporary folder for every test, removed with everything in it.
class CartellaTemporanea : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString percorso(const QString &relativo) const { return dir_.filePath(relativo); }

  // Creates the file `relativo` (and its folders) with `contenuto`; returns its path.
  QString crea(const QString &relativo, const QByteArray &contenuto = "dati") const {
    return CreaFileIn(dir_, relativo, contenuto);
  }

  QTemporaryDir dir_;
};
