// The program's one window: the remote file list, the log, the download
// folder, the tool bar and the status bar, over the GUI-free exchange layer.
#pragma once

#include "Scambio.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QListWidget;
class QProgressBar;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QIcon;
class TGestioneFTP;

// Qt's own translations (standard buttons, file and folder dialogs) in the
// program's language, Italian, so that they match the window's own texts.
// False when the translations are not installed.
bool InstallaTraduzioniQt();

class TFormMainFilovane : public QMainWindow, public TVistaScambio {
  Q_OBJECT
public:
  explicit TFormMainFilovane(QWidget *parent = nullptr);
  ~TFormMainFilovane() override;

  // The Yes/No question of the overwrite and delete confirmations; the
  // default shows the platform's question box. Tests answer through it.
  std::function<bool(const QString &testo)> Domanda;

  // The folder of edtDownloadPath, else the user's documents folder.
  QString CartellaDownload() const;
  bool EsecuzioneInCorso() const;
  bool Connesso() const { return fConnesso; }
  // The engine and the exchange exist from the first show on.
  TGestioneFTP *ServerFTP() const { return fServerFTP.get(); }
  TScambio *Scambio() const { return fScambio.get(); }

  // Handlers.
  void ActConnettiExecute();
  void actDisconnettiExecute();
  void actDownLoadExecute();
  void ActDeleteExecute();
  void actRefreshExecute();
  void actEsciExecute();
  void lvFilesDblClick();
  void btnOpenDownloadPathClick();
  // Upload without a drag: files chosen in a dialog (Ctrl+O), or file
  // addresses pasted from the clipboard (Ctrl+V); both go the way of a drop.
  void actCaricaFileExecute();
  void actIncollaExecute();
  // The list's context menu ("Carica file…", "Scarica", "Elimina", "Aggiorna"),
  // built with the commands' current states; the caller owns it.
  QMenu *CreaMenuElenco();
  // The file dialog of Ctrl+O; returns the chosen files. Tests answer through it.
  std::function<QStringList()> ScegliFile;
  void WMEseguiSubito();
  // The files of one drop, handled after the drop event has returned.
  void WMDropFiles(const QStringList &percorsi);

  void FormStorageRestorePlacement();
  void FormStorageSavePlacement();

  void OnProgressoFTP(quint32 Position, quint32 Total);
  void OnFineProgressoFTP();

  QAction *ActConnetti = nullptr;
  QAction *actDisconnetti = nullptr;
  QAction *actDownLoad = nullptr;
  QAction *actUpload = nullptr;
  QAction *actEsci = nullptr;
  QAction *actRefresh = nullptr;
  QAction *ActDelete = nullptr;
  QAction *actCaricaFile = nullptr;
  QAction *actIncolla = nullptr;

  QLabel *lblTitolo = nullptr;
  QLabel *lblTitoloElencoFile = nullptr;
  QTreeWidget *lvFiles = nullptr;
  QListWidget *lbLog = nullptr;
  QLineEdit *edtDownloadPath = nullptr;
  QToolButton *btnOpenDownloadPath = nullptr;
  QToolBar *ToolBar1 = nullptr;
  QLabel *sbPannello0 = nullptr;
  QWidget *sbPannello1 = nullptr;
  QLabel *sbPannello2 = nullptr;
  QProgressBar *pbProgress = nullptr;

protected:
  void showEvent(QShowEvent *evento) override;
  void closeEvent(QCloseEvent *evento) override;
  void dragEnterEvent(QDragEnterEvent *evento) override;
  void dragMoveEvent(QDragMoveEvent *evento) override;
  void dropEvent(QDropEvent *evento) override;
  bool eventFilter(QObject *oggetto, QEvent *evento) override;

private:
  // TVistaScambio
  void RigaLog(const QString &testo, TTipoRigaLog tipo) override;
  bool Conferma(TTipoDomanda tipo, const QString &testo) override;
  void ElencoFile(const QList<TRigaElenco> &righe) override;
  void RigaAggiornata(int indice, const TRigaElenco &riga) override;
  void RigaInserita(int indice, const TRigaElenco &riga) override;
  void FileInTrasferimento(const QString &nome) override;
  void Progresso(quint32 posizione, quint32 totale) override;
  void FineProgresso() override;
  void ElencoNonAggiornato(const QString &motivo, bool connesso) override;
  void StatoConnesso() override;
  void StatoDisconnesso() override;

  void FormCreate();
  void FormShow();
  void CreaAzioni();
  void CreaControlli();
  void ImpostaAzioniConnesse(bool connesso);
  void ScriviLog(const QString &testo);
  QString NomeSelezionato() const;
  bool DropAccettabile(const QMimeData *dati) const;
  bool AltroComandoInCorso() const;
  // Download and Elimina need a connection and a selected file.
  void AggiornaAbilitazioni();
  void MostraElencoAggiornato(bool aggiornato);
  QString TestoConnesso() const;
  static QTreeWidgetItem *NuovaVoce(const TRigaElenco &riga, const QIcon &iconaFile);
  // The name column takes the width the others leave free, never less than
  // the width the user gave it (the one kept in the settings).
  void AdattaColonnaNome();

  std::unique_ptr<TGestioneFTP> fServerFTP;
  std::unique_ptr<TScambio> fScambio;
  bool fConnesso = false;
  bool fMostrata = false;
  bool fPosizioneSalvata = false;
  int fComandiInCorso = 0;
  QString fFileInTrasferimento;
  int fLarghezzaNome = 150;
  bool fAdattaNome = false;
};
