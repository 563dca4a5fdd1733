// Shared scaffolding of the window's tests: one application per test program
// with settings and temporary files in a sandbox, and the window's log lines.
#pragma once

#include "MainFilovane.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

class AmbienteQt : public testing::Environment {
public:
  // `variabili`: further environment variables the program's tests need.
  explicit AmbienteQt(std::vector<std::pair<const char *, QByteArray>> variabili)
      : fVariabili(std::move(variabili)) {}

  void SetUp() override {
    ASSERT_TRUE(sandbox.isValid());
    qputenv("XDG_CONFIG_HOME", sandbox.filePath("config").toLocal8Bit());
    qputenv("TEMP", sandbox.filePath("temp").toLocal8Bit());
    for (const auto &[nome, valore] : fVariabili)
      qputenv(nome, valore);
    static int argc = 1;
    static char nome[] = "filovane";
    static char *argv[] = {nome, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvela - Filovane"));
  }
  void TearDown() override { app.reset(); }

  QTemporaryDir sandbox;
  std::unique_ptr<QApplication> app;

private:
  std::vector<std::pair<const char *, QByteArray>> fVariabili;
};

inline QStringList RigheLog(const TFormMainFilovane &f) {
  QStringList righe;
  for (int i = 0; i < f.lbLog->count(); ++i)
    righe << f.lbLog->item(i)->text();
  return righe;
}
