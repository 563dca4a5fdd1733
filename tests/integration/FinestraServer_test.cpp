// The window connected to a real vsftpd through a profile served over HTTP:
// the automatic connect after show, the connected enabling rules, a drop
// event that uploads, "Esci" while busy and while connected, and the
// confirmation questions answered through the injectable function.
#include "MainFilovane.h"

#include "FinestraServerTest.h"

#include "ZebInternet.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Registered once for the whole test program; AmbienteQt gets these environment values as they
// stand.
testing::Environment *const ambiente = testing::AddGlobalTestEnvironment(new AmbienteQt({
    {"FILOVANE_ONLINE", "1"},
    {"FILOVANE_PROFILO_CHIAVE", "29"},
    {"FILOVANE_PROFILO_INIZIO", "37"},
    {"FILOVANE_PROFILO_MOLTIPLICATORE", "211"},
    {"FILOVANE_PROFILO_INCREMENTO", "5003"},
}));

class FinestraServer : public FinestraConServer {
protected:
  // Does nothing more when the servers are not running; otherwise creates archivio once for the
  // suite and publishes it.
  static void SetUpTestSuite() {
    FinestraConServer::SetUpTestSuite();
    if (!ServerAttivi())
      return;
    ASSERT_TRUE(ftp->CreaCartella("archivio"));
    Pubblica(*ftp, "archivio");
  }

  // Removes every file in archivio, companions included, so the window starts from an empty
  // folder.
  void Prepara() override {
    for (const QString &nome : ftp->Elenco("archivio"))
      QFile::remove(ftp->Percorso("archivio/" + nome));
  }
};

TEST_F(FinestraServer, ConnectsByItselfAfterShowAndEnablesTheConnectedCommands) {
  ASSERT_TRUE(ftp->ScriviFile("archivio/uno.txt", "1"));
  // Only uno.txt gets a .fileinfo companion; companions are not listed as files.
  ASSERT_TRUE(ftp->ScriviFile("archivio/uno.txt.fileinfo", Companion("1")));
  ASSERT_TRUE(ftp->ScriviFile("archivio/due.txt", "22"));
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());

  // While connected Connetti is off and the other commands are on.
  EXPECT_FALSE(f->ActConnetti->isEnabled());
  for (QAction *a : {f->actDisconnetti, f->actUpload, f->actRefresh, f->actEsci})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  // Download and Elimina wait for a selected file.
  EXPECT_FALSE(f->actDownLoad->isEnabled());
  EXPECT_FALSE(f->ActDelete->isEnabled());
  // Selecting a row turns on Download and Elimina.
  f->lvFiles->setCurrentItem(f->lvFiles->topLevelItem(0));
  EXPECT_TRUE(f->actDownLoad->isEnabled());
  EXPECT_TRUE(f->ActDelete->isEnabled());
  EXPECT_TRUE(f->acceptDrops());
  EXPECT_EQ(f->sbPannello0->text(), "Connesso a 127.0.0.1");
  // The list is sorted by name.
  EXPECT_EQ(Nomi(*f), QStringList({"due.txt", "uno.txt"}));
  // Row 1 is uno.txt, the file with a companion, and column 5 is filled from it.
  EXPECT_EQ(f->lvFiles->topLevelItem(1)->text(5), "C4CA4238A0B923820DCC509A6F75849B");

  const QStringList righe = RigheLog(*f);
  ASSERT_EQ(righe.size(), 3) << righe.join('\n').toStdString();
  EXPECT_TRUE(righe[0].endsWith("  Connessione a \"127.0.0.1\" ..."));
  EXPECT_TRUE(righe[1].endsWith("  Connessione eseguita."));
  // "2 files" counts the two data files, not the companion.
  EXPECT_TRUE(righe[2].endsWith("  Elenco dei file eseguito.  2 files."));

  // "Aggiorna" lists again.
  ASSERT_TRUE(ftp->ScriviFile("archivio/tre.txt", "333"));
  f->actRefresh->trigger();
  EXPECT_EQ(Nomi(*f), QStringList({"due.txt", "tre.txt", "uno.txt"}));
}

TEST_F(FinestraServer, ADropUploadsAndEsciDoesNothingWhileItRuns) {
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  const QString file = crea("trascinato.txt", "contenuto trascinato");

  QMimeData dati;
  dati.setUrls({QUrl::fromLocalFile(file)});
  // The enter event is accepted because the window takes drops while connected.
  QDragEnterEvent entra(QPoint(20, 20), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.get(), &entra);
  EXPECT_TRUE(entra.isAccepted());

  // While the upload runs the window pumps its messages: "Esci", "Disconnetti"
  // and "Connetti" pressed then must change nothing.
  bool occupata = false, provato = false;
  // Runs on each new log row; provato limits it to the first "Inizio upload" line.
  QObject::connect(f->lbLog->model(), &QAbstractItemModel::rowsInserted, f.get(), [&] {
    if (provato || !RigheLog(*f).last().contains("Inizio upload"))
      return;
    provato = true;
    // Runs in the message processing right after the start-of-upload line.
    QTimer::singleShot(0, f.get(), [&] {
      occupata = f->EsecuzioneInCorso();
      f->actEsci->trigger();
      f->actDisconnetti->trigger();
      f->actRefresh->trigger();
      f->close();
    });
  });
  QDropEvent lascia(QPointF(20, 20), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.get(), &lascia);
  EXPECT_TRUE(lascia.isAccepted());
  // Waits up to 30 s for the upload's .fileinfo companion and for the window to be idle.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ftp->Esiste("archivio/trascinato.txt.fileinfo") && !f->EsecuzioneInCorso(); }, 30000));
  // Lets the events queued at the end of the upload run before the checks.
  QTest::qWait(50);
  EXPECT_TRUE(provato);
  EXPECT_TRUE(occupata);
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->Connesso());
  EXPECT_EQ(ftp->LeggiFile("archivio/trascinato.txt"), "contenuto trascinato");
  EXPECT_EQ(Nomi(*f), QStringList({"trascinato.txt"}));
  EXPECT_FALSE(f->lvFiles->topLevelItem(0)->text(5).isEmpty());
  for (const QString &riga : RigheLog(*f))
    EXPECT_FALSE(riga.contains("Disconnessione eseguita.")) << riga.toStdString();
  // One list after the connect, one after the file: "Aggiorna" pressed during the upload did nothing.
  EXPECT_EQ(RigheLog(*f).filter("Elenco dei file eseguito.").size(), 2);
  // The progress bar is hidden again once the upload ends.
  EXPECT_TRUE(f->pbProgress->isHidden());
}

TEST_F(FinestraServer, QuestionsAreAnsweredThroughTheInjectedFunction) {
  const QByteArray dati = "dal server";
  ASSERT_TRUE(ftp->ScriviFile("archivio/doc.txt", dati));
  ASSERT_TRUE(ftp->ScriviFile("archivio/doc.txt.fileinfo", Companion(dati)));
  const QString esistente = crea("doc.txt", "locale");

  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  QStringList domande;
  bool risposta = false;
  // Domanda stands in for the confirmation dialog: it records each question and answers with
  // risposta.
  f->Domanda = [&](const QString &testo) {
    domande << testo;
    return risposta;
  };
  f->lvFiles->setCurrentItem(f->lvFiles->topLevelItem(0));
  const int righePrima = f->lbLog->count();

  // No: nothing happens, no log line.
  f->lvFilesDblClick();
  ASSERT_EQ(domande.size(), 1);
  // The path uses the platform's separators, and the question breaks its line with \r\n.
  EXPECT_EQ(domande[0],
            "Il file \"" + QDir::toNativeSeparators(esistente) + "\"\r\nesiste già, vuoi sovrascriverlo ?");
  EXPECT_EQ(f->lbLog->count(), righePrima);
  EXPECT_EQ(LeggiFile(esistente), "locale");
  EXPECT_TRUE(f->actDownLoad->isEnabled());

  // Yes: the checked download replaces it, and says where the file went.
  risposta = true;
  f->actDownLoad->trigger();
  EXPECT_EQ(LeggiFile(esistente), dati);
  ASSERT_EQ(f->lbLog->count(), righePrima + 1);
  EXPECT_TRUE(RigheLog(*f).last().contains("  Download completato. \"" + QDir::toNativeSeparators(esistente) +
                                           "\" Tempo impiegato: "))
      << RigheLog(*f).last().toStdString();
  EXPECT_TRUE(f->actDownLoad->isEnabled());
  EXPECT_TRUE(f->pbProgress->isHidden());

  // The delete asks too: No keeps the file.
  risposta = false;
  f->ActDelete->trigger();
  // The second download asked once more, so the delete's question is the third.
  ASSERT_EQ(domande.size(), 3);
  EXPECT_EQ(domande[2], "Eliminare il file  \"doc.txt\"  dal sito FTP?");
  EXPECT_TRUE(ftp->Esiste("archivio/doc.txt"));
  risposta = true;
  f->ActDelete->trigger();
  EXPECT_FALSE(ftp->Esiste("archivio/doc.txt"));
  // The delete removes the companion too.
  EXPECT_FALSE(ftp->Esiste("archivio/doc.txt.fileinfo"));
  EXPECT_TRUE(Nomi(*f).isEmpty());
  // Nothing left to select.
  EXPECT_FALSE(f->ActDelete->isEnabled());
  EXPECT_TRUE(f->actRefresh->isEnabled());
}

TEST_F(FinestraServer, EsciWhileConnectedDisconnectsFirst) {
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  // Esci while connected disconnects first, then hides the window.
  f->actEsci->trigger();
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(f->ServerFTP()->Connected());
  EXPECT_EQ(f->sbPannello0->text(), "Disconnesso");
  EXPECT_TRUE(RigheLog(*f).last().endsWith("  Disconnessione eseguita."));
  // Back to the disconnected state: Connetti is on, drops are refused and the list is empty.
  EXPECT_TRUE(f->ActConnetti->isEnabled());
  EXPECT_FALSE(f->acceptDrops());
  EXPECT_EQ(f->lvFiles->topLevelItemCount(), 0);
}

} // namespace
