// Window pieces of the diagnostic logging: the log list extension, the
// window-log writers and the message window.
#pragma once

#include <QColor>
#include <QDialog>
#include <QObject>
#include <QString>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

// Stamp flags of a window-log line.
enum TFlagRigaLog : int { flNessuno = 0, flData = 1, flOra = 2, flDataOra = 3 };

// Gives a log list its behaviour: the newest line in bold, Ctrl+C copies the
// selected lines, a double click shows the whole line in TFormShowMessage.
// Owned by the list it serves.
class TEstensioneRigaLog : public QObject {
  Q_OBJECT
public:
  explicit TEstensioneRigaLog(QListWidget *AListBox);

  // The extension of a list, or null when it has none yet.
  static TEstensioneRigaLog *Trova(QListWidget *lista);
  // "<form>_<list>_TEstensioneRigaLog" (without the form part when the list
  // sits on no form).
  static QString NomeComponente(QListWidget *lista);

  void lbLogDblClick(QObject *Sender);
  bool lbLogKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift);

protected:
  bool eventFilter(QObject *oggetto, QEvent *evento) override;

private:
  QListWidget *FlbLog;
};

// Appends one line to a log list (no line for an empty text).
void AggiungiRigaLog(QListWidget *lista, const QString &testo, int flags);
// Appends one line to the list named "lbLog" of a form.
void ScriviRigaLog(QWidget *form, const QString &testo, int flags);

// The message window: the text in a read-only memo, OK, and a button that
// copies the text to the clipboard.
class TFormShowMessage : public QDialog {
  Q_OBJECT
public:
  explicit TFormShowMessage(QWidget *parent = nullptr);

  void ImpostaTesto(const QString &testo);
  QPlainTextEdit *Memo() const { return fMemo; }
  QPushButton *btnOk() const { return fOk; }
  QToolButton *btnCopytoClipboard() const { return fCopia; }

  static QColor ColoreMemo();

  void btnCopytoClipboardClick();

private:
  QPlainTextEdit *fMemo;
  QPushButton *fOk;
  QToolButton *fCopia;
};

// Shows `testo` in the modal message window; returns its result code.
int MostraMessaggio(const QString &testo);
