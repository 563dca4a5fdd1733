// The window against a real vsftpd, its profile served over HTTP: the two
// servers of the test program, the profile that names an FTP server, a
// window that has connected by itself, and reading its rows.
#pragma once

#include "FileTest.h"
#include "FinestraTest.h"
#include "ServerFTP.h"
#include "ServerHttp.h"

#include "CodificaAnsi.h"
#include "MainFilovane.h"
#include "Profilo.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

inline QStringList Nomi(const TFormMainFilovane &f) {
  QStringList nomi;
  for (int i = 0; i < f.lvFiles->topLevelItemCount(); ++i)
    nomi << f.lvFiles->topLevelItem(i)->text(0);
  return nomi;
}

// A companion file that gives only the digest of `dati`.
inline QByteArray Companion(const QByteArray &dati) {
  return "Quorvela - File Info - filovane.exe 01/01/2024\r\nMD5=" +
         QCryptographicHash::hash(dati, QCryptographicHash::Md5).toHex().toUpper() + "\r\n";
}

class FinestraConServer : public CartellaTemporanea {
protected:
  // Both servers for the whole program; the window fetches its profile from
  // http's "clienti/filovane.txt".
  static void SetUpTestSuite() {
    ftp = new ServerFTP();
    http = new ServerHttp();
    FILOVANE_RICHIEDI_SERVER(*ftp);
    FILOVANE_RICHIEDI_SERVER(*http);
    qputenv("FILOVANE_PROFILE_URL", http->Url("http", "clienti/filovane.txt").toUtf8());
  }
  static void TearDownTestSuite() {
    delete ftp;
    delete http;
    ftp = nullptr;
    http = nullptr;
  }
  static bool ServerAttivi() { return ftp && ftp->Attivo() && http && http->Attivo(); }

  void SetUp() override {
    if (!ServerAttivi())
      GTEST_SKIP() << "servers not available";
    CartellaTemporanea::SetUp();
    if (!HasFatalFailure())
      Prepara();
  }
  // Each test's own set-up, once the servers run.
  virtual void Prepara() {}

  // The served profile names `server`, and its folder `cartella` when given.
  static void Pubblica(ServerFTP &server, const QString &cartella = QString()) {
    QStringList righe({"TipoProtocollo=FTP", "Server=" + server.HostPorta(), "User=" + server.Utente(),
                       "Password=" + server.Password(), "Passive=1"});
    if (!cartella.isEmpty())
      righe << "Dir=" + cartella;
    ASSERT_TRUE(http->ScriviFile("clienti/filovane.txt", CodificaAnsi(CodificaProfilo(righe.join("\r\n")))));
  }

  // A window that has connected by itself after being shown.
  std::unique_ptr<TFormMainFilovane> FinestraConnessa() {
    auto f = std::make_unique<TFormMainFilovane>();
    f->edtDownloadPath->setText(dir_.path());
    f->show();
    const bool connessa = QTest::qWaitFor(
        [&] {
          return f->Connesso() && !RigheLog(*f).isEmpty() &&
                 RigheLog(*f).last().contains("Elenco dei file eseguito.");
        },
        30000);
    EXPECT_TRUE(connessa) << RigheLog(*f).join('\n').toStdString();
    return f;
  }

  static inline ServerFTP *ftp = nullptr;
  static inline ServerHttp *http = nullptr;
};
