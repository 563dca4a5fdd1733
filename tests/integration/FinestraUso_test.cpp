// The window as people use it, against a real vsftpd and a profile served over
// HTTP: a refresh that fails keeps its rows greyed and says so, the status
// texts, the download folder, uploads without a drag, the keyboard, the
// context menu and the enabling rules with and without a selection.
// Screenshots of the window go to <build>/screenshots.
#include "MainFilovane.h"

#include "FinestraServerTest.h"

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

// Saves a picture of the window for a look by eye.
void Fotografa(QWidget &w, const QString &nome) {
  const QString cartella = qEnvironmentVariable("FILOVANE_BUILD_DIR", QDir::tempPath()) + "/screenshots";
  QDir().mkpath(cartella);
  w.grab().save(cartella + "/" + nome + ".png");
}

class FinestraUso : public FinestraConServer {
protected:
  void Prepara() override {
    ftp->EliminaFileRadice();
    Pubblica(*ftp);
  }
};

TEST_F(FinestraUso, AFailedRefreshKeepsTheRowsGreyedAndTheStatusNoLongerSaysConnected) {
  ServerFTP proprio;
  FILOVANE_RICHIEDI_SERVER(proprio);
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

// The window made active, so that its shortcuts answer.
void Attiva(QWidget &w) {
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

TEST_F(FinestraUso, UploadWithoutADragByDialogOrPasteAndTheKeyboard) {
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  Attiva(*f);
  const QString a = crea("a.txt", "alfa"), b = crea("b.txt", "beta"), c = crea("c.txt", "gamma");

  // Ctrl+O: the file dialog, several files at once.
  int dialoghi = 0;
  f->ScegliFile = [&] {
    ++dialoghi;
    return QStringList({a, b});
  };
  f->lvFiles->setFocus();
  QTest::keyClick(f.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialoghi, 1);
  EXPECT_EQ(Nomi(*f), QStringList({"a.txt", "b.txt"}));
  EXPECT_TRUE(ftp->Esiste("b.txt.fileinfo"));

  // Ctrl+V: file addresses from the clipboard, as a file manager copies them.
  auto *dati = new QMimeData;
  dati->setUrls({QUrl::fromLocalFile(c)});
  QGuiApplication::clipboard()->setMimeData(dati);
  QTest::keyClick(f->lvFiles, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Nomi(*f), QStringList({"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(ftp->LeggiFile("c.txt"), "gamma");

  // In the download folder's box Ctrl+V pastes text, nothing is uploaded.
  QGuiApplication::clipboard()->setText(percorso("altrove"));
  f->edtDownloadPath->clear();
  f->edtDownloadPath->setFocus();
  const int righe = f->lbLog->count();
  QTest::keyClick(f->edtDownloadPath, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f->edtDownloadPath->text(), percorso("altrove"));
  EXPECT_EQ(f->lbLog->count(), righe);

  // Nothing selected: Download and Elimina are off, Enter and Del do nothing.
  f->lvFiles->setFocus();
  f->lvFiles->clearSelection();
  EXPECT_FALSE(f->actDownLoad->isEnabled());
  EXPECT_FALSE(f->ActDelete->isEnabled());
  QStringList domande;
  f->Domanda = [&](const QString &testo) {
    domande << testo;
    return true;
  };
  QTest::keyClick(f->lvFiles, Qt::Key_Delete);
  QTest::keyClick(f->lvFiles, Qt::Key_Return);
  EXPECT_TRUE(domande.isEmpty());
  EXPECT_EQ(f->lbLog->count(), righe);

  // A selection turns them on and survives F5.
  f->lvFiles->setCurrentItem(f->lvFiles->topLevelItem(1));
  EXPECT_TRUE(f->actDownLoad->isEnabled());
  EXPECT_TRUE(f->ActDelete->isEnabled());
  ASSERT_TRUE(ftp->ScriviFile("0-primo.txt", "0"));
  QTest::keyClick(f->lvFiles, Qt::Key_F5);
  EXPECT_TRUE(RigheLog(*f).last().endsWith("Elenco dei file eseguito.  4 files."))
      << RigheLog(*f).last().toStdString();
  ASSERT_EQ(f->lvFiles->selectedItems().size(), 1);
  EXPECT_EQ(f->lvFiles->selectedItems().first()->text(0), "b.txt");
  EXPECT_TRUE(f->actDownLoad->isEnabled());

  // Enter downloads the selected file.
  f->edtDownloadPath->setText(percorso("scaricati"));
  QTest::keyClick(f->lvFiles, Qt::Key_Return);
  EXPECT_EQ(LeggiFile(percorso("scaricati/b.txt")), "beta");
  EXPECT_TRUE(RigheLog(*f).last().contains("Download completato.")) << RigheLog(*f).last().toStdString();

  // Del asks the delete's question, then deletes with the companion.
  QTest::keyClick(f->lvFiles, Qt::Key_Delete);
  EXPECT_EQ(domande, QStringList({"Eliminare il file  \"b.txt\"  dal sito FTP?"}));
  EXPECT_FALSE(ftp->Esiste("b.txt"));
  EXPECT_FALSE(ftp->Esiste("b.txt.fileinfo"));
  EXPECT_EQ(Nomi(*f), QStringList({"0-primo.txt", "a.txt", "c.txt"}));
  // The deleted file took the selection with it.
  EXPECT_FALSE(f->actDownLoad->isEnabled());
  EXPECT_FALSE(f->ActDelete->isEnabled());
}

TEST_F(FinestraUso, TabReachesTheToolBarAndTheLogWhereCtrlAThenCtrlCCopiesEveryLine) {
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  Attiva(*f);
  f->lvFiles->setFocus();
  QStringList raggiunti;
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QWidget *w = QApplication::focusWidget())
      raggiunti << w->objectName();
  }
  EXPECT_TRUE(raggiunti.contains("lbLog")) << raggiunti.join(' ').toStdString();
  EXPECT_TRUE(raggiunti.contains("btnRefresh")) << raggiunti.join(' ').toStdString();
  EXPECT_TRUE(raggiunti.contains("tblEsci")) << raggiunti.join(' ').toStdString();

  f->lbLog->setFocus();
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(f->lbLog, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(f->lbLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), RigheLog(*f).join('\n'));
  EXPECT_GE(RigheLog(*f).size(), 3);
}

TEST_F(FinestraUso, EveryCellShowsItsWholeTextAsTooltip) {
  ASSERT_TRUE(ftp->ScriviFile("un-nome-di-file-molto-lungo-che-la-colonna-taglia.txt", "1"));
  ASSERT_TRUE(
      ftp->ScriviFile("un-nome-di-file-molto-lungo-che-la-colonna-taglia.txt.fileinfo", Companion("1")));
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  QTreeWidgetItem *v = f->lvFiles->topLevelItem(0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->toolTip(5), "C4CA4238A0B923820DCC509A6F75849B");
  for (int c = 0; c < 7; ++c)
    EXPECT_EQ(v->toolTip(c), v->text(c)) << c;
  EXPECT_GT(f->lvFiles->fontMetrics().horizontalAdvance(v->text(5)), f->lvFiles->columnWidth(5))
      << "the MD5 column cuts the digest: the tooltip is the way to read it";
}

TEST_F(FinestraUso, TheContextMenuFollowsTheCommandsStates) {
  ASSERT_TRUE(ftp->ScriviFile("uno.txt", "1"));
  auto f = FinestraConnessa();
  ASSERT_TRUE(f->Connesso());
  const auto stati = [&] {
    std::unique_ptr<QMenu> menu(f->CreaMenuElenco());
    QStringList s;
    for (QAction *a : menu->actions())
      s << a->text() + (a->isEnabled() ? "+" : "-");
    return s;
  };
  f->lvFiles->clearSelection();
  EXPECT_EQ(stati(), QStringList({"Carica file…+", "Scarica-", "Elimina-", "Aggiorna+"}));
  f->lvFiles->setCurrentItem(f->lvFiles->topLevelItem(0));
  EXPECT_EQ(stati(), QStringList({"Carica file…+", "Scarica+", "Elimina+", "Aggiorna+"}));

  // Its entries run the commands.
  std::unique_ptr<QMenu> menu(f->CreaMenuElenco());
  const int righe = f->lbLog->count();
  menu->actions().at(3)->trigger();
  EXPECT_EQ(f->lbLog->count(), righe + 1);
  EXPECT_TRUE(RigheLog(*f).last().endsWith("Elenco dei file eseguito.  1 files."));
  int dialoghi = 0;
  f->ScegliFile = [&] {
    ++dialoghi;
    return QStringList();
  };
  menu->actions().at(0)->trigger();
  EXPECT_EQ(dialoghi, 1);

  // Disconnected: only what works without a server.
  f->actDisconnetti->trigger();
  EXPECT_EQ(stati(), QStringList({"Carica file…-", "Scarica-", "Elimina-", "Aggiorna-"}));
}

} // namespace
