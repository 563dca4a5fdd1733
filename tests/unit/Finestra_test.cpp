// The window without a server: its layout and enabling rules while
// disconnected, "Esci", the kept column widths, the log list extension and
// its message window, and FormattaDimensione.
#include "MainFilovane.h"
#include "Zeb.FormUtils.h"

#include "AmbienteTest.h"
#include "FinestraTest.h"
#include "Macro.h"
#include "Orologio.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Registered during static initialization so gtest runs it before any test. The name and value
// pairs it gets turn FILOVANE_ONLINE off and leave FILOVANE_PROFILE_URL empty, the start-up the
// offline tests below expect.
testing::Environment *const ambiente = testing::AddGlobalTestEnvironment(
    new AmbienteQt({{"FILOVANE_ONLINE", "0"}, {"FILOVANE_PROFILE_URL", ""}}));

// Wipes the store the window reads, the same organization and application names the persistence
// tests open. sync writes at once, so a window built right after reads no stale widths or folder.
void AzzeraImpostazioni() {
  QSettings s(QStringLiteral("Quorvela"), QStringLiteral("Base"));
  s.clear();
  s.sync();
}

// 5120 stays in bytes with the Italian dot grouping, while 5121 switches to Kb: 5121/1024 ≈
// 5.0009, shown with one decimal as 5,0. Kb lasts up to 5242880 (5.120,0 Kb), and one byte more
// gives 5,0 Mb. Zero is written as a word, and negative sizes stay in bytes.
TEST(FormattaDimensione, SwitchesUnitOnlyAboveTheBoundariesInAnItalianLocale) {
  const LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
  const struct {
    qint64 n;
    const char *atteso;
  } casi[] = {
      {0, "zero"},
      {1, "1 b"},
      {5120, "5.120 b"},
      {5121, "5,0 Kb"},
      {1048576, "1.024,0 Kb"},
      {5242880, "5.120,0 Kb"},
      {5242881, "5,0 Mb"},
      {1073741824, "1.024,0 Mb"},
      {-1, "-1 b"},
      {-6000, "-6.000 b"},
  };
  for (const auto &c : casi)
    EXPECT_EQ(FormattaDimensione(c.n), QString::fromUtf8(c.atteso)) << c.n;
}

// Settings are wiped so widths stored by other tests cannot replace the designed ones checked
// here.
TEST(Finestra, DisconnectedAtStartWithTheDesignedLayout) {
  AzzeraImpostazioni();
  TFormMainFilovane f;
  EXPECT_EQ(f.windowTitle(), "Quorvela - Filovane");

  // Only "Connetti" and "Esci" are enabled.
  EXPECT_TRUE(f.ActConnetti->isEnabled());
  EXPECT_TRUE(f.actEsci->isEnabled());
  for (QAction *a : {f.actDisconnetti, f.actDownLoad, f.actUpload, f.ActDelete, f.actRefresh})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_FALSE(f.acceptDrops());

  // Six tool bar buttons in their order, captions beside the images.
  QStringList testi;
  for (QAction *a : f.ToolBar1->actions())
    testi << a->text();
  EXPECT_EQ(testi, QStringList({"Connetti", "Disconnetti", "Download", "Elimina", "Aggiorna", "Esci"}));
  EXPECT_EQ(f.ToolBar1->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(f.toolBarArea(f.ToolBar1), Qt::BottomToolBarArea);
  for (QAction *a : f.ToolBar1->actions())
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();

  // Seven columns with their captions and widths.
  QStringList titoli;
  for (int i = 0; i < f.lvFiles->columnCount(); ++i)
    titoli << f.lvFiles->headerItem()->text(i);
  EXPECT_EQ(titoli,
            QStringList({"Nome", "Data", "Dimensione", "Origine", "Caricato", "MD5", "Durata caricamento"}));
  const int larghezze[] = {150, 100, 80, 80, 100, 60, 80};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(f.lvFiles->columnWidth(i), larghezze[i]) << i;

  // Status bar: "Offline", the hidden progress bar in panel 1, an empty panel 2.
  EXPECT_EQ(f.sbPannello0->text(), "Offline");
  EXPECT_EQ(f.pbProgress->parentWidget(), f.sbPannello1);
  EXPECT_EQ(f.sbPannello1->parentWidget(), f.statusBar());
  EXPECT_TRUE(f.sbPannello2->text().isEmpty());
  EXPECT_TRUE(f.pbProgress->isHidden());
  // The log list carries the object name lbLog, the name the ListaLog tests give their own list.
  EXPECT_EQ(f.findChild<QListWidget *>("lbLog"), f.lbLog);

  // The default download folder shows as a value, not as a grey hint.
  EXPECT_EQ(f.edtDownloadPath->text(), QDir::toNativeSeparators(CartellaSpeciale(CSIDL_PERSONAL, false)));
  EXPECT_TRUE(f.edtDownloadPath->placeholderText().isEmpty());
  EXPECT_EQ(f.CartellaDownload(), f.edtDownloadPath->text());
}

// The short wait after exposure gives events posted at show time a chance to run before the log is
// read. With the environment offline, exactly one line is written.
TEST(Finestra, OfflineStartUpWritesOneLineAndStaysDisconnected) {
  AzzeraImpostazioni();
  TFormMainFilovane f;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QTest::qWait(50);
  ASSERT_NE(f.ServerFTP(), nullptr);
  const QStringList righe = RigheLog(f);
  ASSERT_EQ(righe.size(), 1);
  EXPECT_TRUE(righe[0].endsWith("  Non risulta disponibile l'accesso a Internet.")) << righe[0].toStdString();
  EXPECT_TRUE(f.ActConnetti->isEnabled());
  EXPECT_EQ(f.sbPannello0->text(), "Offline");
  EXPECT_TRUE(f.lblTitolo->text().startsWith("Quorvela - Filovane   V "));
  // The version text is followed by two spaces of padding.
  EXPECT_TRUE(f.lblTitolo->text().endsWith("  "));
}

TEST(Finestra, WhileDisconnectedEsciClosesAtOnceAndNothingElseActs) {
  AzzeraImpostazioni();
  TFormMainFilovane f;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QTest::qWait(50);
  // Taken after start-up so any later log line would show as a difference.
  const QStringList prima = RigheLog(f);

  // A drop is refused while disconnected.
  QMimeData dati;
  dati.setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
  QDragEnterEvent entra(QPoint(10, 10), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &entra);
  // Refused before anything is done with the dropped file.
  EXPECT_FALSE(entra.isAccepted());

  // A double click on the list and the disabled commands do nothing.
  f.lvFilesDblClick();
  f.actDownLoad->trigger();
  f.ActDelete->trigger();
  f.actRefresh->trigger();
  EXPECT_EQ(RigheLog(f), prima);

  // Hides the window at once, with no disconnection line since nothing was connected.
  f.actEsci->trigger();
  EXPECT_FALSE(f.isVisible());
  for (const QString &riga : RigheLog(f))
    EXPECT_FALSE(riga.contains("Disconnessione eseguita.")) << riga.toStdString();
}

// posta queues one call before each progress report, so eseguiti rises only when OnProgressoFTP
// pumps pending events. Starting the clock a day ahead makes the first report pump. 900 ms later
// it does not, and 1100 ms after the first pump it does again. 50 of 200 is the 25% shown in the
// panel.
TEST(Finestra, ProgressShowsTheBarAndPumpsMessagesAtMostOnceASecond) {
  AzzeraImpostazioni();
  TFormMainFilovane f;
  // A clock of the test's own, well after any earlier pump.
  QDateTime adesso = QDateTime::currentDateTime().addDays(1);
  Piattaforma::ImpostaOrologio([&] { return adesso; });
  int eseguiti = 0;
  const auto posta = [&] {
    QMetaObject::invokeMethod(
        &f, [&] { ++eseguiti; }, Qt::QueuedConnection);
  };

  posta();
  f.OnProgressoFTP(50, 200);
  EXPECT_EQ(eseguiti, 1);
  EXPECT_FALSE(f.pbProgress->isHidden());
  EXPECT_EQ(f.pbProgress->maximum(), 200);
  EXPECT_EQ(f.pbProgress->value(), 50);
  // The designed text, then how far the transfer is.
  EXPECT_EQ(f.sbPannello2->text(), "Trasferimento in corso. 25%");

  posta();
  adesso = adesso.addMSecs(900);
  f.OnProgressoFTP(100, 200);
  EXPECT_EQ(eseguiti, 1) << "a second pump within the second";
  EXPECT_EQ(f.pbProgress->value(), 100);
  adesso = adesso.addMSecs(200);
  f.OnProgressoFTP(150, 200);
  EXPECT_EQ(eseguiti, 2);

  f.OnFineProgressoFTP();
  EXPECT_TRUE(f.pbProgress->isHidden());
  EXPECT_TRUE(f.sbPannello2->text().isEmpty());
  // The clock is put back, or later tests would see a frozen time.
  Piattaforma::ImpostaOrologio({});
}

TEST(Finestra, ColumnWidthsAndDownloadFolderComeBackAtTheNextStart) {
  AzzeraImpostazioni();
  {
    TFormMainFilovane f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.lvFiles->setColumnWidth(0, 233);
    f.lvFiles->setColumnWidth(5, 310);
    f.edtDownloadPath->setText(QStringLiteral("/srv/scaricati"));
    // Closing stores the widths and the folder under the FormMainFilovane keys read below, which
    // the next window loads.
    f.close();
  }
  {
    QSettings s(QStringLiteral("Quorvela"), QStringLiteral("Base"));
    EXPECT_EQ(s.value("FormMainFilovane/lvFiles.Columns_0").toInt(), 233);
    EXPECT_EQ(s.value("FormMainFilovane/lvFiles.Columns_5").toInt(), 310);
    // A width that was never stored keeps the designed one.
    s.remove("FormMainFilovane/lvFiles.Columns_6");
  }
  TFormMainFilovane g;
  EXPECT_EQ(g.lvFiles->columnWidth(0), 233);
  EXPECT_EQ(g.lvFiles->columnWidth(5), 310);
  // Column 6 lost its key, so it keeps the designed 80. Column 1 was never changed and stays 100.
  EXPECT_EQ(g.lvFiles->columnWidth(6), 80);
  EXPECT_EQ(g.lvFiles->columnWidth(1), 100);
  EXPECT_EQ(g.edtDownloadPath->text(), "/srv/scaricati");
  EXPECT_EQ(g.CartellaDownload(), "/srv/scaricati");
}

// At 1400 by 500 the columns sum exactly to the viewport width, with all the slack in column 0.
// Widening column 5 from 60 to 260 takes exactly 200 from column 0. Back at the designed size,
// column 0 is 150 again. Closing at the larger size still stores 150 and 260, so the stretch
// itself is never saved.
TEST(Finestra, ALargerWindowGivesItsWidthToTheNameColumnAndTheUsersWidthIsKept) {
  AzzeraImpostazioni();
  {
    TFormMainFilovane f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const auto somma = [&] {
      int s = 0;
      for (int i = 0; i < 7; ++i)
        s += f.lvFiles->columnWidth(i);
      return s;
    };
    // The designed size: the columns are wider than the list, nothing stretches.
    EXPECT_EQ(f.lvFiles->columnWidth(0), 150);
    f.resize(1400, 500);
    QApplication::processEvents();
    EXPECT_EQ(somma(), f.lvFiles->viewport()->width());
    EXPECT_GT(f.lvFiles->columnWidth(0), 150);
    EXPECT_EQ(f.lvFiles->columnWidth(5), 60) << "the others keep their widths";
    // A wider column elsewhere takes from the name's extra width.
    const int prima = f.lvFiles->columnWidth(0);
    f.lvFiles->setColumnWidth(5, 260);
    QApplication::processEvents();
    EXPECT_EQ(f.lvFiles->columnWidth(0), prima - 200);
    // Back to the designed size: the name column gets its own width again.
    f.resize(619, 364);
    QApplication::processEvents();
    EXPECT_EQ(f.lvFiles->columnWidth(0), 150);
    f.resize(1400, 500);
    QApplication::processEvents();
    f.close();
  }
  // What is kept is the user's width, not the stretched one.
  QSettings s(QStringLiteral("Quorvela"), QStringLiteral("Base"));
  EXPECT_EQ(s.value("FormMainFilovane/lvFiles.Columns_0").toInt(), 150);
  EXPECT_EQ(s.value("FormMainFilovane/lvFiles.Columns_5").toInt(), 260);
}

TEST(Finestra, QtsOwnDialogTextsAreItalianLikeTheWindow) {
  // Needs Qt's own Italian translations installed. Mnemonic ampersands are removed before
  // comparing button texts.
  ASSERT_TRUE(InstallaTraduzioniQt()) << "qt6-translations-l10n is not installed";
  QMessageBox domanda;
  domanda.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(domanda.button(QMessageBox::Yes)->text().remove('&'), QString::fromUtf8("Sì"));
  EXPECT_EQ(domanda.button(QMessageBox::No)->text().remove('&'), "No");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open"), "&Open");
}

// ---- The log list extension

class ListaLog : public testing::Test {
protected:
  // A bare form named FormProva holding a list named lbLog. The extension's object name checked in
  // the bold test is built from these two names.
  void SetUp() override {
    finestra.setObjectName("FormProva");
    lista = new QListWidget(&finestra);
    lista->setObjectName("lbLog");
    finestra.resize(400, 200);
    lista->resize(400, 200);
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
  }
  // The pixels of row i, compared as images: equal rows were drawn with the same font.
  QImage Riga(int i) {
    const QRect r = lista->visualItemRect(lista->item(i));
    return lista->viewport()->grab(r).toImage();
  }
  QWidget finestra;
  QListWidget *lista = nullptr;
};

TEST_F(ListaLog, TheNewestLineIsBoldAndThePreviousOneGoesBackToNormal) {
  ScriviRigaLog(&finestra, "Riga di prova", flNessuno);
  ScriviRigaLog(&finestra, "Riga di prova", flNessuno);
  ScriviRigaLog(&finestra, "", flNessuno); // an empty text adds no line
  ASSERT_EQ(lista->count(), 2);
  ASSERT_NE(TEstensioneRigaLog::Trova(lista), nullptr);
  EXPECT_EQ(TEstensioneRigaLog::Trova(lista)->objectName(), "FormProva_lbLog_TEstensioneRigaLog");
  QApplication::processEvents();
  const QImage normale = Riga(0), grassetto = Riga(1);
  // Same text in both rows, so the difference can only come from the bold style.
  EXPECT_NE(normale, grassetto);

  ScriviRigaLog(&finestra, "Riga di prova", flNessuno);
  QApplication::processEvents();
  // After a third line, row 1 is drawn like a normal row and row 2 like the bold one.
  EXPECT_EQ(Riga(1), normale);
  EXPECT_EQ(Riga(2), grassetto);
  // One extension per list, however many lines.
  EXPECT_EQ(lista->findChildren<TEstensioneRigaLog *>().size(), 1);
}

TEST_F(ListaLog, StampedLinesCarryDayMonthAndTime) {
  {
    const LocaleDiProva italiano(QLocale(QLocale::Italian, QLocale::Italy));
    // The Italian locale lasts only while the line is written, so the month is a three-letter
    // lower-case Italian abbreviation.
    ScriviRigaLog(&finestra, "testo", flDataOra);
  }
  ASSERT_EQ(lista->count(), 1);
  EXPECT_TRUE(QRegularExpression("^\\d\\d-[a-z]{3} \\d\\d:\\d\\d:\\d\\d  testo$")
                  .match(lista->item(0)->text())
                  .hasMatch())
      << lista->item(0)->text().toStdString();
  // The list's tooltip repeats the newest line.
  EXPECT_EQ(lista->toolTip(), lista->item(0)->text());
}

TEST_F(ListaLog, CtrlCCopiesTheSelectedLineOnly) {
  ScriviRigaLog(&finestra, "prima riga", flNessuno);
  ScriviRigaLog(&finestra, "seconda riga", flNessuno);
  QClipboard *appunti = QGuiApplication::clipboard();
  lista->setFocus();

  appunti->setText("invariato");
  lista->setCurrentItem(nullptr);
  lista->clearSelection();
  // With nothing selected, Ctrl+C leaves the clipboard unchanged.
  QTest::keyClick(lista, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(appunti->text(), "invariato") << "no selected line";

  lista->setCurrentRow(0);
  // Shift added: the copy does not fire.
  QTest::keyClick(lista, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(appunti->text(), "invariato") << "Ctrl+Shift+C";

  QTest::keyClick(lista, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(appunti->text(), "prima riga");
}

TEST_F(ListaLog, DoubleClickShowsTheLineCutAt1000CharactersInTheMessageWindow) {
  const QString lunga = QString(1500, QLatin1Char('x'));
  ScriviRigaLog(&finestra, lunga, flNessuno);
  lista->setCurrentRow(0);
  QString mostrato, titolo;
  bool copiato = false;
  QTimer attesa;
  // The window runs modally and blocks the double click below. So a 10 ms timer polls for it from
  // inside its loop, reads the text and title, tries the copy button and closes it with OK.
  QObject::connect(&attesa, &QTimer::timeout, [&] {
    auto *m = qobject_cast<TFormShowMessage *>(QApplication::activeModalWidget());
    if (!m)
      return;
    attesa.stop();
    mostrato = m->Memo()->toPlainText();
    titolo = m->windowTitle();
    QGuiApplication::clipboard()->clear();
    m->btnCopytoClipboard()->click();
    copiato = QGuiApplication::clipboard()->text() == mostrato;
    EXPECT_EQ(m->btnCopytoClipboard()->toolTip(), "Copia il testo negli appunti");
    m->btnOk()->click();
  });
  attesa.start(10);
  const QRect r = lista->visualItemRect(lista->item(0));
  // A single click makes the row current first. The checks after the double click rely on the
  // timer having closed the window by then.
  QTest::mouseClick(lista->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  QTest::mouseDClick(lista->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  // 1500 characters are cut to the first 1000, followed by three dots.
  EXPECT_EQ(mostrato, QString(1000, QLatin1Char('x')) + "...");
  EXPECT_EQ(titolo, "Quorvela - Filovane");
  EXPECT_TRUE(copiato);
}

TEST(MessaggioFinestra, EscClosesWithCancelAndTheMemoHeightFollowsTheText) {
  auto *corta = new TFormShowMessage;
  corta->ImpostaTesto("una riga");
  auto *lunga = new TFormShowMessage;
  lunga->ImpostaTesto(QStringList(200, "riga").join('\n'));
  EXPECT_GE(corta->Memo()->height(), 40);
  EXPECT_GT(lunga->Memo()->height(), corta->Memo()->height());
  // The tall text stops at 440 pixels plus the document margin above and below.
  EXPECT_LE(lunga->Memo()->height(), 440 + 2 * static_cast<int>(lunga->Memo()->document()->documentMargin()));
  delete lunga;

  QTimer attesa;
  QObject::connect(&attesa, &QTimer::timeout, [&] {
    if (QWidget *m = QApplication::activeModalWidget()) {
      attesa.stop();
      QTest::keyClick(m, Qt::Key_Escape);
    }
  });
  // exec blocks until Esc, which the timer sends, closes the window with Rejected.
  attesa.start(10);
  const int esito = corta->exec();
  EXPECT_EQ(esito, QDialog::Rejected);
}

} // namespace
