/*
 * Builds the main window and links it to the transfer engine. The constructor creates the actions,
 * widgets and saved placement. On first show the window creates the FTP engine and the exchange
 * object, and passes itself to the exchange as the TVistaScambio view. The exchange then calls
 * back through RigaLog, ElencoFile, RigaInserita, Progresso and StatoConnesso/StatoDisconnesso,
 * which keep fConnesso and the list in step. While the engine runs, the window keeps handling
 * events, so most command handlers raise fComandiInCorso around their call into the exchange.
 * Drops, pastes and the file dialog all go through the exchange's upload calls; drops are retried
 * every 100 ms while another command holds the engine.
 */
#include "MainFilovane.h"

#include "Zeb.FormUtils.h"
#include "ZebInternet.h"

#include "Macro.h"
#include "ScaricaURL.h"
#include "Traccia.h"
#include "Traduzione.h"
#include "Zeb.IOUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const char *const kTitolo = "Quorvela - Filovane";

// Designed column captions and widths of lvFiles.
struct Colonna {
  const char *titolo;
  int larghezza;
};
// Indexed by column number and exactly NumeroColonne long. Entry 0's width becomes fLarghezzaNome,
// the floor below which the stretching name column never shrinks.
constexpr Colonna kColonne[TRigaElenco::NumeroColonne] = {
    {"Nome", 150},     {"Data", 100}, {"Dimensione", 80},         {"Origine", 80},
    {"Caricato", 100}, {"MD5", 60},   {"Durata caricamento", 80},
};

// Uses the desktop theme's icon by that name when the theme has one, else the style's standard
// pixmap, so every action gets an image on any platform.
QIcon icona(const QWidget *w, const char *tema, QStyle::StandardPixmap riserva) {
  return QIcon::fromTheme(QString::fromLatin1(tema), w->style()->standardIcon(riserva));
}

// Returns a heap object already inside the window's group; each caller wraps it in a unique_ptr,
// so both saving and restoring read and write the same keys.
QSettings *ImpostazioniForm() {
  auto *s = new QSettings(QStringLiteral("Quorvela"), QStringLiteral("Base"));
  s->beginGroup(QStringLiteral("FormMainFilovane"));
  return s;
}

QFrame *pannello(QWidget *genitore, const char *nome) {
  auto *p = new QFrame(genitore);
  p->setObjectName(QString::fromLatin1(nome));
  p->setFrameShape(QFrame::NoFrame);
  return p;
}

} // namespace

// Looks for the Italian Qt translation in Qt's own translations folder. It returns false with no
// application object or no file found. On success the translator is parented to the application,
// so it lives as long as the application does.
bool InstallaTraduzioniQt() {
  auto *app = QCoreApplication::instance();
  if (!app)
    return false;
  // "qt_it" gathers the base module's texts (buttons, dialogs).
  auto *traduttore = new QTranslator(app);
  if (!traduttore->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Nothing was installed, so the unused translator is freed here rather than left hanging on
    // the application.
    delete traduttore;
    return false;
  }
  return QCoreApplication::installTranslator(traduttore);
}

// The order matters. Actions come first because CreaControlli puts them on the tool bar; the
// controls must exist before FormStorageRestorePlacement writes the download path and column
// widths. The engine and exchange are not made here but on first show.
TFormMainFilovane::TFormMainFilovane(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormMainFilovane"));
  setWindowTitle(QString::fromLatin1(kTitolo));
  // The designed text size: 12 pixels.
  QFont carattere = font();
  carattere.setPixelSize(12);
  setFont(carattere);
  // Answers true only for Yes; No is the default button, so pressing Enter on the question
  // declines.
  Domanda = [this](const QString &testo) {
    return QMessageBox::question(this, QApplication::applicationDisplayName(), testo,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
  // The file dialog opens in the user's home folder; an empty list (cancel) means nothing is
  // uploaded.
  ScegliFile = [this] {
    return QFileDialog::getOpenFileNames(this, Traduci(QStringLiteral("Carica file")),
                                         QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
  };
  CreaAzioni();
  CreaControlli();
  // Designed size; a saved geometry restored just after replaces it.
  resize(619, 364);
  FormCreate();
  FormStorageRestorePlacement();
}

// closeEvent saves the placement and sets fPosizioneSalvata, so the settings are written here only
// when the window goes away without a close event.
TFormMainFilovane::~TFormMainFilovane() {
  if (!fPosizioneSalvata)
    FormStorageSavePlacement();
  // The exchange refers to the engine: it goes first.
  fScambio.reset();
  fServerFTP.reset();
}

void TFormMainFilovane::CreaAzioni() {
  // Each action takes its caption through Traduci and an object name matching the designed one;
  // the window is its parent and owns it.
  auto crea = [this](const char *nome, const char *testo, const char *tema, QStyle::StandardPixmap riserva) {
    auto *a = new QAction(icona(this, tema, riserva), Traduci(QString::fromUtf8(testo)), this);
    a->setObjectName(QString::fromLatin1(nome));
    return a;
  };
  ActConnetti = crea("ActConnetti", "Connetti", "network-connect", QStyle::SP_DriveNetIcon);
  actDisconnetti = crea("actDisconnetti", "Disconnetti", "network-disconnect", QStyle::SP_BrowserStop);
  actDownLoad = crea("actDownLoad", "Download", "go-down", QStyle::SP_ArrowDown);
  actUpload = crea("actUpload", "Upload", "go-up", QStyle::SP_ArrowUp);
  actEsci = crea("actEsci", "Esci", "application-exit", QStyle::SP_DialogCloseButton);
  actRefresh = crea("actRefresh", "Aggiorna", "view-refresh", QStyle::SP_BrowserReload);
  ActDelete = crea("ActDelete", "Elimina", "edit-delete", QStyle::SP_TrashIcon);

  connect(ActConnetti, &QAction::triggered, this, &TFormMainFilovane::ActConnettiExecute);
  connect(actDisconnetti, &QAction::triggered, this, &TFormMainFilovane::actDisconnettiExecute);
  connect(actDownLoad, &QAction::triggered, this, &TFormMainFilovane::actDownLoadExecute);
  connect(ActDelete, &QAction::triggered, this, &TFormMainFilovane::ActDeleteExecute);
  connect(actRefresh, &QAction::triggered, this, &TFormMainFilovane::actRefreshExecute);
  connect(actEsci, &QAction::triggered, this, &TFormMainFilovane::actEsciExecute);

  actCaricaFile = crea("actCaricaFile", "Carica file…", "document-open", QStyle::SP_DialogOpenButton);
  actCaricaFile->setShortcut(QKeySequence::Open);
  connect(actCaricaFile, &QAction::triggered, this, &TFormMainFilovane::actCaricaFileExecute);
  // The upload action of the design has no handler of its own: it opens the dialog.
  connect(actUpload, &QAction::triggered, this, &TFormMainFilovane::actCaricaFileExecute);
  actIncolla = crea("actIncolla", "Incolla file", "edit-paste", QStyle::SP_DialogOpenButton);
  // The download folder's box keeps Ctrl+V for itself while it has the focus.
  actIncolla->setShortcut(QKeySequence::Paste);
  connect(actIncolla, &QAction::triggered, this, &TFormMainFilovane::actIncollaExecute);
  actRefresh->setShortcut(QKeySequence::Refresh);
  // Added to the window so that their shortcuts (Ctrl+O, Ctrl+V, F5) fire anywhere in it. The
  // upload and paste actions appear on no tool bar.
  addActions({actCaricaFile, actIncolla, actRefresh});
  // Starts everything in the offline state. This runs before CreaControlli has built lvFiles,
  // which is why AggiornaAbilitazioni checks lvFiles first.
  ImpostaAzioniConnesse(false);
}

// Builds the designed layout: a title strip; a vertical splitter holding the file list and
// download-folder row above the message log; a bottom tool bar; and a status bar with three
// panels.
void TFormMainFilovane::CreaControlli() {
  auto *centro = new QWidget(this);
  auto *colonna = new QVBoxLayout(centro);
  colonna->setContentsMargins(0, 0, 0, 0);
  colonna->setSpacing(0);

  // Panel1: the title line.
  auto *Panel1 = pannello(centro, "Panel1");
  // Fixed height, so the splitters share out only the remaining space.
  Panel1->setFixedHeight(31);
  auto *rigaTitolo = new QVBoxLayout(Panel1);
  rigaTitolo->setContentsMargins(8, 0, 8, 0);
  rigaTitolo->setSpacing(0);
  lblTitolo = new QLabel(Panel1);
  lblTitolo->setObjectName(QStringLiteral("lblTitolo"));
  QFont fTitolo = lblTitolo->font();
  fTitolo.setBold(true);
  lblTitolo->setFont(fTitolo);
  rigaTitolo->addStretch(1);
  rigaTitolo->addWidget(lblTitolo);
  rigaTitolo->addStretch(1);
  auto *Bevel1 = new QFrame(Panel1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  rigaTitolo->addWidget(Bevel1);
  colonna->addWidget(Panel1);

  // pnlSotto: the list area over the message area.
  auto *Splitter = new QSplitter(Qt::Vertical, centro);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setHandleWidth(5);
  Splitter->setChildrenCollapsible(false);

  auto *pnlElencoEDirectory = pannello(Splitter, "pnlElencoEDirectory");
  auto *elenco = new QVBoxLayout(pnlElencoEDirectory);
  elenco->setContentsMargins(0, 0, 0, 0);
  elenco->setSpacing(0);

  auto *Splitter1 = new QSplitter(Qt::Vertical, pnlElencoEDirectory);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(5);
  Splitter1->setChildrenCollapsible(false);

  auto *areaElenco = pannello(Splitter1, "pnlElenco");
  auto *areaElencoLayout = new QVBoxLayout(areaElenco);
  areaElencoLayout->setContentsMargins(0, 0, 0, 0);
  areaElencoLayout->setSpacing(0);
  auto *pnlTitoloElencoFile = pannello(areaElenco, "pnlTitoloElencoFile");
  pnlTitoloElencoFile->setFixedHeight(20);
  auto *titoloElenco = new QHBoxLayout(pnlTitoloElencoFile);
  titoloElenco->setContentsMargins(0, 0, 0, 0);
  lblTitoloElencoFile = new QLabel(
      Traduci(QStringLiteral(" Elenco dei file. Trascina qui i file da caricare.")), pnlTitoloElencoFile);
  lblTitoloElencoFile->setObjectName(QStringLiteral("lblTitoloElencoFile"));
  titoloElenco->addWidget(lblTitoloElencoFile);
  areaElencoLayout->addWidget(pnlTitoloElencoFile);

  // Single selection with no editing: NomeSelezionato reads only one row, and the download and
  // delete commands act on that one file.
  lvFiles = new QTreeWidget(areaElenco);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setColumnCount(TRigaElenco::NumeroColonne);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setAllColumnsShowFocus(true);
  lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setFrameShape(QFrame::NoFrame);
  lvFiles->setIconSize(QSize(16, 16));
  QStringList titoli;
  for (const auto &c : kColonne)
    titoli << Traduci(QString::fromUtf8(c.titolo));
  lvFiles->setHeaderLabels(titoli);
  lvFiles->header()->setMinimumSectionSize(5);
  lvFiles->header()->setStretchLastSection(false);
  // The size column is right-aligned in the header, matching the cells NuovaVoce builds.
  lvFiles->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  for (int i = 0; i < TRigaElenco::NumeroColonne; ++i)
    lvFiles->setColumnWidth(i, kColonne[i].larghezza);
  // The user's chosen width of the name column, kept apart from its stretched width: saved
  // settings and the fit both use this value.
  fLarghezzaNome = kColonne[0].larghezza;
  // Resizes made by AdattaColonnaNome itself are skipped through fAdattaNome. A user resize of
  // column 0 sets a new floor, and any resize refits the name column. For example, widening Size
  // by 20 pixels narrows Nome by 20, down to its floor.
  connect(lvFiles->header(), &QHeaderView::sectionResized, this, [this](int sezione, int, int nuova) {
    if (fAdattaNome)
      return;
    if (sezione == 0)
      fLarghezzaNome = nuova;
    AdattaColonnaNome();
  });
  // The viewport's resize events reach eventFilter, which refits the name column whenever the list
  // changes size.
  lvFiles->viewport()->installEventFilter(this);
  connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { lvFilesDblClick(); });
  connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TFormMainFilovane::AggiornaAbilitazioni);
  // Keys of the list: Enter downloads the selected file, Del deletes it (same question).
  for (const auto tasto : {Qt::Key_Return, Qt::Key_Enter}) {
    // WidgetShortcut keeps Enter bound only while the list has focus, so Enter in the download
    // folder box does not start a download.
    auto *invio = new QShortcut(QKeySequence(tasto), lvFiles, nullptr, nullptr, Qt::WidgetShortcut);
    connect(invio, &QShortcut::activated, this, &TFormMainFilovane::lvFilesDblClick);
  }
  auto *canc = new QShortcut(QKeySequence::Delete, lvFiles, nullptr, nullptr, Qt::WidgetShortcut);
  // Goes through the action, so Delete does nothing unless the action is enabled, the same rule as
  // the tool bar button.
  connect(canc, &QShortcut::activated, this, [this] {
    if (ActDelete->isEnabled())
      ActDelete->trigger();
  });
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint &punto) {
    // A fresh menu is built on every request, so its items copy the actions' current enabled
    // state. exec blocks until the menu closes, and then unique_ptr frees it.
    std::unique_ptr<QMenu> menu(CreaMenuElenco());
    menu->exec(lvFiles->viewport()->mapToGlobal(punto));
  });
  // Moving a column repaints the list.
  connect(lvFiles->header(), &QHeaderView::sectionMoved, lvFiles->viewport(), qOverload<>(&QWidget::update));
  areaElencoLayout->addWidget(lvFiles, 1);

  // Panel3: the download folder.
  auto *Panel3 = pannello(Splitter1, "Panel3");
  Panel3->setFixedHeight(30);
  auto *cartella = new QHBoxLayout(Panel3);
  cartella->setContentsMargins(2, 2, 2, 2);
  cartella->setSpacing(2);
  auto *Label1 = new QLabel(Traduci(QStringLiteral(" Cartella di download  ")), Panel3);
  Label1->setObjectName(QStringLiteral("Label1"));
  cartella->addWidget(Label1);
  edtDownloadPath = new QLineEdit(Panel3);
  edtDownloadPath->setObjectName(QStringLiteral("edtDownloadPath"));
  cartella->addWidget(edtDownloadPath, 1);
  // The browse button sits inside the box, as in a directory edit.
  auto *sfoglia =
      edtDownloadPath->addAction(icona(this, "folder", QStyle::SP_DirIcon), QLineEdit::TrailingPosition);
  // The browse action lives inside the line edit and belongs to it; the chosen folder is written
  // back with native separators.
  sfoglia->setObjectName(QStringLiteral("actSfogliaDownloadPath"));
  sfoglia->setToolTip(Traduci(QStringLiteral("Scegli la cartella di download")));
  connect(sfoglia, &QAction::triggered, this, [this] {
    // The dialog starts from the folder in use, which is the typed text or the default one.
    const QString scelta = QFileDialog::getExistingDirectory(
        this, Traduci(QStringLiteral(" Cartella di download  ")).trimmed(), CartellaDownload());
    if (!scelta.isEmpty())
      edtDownloadPath->setText(QDir::toNativeSeparators(scelta));
  });
  auto *Panel4 = pannello(Panel3, "Panel4");
  Panel4->setFixedWidth(41);
  auto *p4 = new QHBoxLayout(Panel4);
  p4->setContentsMargins(0, 0, 0, 0);
  btnOpenDownloadPath = new QToolButton(Panel4);
  btnOpenDownloadPath->setObjectName(QStringLiteral("btnOpenDownloadPath"));
  btnOpenDownloadPath->setAutoRaise(true);
  btnOpenDownloadPath->setIcon(icona(this, "folder-open", QStyle::SP_DirOpenIcon));
  btnOpenDownloadPath->setToolTip(Traduci(QStringLiteral("Apri la cartella di download")));
  connect(btnOpenDownloadPath, &QToolButton::clicked, this, &TFormMainFilovane::btnOpenDownloadPathClick);
  p4->addWidget(btnOpenDownloadPath);
  cartella->addWidget(Panel4);

  Splitter1->addWidget(areaElenco);
  Splitter1->addWidget(Panel3);
  // Only the list grows with the splitter; the folder row keeps its fixed 30 pixels.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  elenco->addWidget(Splitter1);

  // Panel2: the messages.
  auto *Panel2 = pannello(Splitter, "Panel2");
  auto *messaggi = new QVBoxLayout(Panel2);
  messaggi->setContentsMargins(0, 0, 0, 0);
  messaggi->setSpacing(0);
  auto *lblTitoloMessaggi = new QLabel(Traduci(QStringLiteral(" Messaggi")), Panel2);
  lblTitoloMessaggi->setObjectName(QStringLiteral("lblTitoloMessaggi"));
  // Built as designed but kept hidden, so the log sits straight under the splitter handle.
  lblTitoloMessaggi->hide();
  messaggi->addWidget(lblTitoloMessaggi);
  lbLog = new QListWidget(Panel2);
  lbLog->setObjectName(QStringLiteral("lbLog"));
  lbLog->setFrameShape(QFrame::NoFrame);
  // Tab reaches the log; Ctrl+A then Ctrl+C copies all of it.
  lbLog->setFocusPolicy(Qt::StrongFocus);
  lbLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  messaggi->addWidget(lbLog);
  Splitter->addWidget(pnlElencoEDirectory);
  Splitter->addWidget(Panel2);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  // Initial heights in pixels: the list area takes most of the space, and the log gets a few
  // lines.
  Splitter->setSizes({250, 65});
  colonna->addWidget(Splitter, 1);
  setCentralWidget(centro);

  // ToolBar1 at the bottom, captions beside the images.
  ToolBar1 = new QToolBar(this);
  // Fixed at the bottom and not movable or floatable, so the buttons keep the designed place and
  // size.
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar1->setIconSize(QSize(22, 22));
  ToolBar1->setContentsMargins(0, 0, 0, 0);
  ToolBar1->layout()->setSpacing(0);
  const struct {
    QAction *azione;
    const char *nome;
  } pulsanti[] = {{ActConnetti, "btnConnetti"},  {actDisconnetti, "btnDisconnetti"},
                  {actDownLoad, "btnDouwnload"}, {ActDelete, "btnDelete"},
                  {actRefresh, "btnRefresh"},    {actEsci, "tblEsci"}};
  for (const auto &p : pulsanti) {
    ToolBar1->addAction(p.azione);
    // widgetForAction can return null; the designed names and 100×38 size are applied only to
    // buttons that exist.
    if (auto *b = ToolBar1->widgetForAction(p.azione)) {
      b->setObjectName(QString::fromLatin1(p.nome));
      b->setFixedSize(100, 38);
      // Tab reaches the tool bar's commands.
      b->setFocusPolicy(Qt::TabFocus);
    }
  }
  // Kept on the window only, so it has no tool bar button; it is triggered elsewhere and still
  // follows the connected state.
  addAction(actUpload);
  addToolBar(Qt::BottomToolBarArea, ToolBar1);

  // sbMain: connection state, progress bar, transfer state.
  auto *sbMain = statusBar();
  sbMain->setObjectName(QStringLiteral("sbMain"));
  sbMain->setSizeGripEnabled(true);
  sbPannello0 = new QLabel(Traduci(QStringLiteral("Offline")), sbMain);
  sbPannello0->setObjectName(QStringLiteral("sbPannello0"));
  // The panels grow with their texts, so that none is clipped.
  sbPannello0->setMinimumWidth(70);
  sbPannello1 = new QWidget(sbMain);
  sbPannello1->setObjectName(QStringLiteral("sbPannello1"));
  sbPannello1->setFixedWidth(150);
  auto *p1 = new QHBoxLayout(sbPannello1);
  p1->setContentsMargins(0, 2, 0, 2);
  // Hidden until the first progress report; the value 50 is never seen, because OnProgressoFTP
  // sets the range and value before showing it.
  pbProgress = new QProgressBar(sbPannello1);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setValue(50);
  pbProgress->setTextVisible(false);
  pbProgress->hide();
  p1->addWidget(pbProgress);
  sbPannello2 = new QLabel(sbMain);
  sbPannello2->setObjectName(QStringLiteral("sbPannello2"));
  sbPannello2->setMinimumWidth(50);
  sbMain->addWidget(sbPannello0);
  sbMain->addWidget(sbPannello1);
  sbMain->addWidget(sbPannello2, 1);
}

// Never eats an event: after any refit the event always goes on to the base class.
bool TFormMainFilovane::eventFilter(QObject *oggetto, QEvent *evento) {
  if (lvFiles && oggetto == lvFiles->viewport() && evento->type() == QEvent::Resize)
    AdattaColonnaNome();
  return QMainWindow::eventFilter(oggetto, evento);
}

// The name column fills whatever width the other visible columns leave, but never goes below
// fLarghezzaNome.
void TFormMainFilovane::AdattaColonnaNome() {
  if (fAdattaNome)
    return;
  int altre = 0;
  for (int i = 1; i < TRigaElenco::NumeroColonne; ++i)
    if (!lvFiles->isColumnHidden(i))
      altre += lvFiles->columnWidth(i);
  // For example, with the columns after Nome taking 500 pixels, a 619-pixel viewport gives
  // max(150, 119) = 150, and an 800-pixel one gives 300.
  const int voluta = std::max(fLarghezzaNome, lvFiles->viewport()->width() - altre);
  if (lvFiles->columnWidth(0) == voluta)
    return;
  // setColumnWidth emits sectionResized, whose handler would call back in here; the flag turns
  // both the handler and this method into no-ops until the width is set.
  fAdattaNome = true;
  lvFiles->setColumnWidth(0, voluta);
  fAdattaNome = false;
}

// Connects the support library to the desktop: its busy cursor becomes Qt's override cursor, and
// its shell verb becomes a desktop open.
void TFormMainFilovane::FormCreate() {
  VerificaPostazioneTraccia();
  // The support library's busy cursor, pump and shell verbs reach the desktop here.
  ImpostaCursoreAttesa([](bool occupato) {
    // Only one wait cursor is pushed however often busy is reported. On idle, every stacked
    // override is popped, including any pushed elsewhere.
    if (occupato) {
      if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    }
  });
  ImpostaEsecuzioneShell([](const QString &verbo, const QString &percorso) {
    // Only the "open" verb is carried out; any other verb reports failure with false.
    if (verbo.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
      return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(percorso));
  });
}

void TFormMainFilovane::showEvent(QShowEvent *evento) {
  QMainWindow::showEvent(evento);
  // showEvent comes on every show, for example after restoring from minimised; fMostrata makes
  // FormShow run only the first time.
  if (!fMostrata) {
    fMostrata = true;
    FormShow();
  }
}

void TFormMainFilovane::FormShow() {
  pbProgress->hide();
  // The title carries the program file's version through FormatSicuro's %s placeholder.
  lblTitolo->setText(FormatSicuro(QStringLiteral("Quorvela - Filovane   V %s  "),
                                  {TZebFile::GetFileVersionInfo(QCoreApplication::applicationFilePath())}));
  fServerFTP = std::make_unique<TGestioneFTP>();
  // The exchange keeps references to the engine and to this window, so the engine must outlive it;
  // the destructor resets them in reverse order. winId() is taken once the window is shown.
  fScambio = std::make_unique<TScambio>(*fServerFTP, *this, static_cast<quint64>(winId()));
  // The connect runs once the window has painted.
  QMetaObject::invokeMethod(this, &TFormMainFilovane::WMEseguiSubito, Qt::QueuedConnection);
}

void TFormMainFilovane::WMEseguiSubito() {
  // Handles pending events first, so the window has finished painting before a connect that may
  // block.
  QCoreApplication::processEvents();
  // With no Internet access no connect is tried and the reason goes to the log; the user can still
  // press Connetti.
  if (InternetDisponibile())
    ActConnetti->trigger();
  else
    ScriviLog(Traduci(QStringLiteral("Non risulta disponibile l'accesso a Internet.")));
}

bool TFormMainFilovane::EsecuzioneInCorso() const { return fScambio && fScambio->EsecuzioneInCorso(); }

// The typed folder, trimmed, is used as it stands. Only an empty box falls back to
// CartellaSpeciale(CSIDL_PERSONAL).
QString TFormMainFilovane::CartellaDownload() const {
  const QString testo = edtDownloadPath->text().trimmed();
  if (!testo.isEmpty())
    return testo;
  return CartellaSpeciale(CSIDL_PERSONAL, false);
}

// Connetti is enabled exactly when the others are not, and Esci is always enabled. Download and
// delete are then narrowed by AggiornaAbilitazioni.
void TFormMainFilovane::ImpostaAzioniConnesse(bool connesso) {
  ActConnetti->setEnabled(!connesso);
  for (QAction *a :
       {actDisconnetti, actUpload, actDownLoad, ActDelete, actRefresh, actCaricaFile, actIncolla})
    a->setEnabled(connesso);
  actEsci->setEnabled(true);
  AggiornaAbilitazioni();
}

// Download and delete need a connection, a selected row and no command running; they are
// recomputed after each command and on each selection change.
void TFormMainFilovane::AggiornaAbilitazioni() {
  const bool scelto = lvFiles && !lvFiles->selectedItems().isEmpty();
  actDownLoad->setEnabled(fConnesso && scelto && fComandiInCorso == 0);
  ActDelete->setEnabled(fConnesso && scelto && fComandiInCorso == 0);
}

void TFormMainFilovane::ScriviLog(const QString &testo) { ScriviRigaLog(this, testo, flDataOra); }

// The window pumps its messages while a command runs: a second command started
// meanwhile would re-enter the engine in the middle of a transfer.
bool TFormMainFilovane::AltroComandoInCorso() const { return fComandiInCorso > 0; }

// The counter is up during the connect, so anything started by a pumped event is turned away.
// fConnesso changes only when the exchange calls StatoConnesso, and once the counter is back to
// zero the enabling is recomputed.
void TFormMainFilovane::ActConnettiExecute() {
  if (!fScambio || AltroComandoInCorso())
    return;
  ++fComandiInCorso;
  fScambio->ActConnettiExecute();
  --fComandiInCorso;
  AggiornaAbilitazioni();
}

// Starts no counter of its own; the exchange reports the outcome through StatoDisconnesso.
void TFormMainFilovane::actDisconnettiExecute() {
  if (!fScambio || AltroComandoInCorso())
    return;
  fScambio->actDisconnettiExecute();
}

// Refuses while anything runs or while the window is offline, and raises the counter around the
// refresh like the other commands.
void TFormMainFilovane::actRefreshExecute() {
  // After a lost session the engine is no longer connected, but "Aggiorna"
  // still tries again: the window stays in its connected state.
  if (!fScambio || fScambio->EsecuzioneInCorso() || AltroComandoInCorso() || !fConnesso)
    return;
  ++fComandiInCorso;
  fScambio->AggiornaElencoFile();
  --fComandiInCorso;
  AggiornaAbilitazioni();
}

// Refuses to quit mid-command. When connected it disconnects first; close() then reaches
// closeEvent, which saves the placement.
void TFormMainFilovane::actEsciExecute() {
  if (EsecuzioneInCorso() || AltroComandoInCorso())
    return;
  // An action runs only while it is enabled, that is while connected.
  if (actDisconnetti->isEnabled())
    actDisconnetti->trigger();
  close();
}

// Column 0 text of the selected row, or an empty string when nothing is selected; with single
// selection there is at most one.
QString TFormMainFilovane::NomeSelezionato() const {
  const auto scelte = lvFiles->selectedItems();
  return scelte.isEmpty() ? QString() : scelte.first()->text(0);
}

void TFormMainFilovane::actDownLoadExecute() {
  if (!fScambio || fScambio->EsecuzioneInCorso() || AltroComandoInCorso())
    return;
  // The enabled state before the command is put back afterwards, and AggiornaAbilitazioni then
  // recomputes it from the current connection and selection.
  const bool attiva = actDownLoad->isEnabled();
  // Disabled while it runs, so a double click cannot start it again.
  actDownLoad->setEnabled(false);
  ++fComandiInCorso;
  // The row count goes along with the name.
  fScambio->actDownLoadExecute(NomeSelezionato(), lvFiles->topLevelItemCount(), CartellaDownload());
  --fComandiInCorso;
  actDownLoad->setEnabled(attiva);
  AggiornaAbilitazioni();
}

void TFormMainFilovane::ActDeleteExecute() {
  if (!fScambio || fScambio->EsecuzioneInCorso() || AltroComandoInCorso())
    return;
  const bool attiva = ActDelete->isEnabled();
  ActDelete->setEnabled(false);
  ++fComandiInCorso;
  // Passes the selected name and the current row count, as the download does.
  fScambio->ActDeleteExecute(NomeSelezionato(), lvFiles->topLevelItemCount());
  --fComandiInCorso;
  ActDelete->setEnabled(attiva);
  AggiornaAbilitazioni();
}

// Double click and Enter both go through the action, so they do nothing while it is disabled
// (offline, no selection, or a command running).
void TFormMainFilovane::lvFilesDblClick() {
  if (actDownLoad->isEnabled())
    actDownLoad->trigger();
}

void TFormMainFilovane::btnOpenDownloadPathClick() {
  // Whatever text the library's open call returns is written to the log.
  ScriviLog(TZebDirectory::ShellExecuteOpen(CartellaDownload()));
}

// Files chosen in the dialog go through WMDropFiles, the same path as a drag and drop, so they
// wait for a running command in the same way.
void TFormMainFilovane::actCaricaFileExecute() {
  if (!fConnesso || !fScambio)
    return;
  const QStringList scelti = ScegliFile ? ScegliFile() : QStringList();
  if (!scelti.isEmpty())
    WMDropFiles(scelti);
}

void TFormMainFilovane::actIncollaExecute() {
  if (!fConnesso || !fScambio)
    return;
  // Files copied in a file manager come as addresses; a text may name them too.
  const QMimeData *dati = QGuiApplication::clipboard()->mimeData();
  // Addresses take precedence: text is read only when the clipboard holds no URLs. Several entries
  // are joined one per line.
  QStringList righe;
  if (dati && dati->hasUrls())
    for (const QUrl &u : dati->urls())
      righe << u.toString();
  else if (dati && dati->hasText())
    righe << dati->text();
  const QString testo = righe.join(QLatin1Char('\n'));
  // The clipboard has already been read. While another command holds the counter and the exchange
  // is not running, the paste is simply dropped and not retried. If the exchange reports itself
  // running, the text still goes to it.
  if (AltroComandoInCorso() && !fScambio->EsecuzioneInCorso())
    return;
  ++fComandiInCorso;
  fScambio->CaricaFileIncollati(testo);
  --fComandiInCorso;
  AggiornaAbilitazioni();
}

// Each item is a copy that triggers the real action, so the handlers' guards still apply. The
// shortcut is shown only as a hint, and the caller owns the menu.
QMenu *TFormMainFilovane::CreaMenuElenco() {
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("mnuElenco"));
  const struct {
    QAction *azione;
    const char *testo;
    QKeySequence tasto;
  } voci[] = {{actCaricaFile, "Carica file…", QKeySequence::Open},
              {actDownLoad, "Scarica", QKeySequence(Qt::Key_Return)},
              {ActDelete, "Elimina", QKeySequence::Delete},
              {actRefresh, "Aggiorna", QKeySequence::Refresh}};
  for (const auto &v : voci) {
    QAction *voce = menu->addAction(v.azione->icon(), Traduci(QString::fromUtf8(v.testo)));
    voce->setShortcut(v.tasto);
    voce->setEnabled(v.azione->isEnabled());
    connect(voce, &QAction::triggered, v.azione, &QAction::trigger);
  }
  return menu;
}

// Needs a connection and at least one local file among the URLs; other URLs are accepted along
// with it but filtered out by dropEvent.
bool TFormMainFilovane::DropAccettabile(const QMimeData *dati) const {
  if (!fConnesso || !dati || !dati->hasUrls())
    return false;
  for (const QUrl &u : dati->urls())
    if (u.isLocalFile())
      return true;
  return false;
}

void TFormMainFilovane::dragEnterEvent(QDragEnterEvent *evento) {
  if (DropAccettabile(evento->mimeData()))
    evento->acceptProposedAction();
  else
    evento->ignore();
}

// The same test is run on every move, so a disconnect during the drag turns the pointer into "no
// drop".
void TFormMainFilovane::dragMoveEvent(QDragMoveEvent *evento) {
  if (DropAccettabile(evento->mimeData()))
    evento->acceptProposedAction();
  else
    evento->ignore();
}

void TFormMainFilovane::dropEvent(QDropEvent *evento) {
  if (!DropAccettabile(evento->mimeData())) {
    evento->ignore();
    return;
  }
  QStringList percorsi;
  // Keeps only local files, with native separators.
  for (const QUrl &u : evento->mimeData()->urls())
    if (u.isLocalFile())
      percorsi << QDir::toNativeSeparators(u.toLocalFile());
  evento->acceptProposedAction();
  // The uploads run after the drop has been finished with the source.
  QMetaObject::invokeMethod(
      this, [this, percorsi] { WMDropFiles(percorsi); }, Qt::QueuedConnection);
}

// When another command holds the counter and the exchange is not running, the drop is retried
// every 100 ms with the same paths until the engine is free. When the exchange is running, the
// drop goes straight to it.
void TFormMainFilovane::WMDropFiles(const QStringList &percorsi) {
  if (!fScambio)
    return;
  if (AltroComandoInCorso() && !fScambio->EsecuzioneInCorso()) {
    // A download, delete, refresh or connect is using the engine: the drop
    // waits for it (a drop arriving during a drop is queued by the exchange).
    QTimer::singleShot(100, this, [this, percorsi] { WMDropFiles(percorsi); });
    return;
  }
  ++fComandiInCorso;
  fScambio->CaricaFileTrascinati(percorsi);
  --fComandiInCorso;
  AggiornaAbilitazioni();
}

// fPosizioneSalvata stops the destructor from saving a second time.
void TFormMainFilovane::closeEvent(QCloseEvent *evento) {
  // Closing under a running command would pull the window from under it.
  if (fComandiInCorso > 0) {
    evento->ignore();
    return;
  }
  FormStorageSavePlacement();
  fPosizioneSalvata = true;
  QMainWindow::closeEvent(evento);
}

void TFormMainFilovane::FormStorageRestorePlacement() {
  std::unique_ptr<QSettings> s(ImpostazioniForm());
  const QByteArray geometria = s->value(QStringLiteral("Placement")).toByteArray();
  // An empty value means nothing was saved yet; the designed size from the constructor then
  // stands.
  if (!geometria.isEmpty())
    restoreGeometry(geometria);
  // The saved folder, or the box's current text when nothing was saved. An empty result is
  // replaced just below by the default folder.
  edtDownloadPath->setText(
      s->value(QStringLiteral("edtDownloadPath.Text"), edtDownloadPath->text()).toString());
  // The folder in use shows as a value, the default one too.
  if (edtDownloadPath->text().trimmed().isEmpty())
    edtDownloadPath->setText(QDir::toNativeSeparators(CartellaDownload()));
  for (int i = 0; i < TRigaElenco::NumeroColonne; ++i) {
    const QString nome = QStringLiteral("lvFiles.Columns_%1").arg(i);
    bool ok = false;
    // Only positive integers are applied. Setting column 0 emits sectionResized, whose handler
    // takes the value as the new fLarghezzaNome and refits the column.
    const int larghezza = s->value(nome, i == 0 ? fLarghezzaNome : lvFiles->columnWidth(i)).toInt(&ok);
    if (ok && larghezza > 0)
      lvFiles->setColumnWidth(i, larghezza);
  }
}

void TFormMainFilovane::FormStorageSavePlacement() {
  std::unique_ptr<QSettings> s(ImpostazioniForm());
  s->setValue(QStringLiteral("Placement"), saveGeometry());
  s->setValue(QStringLiteral("edtDownloadPath.Text"), edtDownloadPath->text());
  if (QWidget *attivo = focusWidget())
    s->setValue(QStringLiteral("ActiveControl"), attivo->objectName());
  // Column 0 is saved as the floor fLarghezzaNome and not its stretched width, so a wide window
  // does not widen the name column on the next start.
  for (int i = 0; i < TRigaElenco::NumeroColonne; ++i)
    s->setValue(QStringLiteral("lvFiles.Columns_%1").arg(i),
                i == 0 ? fLarghezzaNome : lvFiles->columnWidth(i));
  s->sync();
}

void TFormMainFilovane::OnProgressoFTP(quint32 Position, quint32 Total) {
  TracciaDebug([&] { return QStringLiteral("%1  / %2").arg(Position).arg(Total); });
  // The bar counts in int: large transfers are shown in KiB.
  const bool grande = Total > static_cast<quint32>(std::numeric_limits<int>::max());
  // Above INT_MAX both values are divided by 1024. For example, a total of 3,000,000,000 bytes
  // becomes a maximum of 2,929,687. A total of 0 sets range 0–0, which Qt draws as a busy
  // indicator.
  pbProgress->setMaximum(static_cast<int>(grande ? Total / 1024 : Total));
  pbProgress->setValue(static_cast<int>(grande ? Position / 1024 : Position));
  pbProgress->show();
  // The file and how far it is, after the designed text; set before the
  // window paints, so that what it shows is current.
  QString testo = Traduci(QStringLiteral("Trasferimento in corso."));
  if (!fFileInTrasferimento.isEmpty())
    testo += QLatin1Char(' ') + fFileInTrasferimento;
  // Percentage computed in double, to avoid overflowing the 32-bit product: 512 of 2048 shows 25%.
  // With a total of 0 none is shown.
  if (Total > 0)
    testo += QStringLiteral(" %1%").arg(static_cast<int>(100.0 * Position / Total));
  sbPannello2->setText(testo);
  // Handles pending messages with UnSecondoInGiorni, so the bar and text repaint while the engine
  // is running.
  ElaboraMessaggi(UnSecondoInGiorni);
}

// Ends a transfer's display: the file name is cleared too, so the next transfer's text does not
// carry it over.
void TFormMainFilovane::OnFineProgressoFTP() {
  fFileInTrasferimento.clear();
  sbPannello2->clear();
  pbProgress->hide();
}

// ---- TVistaScambio

void TFormMainFilovane::RigaLog(const QString &testo, TTipoRigaLog tipo) {
  // The row count before and after shows whether ScriviLog actually added a row; if it did not,
  // there is nothing to tag.
  const int prima = lbLog->count();
  ScriviLog(testo);
  if (lbLog->count() == prima)
    return;
  QListWidgetItem *riga = lbLog->item(lbLog->count() - 1);
  // Stores the row's type in UserRole as an int, next to its text.
  riga->setData(Qt::UserRole, static_cast<int>(tipo));
  // A failure reads apart from a success at a glance.
  if (tipo == TTipoRigaLog::Errore)
    riga->setForeground(QColor(0xC0, 0x00, 0x00));
}

// With no Domanda hook every question is declined. The kind of question is not used; only the text
// is shown.
bool TFormMainFilovane::Conferma(TTipoDomanda, const QString &testo) { return Domanda && Domanda(testo); }

void TFormMainFilovane::MostraElencoAggiornato(bool aggiornato) {
  // Rows that no longer tell what the server holds are greyed.
  QPalette p = lvFiles->palette();
  // Colours come from the style's standard palette, not the list's current one, so switching back
  // from stale always restores the normal text colour.
  const QPalette normale = style()->standardPalette();
  p.setColor(QPalette::Text, aggiornato ? normale.color(QPalette::Active, QPalette::Text)
                                        : normale.color(QPalette::Disabled, QPalette::Text));
  lvFiles->setPalette(p);
  lblTitoloElencoFile->setText(
      aggiornato
          ? Traduci(QStringLiteral(" Elenco dei file. Trascina qui i file da caricare."))
          : Traduci(QStringLiteral(" Elenco dei file NON aggiornato. Premi \"Aggiorna\" per riprovare.")));
}

// The reason goes into the list's tooltip. The status panel separates a lost connection from a
// list that could not be refreshed.
void TFormMainFilovane::ElencoNonAggiornato(const QString &motivo, bool connesso) {
  MostraElencoAggiornato(false);
  lvFiles->setToolTip(motivo);
  sbPannello0->setText(connesso ? Traduci(QStringLiteral("Elenco non aggiornato"))
                                : Traduci(QStringLiteral("Connessione persa")));
}

void TFormMainFilovane::ElencoFile(const QList<TRigaElenco> &righe) {
  // Stale marks are cleared only while connected; offline, the rows are replaced but the status
  // text stays.
  if (fConnesso) {
    MostraElencoAggiornato(true);
    lvFiles->setToolTip(QString());
    sbPannello0->setText(TestoConnesso());
  }
  // The selected file stays selected when it is still there.
  const QString scelto = NomeSelezionato();
  // Signals stay blocked until the method returns, so clearing and reselecting do not fire
  // itemSelectionChanged row by row; the enabling is recomputed once at the end.
  const QSignalBlocker blocco(lvFiles);
  lvFiles->clear();
  const QIcon iconaFile = style()->standardIcon(QStyle::SP_FileIcon);
  QList<QTreeWidgetItem *> voci;
  for (const auto &r : righe)
    voci << NuovaVoce(r, iconaFile);
  lvFiles->addTopLevelItems(voci);
  // The first row whose name matches gets the selection again; if the file is gone, no row is
  // selected.
  if (!scelto.isEmpty())
    for (QTreeWidgetItem *v : std::as_const(voci))
      if (v->text(0) == scelto) {
        lvFiles->setCurrentItem(v);
        break;
      }
  AggiornaAbilitazioni();
}

QTreeWidgetItem *TFormMainFilovane::NuovaVoce(const TRigaElenco &r, const QIcon &iconaFile) {
  // The item is returned without an owner; the list takes it over when it is inserted.
  auto *v = new QTreeWidgetItem;
  for (int c = 0; c < TRigaElenco::NumeroColonne; ++c) {
    v->setText(c, r.Colonna(c));
    // The whole text of a cell, the MD5 above all, when the column cuts it.
    v->setToolTip(c, r.Colonna(c));
  }
  v->setIcon(0, iconaFile);
  v->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  return v;
}

void TFormMainFilovane::RigaInserita(int indice, const TRigaElenco &riga) {
  // Inserted at the position the exchange gives, with the same cells and icon as a full rebuild.
  lvFiles->insertTopLevelItem(indice, NuovaVoce(riga, style()->standardIcon(QStyle::SP_FileIcon)));
}

void TFormMainFilovane::RigaAggiornata(int indice, const TRigaElenco &riga) {
  // An index outside the list gives a null item and is ignored. The icon and alignment set by
  // NuovaVoce are kept.
  if (QTreeWidgetItem *v = lvFiles->topLevelItem(indice))
    for (int c = 0; c < TRigaElenco::NumeroColonne; ++c) {
      v->setText(c, riga.Colonna(c));
      v->setToolTip(c, riga.Colonna(c));
    }
}

// Remembered until OnFineProgressoFTP clears it; OnProgressoFTP adds it to the status text.
void TFormMainFilovane::FileInTrasferimento(const QString &nome) { fFileInTrasferimento = nome; }

void TFormMainFilovane::Progresso(quint32 posizione, quint32 totale) { OnProgressoFTP(posizione, totale); }

void TFormMainFilovane::FineProgresso() { OnFineProgressoFTP(); }

// When no engine exists yet, the host part is empty.
QString TFormMainFilovane::TestoConnesso() const {
  // The designed state, then the server it is connected to.
  return Traduci(QStringLiteral("Connesso")) + QLatin1Char(' ') +
         Traduci(QStringLiteral("a %1")).arg(fServerFTP ? fServerFTP->Host() : QString());
}

// fConnesso is set first, so AggiornaAbilitazioni, called inside ImpostaAzioniConnesse, already
// sees the connection; drops are accepted from here on.
void TFormMainFilovane::StatoConnesso() {
  fConnesso = true;
  ImpostaAzioniConnesse(true);
  sbPannello0->setText(TestoConnesso());
  setAcceptDrops(true);
}

// Clears any stale marking and reason along with the connection, so a later connect starts from a
// normal-looking list; drops are refused again.
void TFormMainFilovane::StatoDisconnesso() {
  fConnesso = false;
  ImpostaAzioniConnesse(false);
  MostraElencoAggiornato(true);
  lvFiles->setToolTip(QString());
  sbPannello0->setText(Traduci(QStringLiteral("Disconnesso")));
  setAcceptDrops(false);
}
