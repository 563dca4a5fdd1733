/*
 * Gives a log list box its behaviour and shows long texts in a small message dialog.
 * AggiungiRigaLog, or ScriviRigaLog after finding a form's child list named "lbLog", appends a
 * composed line and, when Trova finds none, first attaches a TEstensioneRigaLog as a direct child
 * of the list. That extension filters the list's key presses to take over Ctrl+C, installs a
 * delegate that bolds the last row, and calls MostraMessaggio on a double click. MostraMessaggio
 * builds a TFormShowMessage, sizes it to the text with ImpostaTesto and runs it modally.
 */
#include "Zeb.FormUtils.h"

#include "Traccia.h"
#include "Traduzione.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Draws the newest line of the list in bold; rows are one text line high.
class DelegatoRigaLog : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  // The base options are filled first so the bold flag is laid over the model's font; the row
  // compared with rowCount() - 1 is the last, newest line.
  void initStyleOption(QStyleOptionViewItem *opzione, const QModelIndex &indice) const override {
    QStyledItemDelegate::initStyleOption(opzione, indice);
    if (indice.model() && indice.row() == indice.model()->rowCount() - 1)
      opzione->font.setBold(true);
  }

public:
  // The height is measured with the bold font so the bold newest row fits the same height as the
  // others, which setUniformItemSizes in the extension's constructor relies on.
  QSize sizeHint(const QStyleOptionViewItem &opzione, const QModelIndex &indice) const override {
    QSize s = QStyledItemDelegate::sizeHint(opzione, indice);
    // Text height of "Itgp" + 1, like the rows of the log list.
    QFont grassetto = opzione.font;
    grassetto.setBold(true);
    s.setHeight(QFontMetrics(grassetto).boundingRect(QStringLiteral("Itgp")).height() + 1);
    return s;
  }
};

// Empty when the list has no separate window or that window has no object name; NomeComponente
// then uses the list's name alone.
QString nomeForm(QListWidget *lista) {
  QWidget *finestra = lista->window();
  if (!finestra || finestra == lista || finestra->objectName().isEmpty())
    return QString();
  return finestra->objectName();
}

} // namespace

// Parenting to the list deletes the extension with it and lets Trova find it among the list's
// direct children.
TEstensioneRigaLog::TEstensioneRigaLog(QListWidget *AListBox) : QObject(AListBox), FlbLog(AListBox) {
  setObjectName(NomeComponente(AListBox));
  const QWidget *finestra = AListBox->window();
  TracciaDebug(QStringLiteral("Creato \"%1\"  per %2.%3")
                   .arg(objectName(),
                        QString::fromLatin1(finestra ? finestra->metaObject()->className() : "QWidget"),
                        AListBox->objectName()));
  AListBox->installEventFilter(this);
  AListBox->setItemDelegate(new DelegatoRigaLog(AListBox));
  AListBox->setUniformItemSizes(true);
  connect(AListBox, &QListWidget::itemDoubleClicked, this, [this] { lbLogDblClick(FlbLog); });
}

// Example: list "lbLog" in a window named "MainForm" gives "MainForm_lbLog_TEstensioneRigaLog",
// with no window name "lbLog_TEstensioneRigaLog"; if either name changes after attachment, Trova
// misses the extension and AggiungiRigaLog attaches another.
QString TEstensioneRigaLog::NomeComponente(QListWidget *lista) {
  const QString base = lista->objectName() + QStringLiteral("_TEstensioneRigaLog");
  const QString form = nomeForm(lista);
  return form.isEmpty() ? base : form + QLatin1Char('_') + base;
}

TEstensioneRigaLog *TEstensioneRigaLog::Trova(QListWidget *lista) {
  return lista->findChild<TEstensioneRigaLog *>(NomeComponente(lista), Qt::FindDirectChildrenOnly);
}

// Only key presses on the watched list reach lbLogKeyDown; its return value decides whether the
// list still sees the key.
bool TEstensioneRigaLog::eventFilter(QObject *oggetto, QEvent *evento) {
  if (oggetto == FlbLog && evento->type() == QEvent::KeyPress) {
    auto *tasto = static_cast<QKeyEvent *>(evento);
    return lbLogKeyDown(oggetto, tasto->key(), tasto->modifiers());
  }
  return QObject::eventFilter(oggetto, evento);
}

// Any other key, or Ctrl together with Shift or Alt, returns false and passes on; plain Ctrl+C
// returns true even on an empty list or an empty selection.
bool TEstensioneRigaLog::lbLogKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift) {
  // Exactly Ctrl (the keypad flag is not a modifier the user holds).
  if ((Shift & ~Qt::KeypadModifier) != Qt::ControlModifier || Key != Qt::Key_C)
    return false;
  auto *lista = qobject_cast<QListWidget *>(Sender);
  if (lista && lista->count() > 0) {
    // Every selected line, in the list's order (Ctrl+A first copies the whole log).
    QStringList righe;
    for (int i = 0; i < lista->count(); ++i)
      if (lista->item(i)->isSelected())
        righe << lista->item(i)->text();
    if (!righe.isEmpty())
      QGuiApplication::clipboard()->setText(righe.join(QLatin1Char('\n')));
  }
  // Ctrl+C is ours: the list's own copy would take the current line even
  // when no line is selected.
  return true;
}

// Only the first of selectedItems is shown; text over 1000 characters is cut, so 1500 characters
// become 1000 plus "...", 1003 in all.
void TEstensioneRigaLog::lbLogDblClick(QObject *Sender) {
  auto *lista = qobject_cast<QListWidget *>(Sender);
  if (!lista)
    return;
  const auto scelte = lista->selectedItems();
  if (scelte.isEmpty())
    return;
  QString testo = scelte.first()->text();
  if (testo.size() > 1000)
    testo = testo.left(1000) + QStringLiteral("...");
  MostraMessaggio(testo);
}

// A null list or empty text adds nothing; the tooltip always holds the newest line.
void AggiungiRigaLog(QListWidget *lista, const QString &testo, int flags) {
  if (!lista || testo.isEmpty())
    return;
  if (!TEstensioneRigaLog::Trova(lista))
    new TEstensioneRigaLog(lista);
  const QString riga = ComponiRigaLog(testo, flags);
  lista->addItem(riga);
  lista->setToolTip(riga);
  // The line that was the newest goes back to normal weight.
  lista->viewport()->update();
  lista->scrollToBottom();
}

// findChild searches the whole widget tree under the form by object name; a missing list only
// writes a debug trace.
void ScriviRigaLog(QWidget *form, const QString &testo, int flags) {
  if (!form)
    return;
  auto *lista = form->findChild<QListWidget *>(QStringLiteral("lbLog"));
  if (!lista) {
    TracciaDebug(QStringLiteral("In questa form \"%1\" non c'è alcuna ListBox di nome \"lbLog\"")
                     .arg(QString::fromLatin1(form->metaObject()->className())));
    return;
  }
  AggiungiRigaLog(lista, testo, flags);
}

// The lowest byte of the value goes to red, the next to green, the third to blue.
QColor TFormShowMessage::ColoreMemo() {
  // The memo's background: the colour value 15398903 (blue, green, red bytes).
  const int valore = 15398903;
  return QColor(valore & 0xFF, (valore >> 8) & 0xFF, (valore >> 16) & 0xFF);
}

// WA_DeleteOnClose makes the dialog free itself once closed, so callers keep no pointer to it
// after it ends.
TFormShowMessage::TFormShowMessage(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormShowMessage"));
  setWindowTitle(QApplication::applicationDisplayName());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setAttribute(Qt::WA_DeleteOnClose);

  fMemo = new QPlainTextEdit(this);
  fMemo->setObjectName(QStringLiteral("Memo"));
  fMemo->setReadOnly(true);
  fMemo->setFrameShape(QFrame::NoFrame);
  fMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette p = fMemo->palette();
  p.setColor(QPalette::Base, ColoreMemo());
  fMemo->setPalette(p);
  fMemo->clear();

  fOk = new QPushButton(QStringLiteral("OK"), this);
  fOk->setObjectName(QStringLiteral("btnOk"));
  fOk->setDefault(true);
  connect(fOk, &QPushButton::clicked, this, &QDialog::accept);

  fCopia = new QToolButton(this);
  fCopia->setObjectName(QStringLiteral("btnCopytoClipboard"));
  fCopia->setAutoRaise(true);
  fCopia->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"),
                                   style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
  fCopia->setToolTip(Traduci(QStringLiteral("Copia il testo negli appunti")));
  connect(fCopia, &QToolButton::clicked, this, &TFormShowMessage::btnCopytoClipboardClick);

  auto *esci = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esci->setObjectName(QStringLiteral("actEsci"));
  connect(esci, &QShortcut::activated, this, &QDialog::reject);

  auto *pulsanti = new QHBoxLayout;
  pulsanti->addWidget(fCopia);
  pulsanti->addStretch(1);
  pulsanti->addWidget(fOk);
  pulsanti->addStretch(1);
  // Spacing as wide as the copy button balances it on the right, keeping OK centred.
  pulsanti->addSpacing(fCopia->sizeHint().width());

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(fMemo);
  layout->addLayout(pulsanti);
  // Height 0 leaves the height to ImpostaTesto's adjustSize; the 420 width is the base for
  // measuring the wrapped text.
  resize(420, 0);
}

// The memo height is the larger of the wrapped text height and lineSpacing times the line count,
// plus 1, kept within 40 to 440 and the screen height minus 100; e.g. three unwrapped lines at 16
// pixels spacing give 49. The window then shrinks to the screen width if needed and is centred.
void TFormShowMessage::ImpostaTesto(const QString &testo) {
  fMemo->setPlainText(testo);
  // Height of the text, at least 40 and at most 440 pixels and the screen.
  const QFontMetrics fm(fMemo->font());
  const int righe = static_cast<int>(testo.count(QLatin1Char('\n'))) + 1;
  // The scroll bar is always on, so its width and 8 pixels are taken from the window width to
  // estimate the text width, never below 100.
  const int larghezza = qMax(100, width() - fMemo->verticalScrollBar()->sizeHint().width() - 8);
  const int altoTesto = fm.boundingRect(QRect(0, 0, larghezza, 100000), Qt::TextWordWrap, testo).height();
  int voluta = qMax(altoTesto, fm.lineSpacing() * righe) + 1;
  voluta = qMax(voluta, 40);
  voluta = qMin(voluta, 440);
  if (const QScreen *schermo = screen())
    voluta = qMin(voluta, schermo->availableGeometry().height() - 100);
  fMemo->setFixedHeight(voluta + 2 * static_cast<int>(fMemo->document()->documentMargin()));
  adjustSize();
  if (const QScreen *schermo = screen()) {
    const QRect area = schermo->availableGeometry();
    if (width() > area.width())
      resize(area.width(), height());
    move(area.center() - rect().center());
  }
}

void TFormShowMessage::btnCopytoClipboardClick() {
  QGuiApplication::clipboard()->setText(fMemo->toPlainText());
  // A short flash tells the user the text was taken.
  QPalette p = fMemo->palette();
  p.setColor(QPalette::Base, QColor(Qt::magenta));
  fMemo->setPalette(p);
  // The timer uses the memo as context, so the colour restore is dropped if the memo is destroyed
  // within the 150 milliseconds.
  QTimer::singleShot(150, fMemo, [memo = fMemo] {
    QPalette normale = memo->palette();
    normale.setColor(QPalette::Base, ColoreMemo());
    memo->setPalette(normale);
  });
}

// The active window may be null, giving a top-level dialog; the result is exec's, accepted by OK
// and rejected by Escape.
int MostraMessaggio(const QString &testo) {
  auto *finestra = new TFormShowMessage(QApplication::activeWindow());
  finestra->ImpostaTesto(testo);
  return finestra->exec();
}
