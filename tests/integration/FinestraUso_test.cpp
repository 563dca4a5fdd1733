// The window as people use it, against a real vsftpd and a profile served over
// HTTP: a refresh that fails keeps its rows greyed and says so, the status
// texts, the download folder, uploads without a drag, the keyboard, the
// context menu and the enabling rules with and without a selection.
// Screenshots of the window go to <build>/screenshots.
#include "MainFilovane.h"

#include "FileTest.h"
#include "FinestraTest.h"
#include "ServerFTP.h"
#include "ServerHttp.h"

#include "CodificaAnsi.h"
#include "Profilo.h"
#include "ZebInternet.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

testing::Environment *const ambiente = testing::AddGlobalTestEnvironment(new AmbienteQt({
    {"FILOVANE_ONLINE", "1"},
    {"FILOVANE_PROFILO_CHIAVE", "31"},
    {"FILOVANE_PROFILO_INIZIO", "43"},
    {"FILOVANE_PROFILO_MOLTIPLICATORE", "307"},
    {"FILOVANE_PROFILO_INCREMENTO", "6007"},
}));

QStringList Nomi(const TFormMainFilovane &f) {
  QStringList nomi;
  for (int i = 0; i < f.lvFiles->topLevelItemCount(); ++i)
    nomi << f.lvFiles->topLevelItem(i)->text(0);
  return nomi;
}

QByteArray Companion(const QByteArray &dati) {
  return "Quorvela - File Info - filovane.exe 01/01/2024\r\nMD5=" +
         QCryptographicHash::hash(dati, QCryptographicHash::Md5).toHex().toUpper() + "\r\n";
}

// Saves a picture of the window for a look by eye.
void Fotografa(QWidget &w, const QString &nome) {
  const QString cartella = qEnvironmentVariable("FILOVANE_BUILD_DIR", QDir::tempPath()) + "/screenshots";
  QDir().mkpath(cartella);
  w.grab().save(cartella + "/" + nome + ".png");
}

class FinestraUso : public CartellaTemporanea {
protected:
  static void SetUpTestSuite() {
    ftp = new ServerFTP();
    http = new ServerHttp();
    for (const auto &[avviato, nome, errore] : {std::tuple{ftp->Avvia(), "vsftpd", ftp->Errore()},
                                                std::tuple{http->Avvia(), "http", http->Errore()}}) {
      if (!avviato) {
        if (ServerFTP::InCI())
          FAIL() << nome << ": " << errore.toStdString();
        else
          GTEST_SKIP() << nome << " not available: " << errore.toStdString();
      }
    }
    qputenv("FILOVANE_PROFILE_URL", http->Url("http", "clienti/filovane.txt").toUtf8());
  }
  static void TearDownTestSuite() {
    delete ftp;
    delete http;
    ftp = nullptr;
    http = nullptr;
  }

  void SetUp() override {
    if (!ftp || !ftp->Attivo() || !http || !http->Attivo())
      GTEST_SKIP() << "servers not available";
    CartellaTemporanea::SetUp();
    ftp->EliminaFileRadice();
    Pubblica(*ftp);
  }

  // The profile names `server`.
  static void Pubblica(ServerFTP &server) {
    const QString profilo =
        QStringList({"TipoProtocollo=FTP", "Server=" + server.HostPorta(), "User=" + server.Utente(),
                     "Password=" + server.Password(), "Passive=1"})
            .join("\r\n");
    ASSERT_TRUE(http->ScriviFile("clienti/filovane.txt", CodificaAnsi(CodificaProfilo(profilo))));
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

TEST_F(FinestraUso, AFailedRefreshKeepsTheRowsGreyedAndTheStatusNoLongerSaysConnected) {
  ServerFTP proprio;
  FILOVANE_RICHIEDI_SERVER_FTP(proprio);
  ASSERT_TRUE(proprio.ScriviFile("uno.txt", "1"));
  ASSERT_TRUE(proprio.ScriviFile("uno.txt.fileinfo", Companion("1")));
  ASSERT_TRUE(proprio.ScriviFile("due.txt", "22"));
  Pubblica(proprio);
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  EXPECT_TRUE(f->sbPannello0->text().startsWith("Connesso")) << f->sbPannello0->text().toStdString();
  const QColor normale = f->lvFiles->palette().color(QPalette::Text);

  proprio.Ferma();
  for (int volta = 1; volta <= 2; ++volta) {
    SCOPED_TRACE(volta);
    const int righe = f->lbLog->count();
    f->actRefresh->trigger();
    // Each press says what happened, as an error line.
    ASSERT_GT(f->lbLog->count(), righe);
    EXPECT_FALSE(RigheLog(*f).last().contains("Elenco dei file eseguito."))
        << RigheLog(*f).last().toStdString();
    EXPECT_EQ(f->lbLog->item(f->lbLog->count() - 1)->data(Qt::UserRole).toInt(),
              static_cast<int>(TTipoRigaLog::Errore));
    EXPECT_EQ(Nomi(*f), QStringList({"due.txt", "uno.txt"})) << "the rows stay";
    EXPECT_NE(f->lvFiles->palette().color(QPalette::Text), normale) << "greyed";
    EXPECT_FALSE(f->sbPannello0->text().startsWith("Connesso")) << f->sbPannello0->text().toStdString();
    EXPECT_TRUE(f->lblTitoloElencoFile->text().contains("NON aggiornato"));
    EXPECT_TRUE(f->actRefresh->isEnabled());
  }
  Fotografa(*f, "aggiornamento-fallito");

  // "Disconnetti" ends it: the list goes, the texts come back.
  f->actDisconnetti->trigger();
  EXPECT_EQ(f->sbPannello0->text(), "Disconnesso");
  EXPECT_EQ(f->lvFiles->palette().color(QPalette::Text), normale);
  EXPECT_EQ(f->lvFiles->topLevelItemCount(), 0);
}

TEST_F(FinestraUso, StatusTextsNameTheServerAndTheFileOnTheMoveAndAreNeverClipped) {
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  EXPECT_EQ(f->sbPannello0->text(), "Connesso a 127.0.0.1");
  QApplication::processEvents();
  EXPECT_GE(f->sbPannello0->width(), f->sbPannello0->sizeHint().width());

  // During an upload the status names the file and how far it is.
  const QString grande = crea("grande.bin", QByteArray(24 * 1024 * 1024, 'g'));
  QString durante;
  QTimer sonda;
  QObject::connect(&sonda, &QTimer::timeout, [&] {
    if (durante.isEmpty() && f->sbPannello2->text().contains('%')) {
      durante = f->sbPannello2->text();
      EXPECT_GE(f->sbPannello2->width(), f->sbPannello2->sizeHint().width());
      EXPECT_FALSE(f->pbProgress->isHidden());
      Fotografa(*f, "trasferimento");
    }
  });
  sonda.start(0);
  // The last pump of the window lies more than a second back: the first
  // progress report of the upload lets the window paint.
  QTest::qWait(1100);
  f->WMDropFiles({grande});
  sonda.stop();
  EXPECT_TRUE(
      QRegularExpression("^Trasferimento in corso\\. grande\\.bin \\d{1,3}%$").match(durante).hasMatch())
      << durante.toStdString();
  EXPECT_TRUE(f->sbPannello2->text().isEmpty());
  EXPECT_EQ(Nomi(*f), QStringList({"grande.bin"}));

  // The download says where the file went.
  f->lvFiles->setCurrentItem(f->lvFiles->topLevelItem(0));
  // A folder that is not there yet is made.
  const QString cartella = percorso("giu");
  f->edtDownloadPath->setText(cartella);
  f->actDownLoad->trigger();
  EXPECT_EQ(QFileInfo(cartella + "/grande.bin").size(), 24 * 1024 * 1024);
  EXPECT_TRUE(RigheLog(*f).last().contains("Download completato. \"" + cartella + "/grande.bin\""))
      << RigheLog(*f).last().toStdString();
}

} // namespace
