// The share commands of filovane-cli (WebDAV only): public link shares of the
// store through its OCS share interface.
#include "Comandi.h"

#include "ZebInternet.h"

#include <QDate>

#include <stdexcept>

namespace {

// Exit statuses: 1 for wrong usage, 2 for a failure while running, 0 for success.
constexpr int kUscitaUso = 1;
constexpr int kUscitaErrore = 2;

int Uso(const QString &testo) {
  ScriviErrore(QStringLiteral("filovane-cli: ") + testo + QStringLiteral(" (see --help)"));
  return kUscitaUso;
}

// An invalid date prints as an empty column, so each line keeps its five fields.
QString TestoData(const QDateTime &d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

// One line per share: ID, path, address, expiration date, token (TAB-separated).
void Stampa(const TOCSShare &s) {
  ScriviOutput(QStringList{s.ID(), s.Path(), s.URL(), TestoData(s.Expiration()), s.Token()}.join(QLatin1Char('\t')));
}

// The node of PATH, walked from the store's root by file or display name.
TWDObject *Nodo(TWebDAV &w, const QString &percorso) {
  // Each part of PATH is matched against a folder's children by file name or display name, the
  // first match winning; "" or "/" gives the root, and a missing part or a non-folder on the way
  // gives null: "a/b.txt" goes root, "a", "b.txt".
  TWDObject *o = w.RootObject();
  for (const QString &parte : percorso.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!o || !o->IsFolder())
      return nullptr;
    TWDObject *prossimo = nullptr;
    for (int i = 0; i < o->ChildsCount() && !prossimo; ++i)
      if (o->GetChild(i)->FileName() == parte || o->GetChild(i)->DisplayName() == parte)
        prossimo = o->GetChild(i);
    o = prossimo;
  }
  return o;
}

TOCSShare *Condivisione(TWebDAV &w, const QString &id) {
  // Loads shares the same way "ls" without a path does; an ID not found among them throws, ending
  // the command with status 2.
  w.LoadShares(nullptr);
  for (int i = 0; i < w.SharesCount(); ++i)
    if (w.GetShare(i)->ID() == id)
      return w.GetShare(i);
  throw std::runtime_error(QStringLiteral("no share with ID %1").arg(id).toStdString());
}

bool Data(const QString &testo, QDate &data) {
  // The format is strict: a month or day without its leading zero gives an invalid date.
  data = QDate::fromString(testo, QStringLiteral("yyyy-MM-dd"));
  return data.isValid();
}

int Share(TGestioneFTP &m, const QStringList &a) {
  TWebDAV *w = m.ServerWebDav();
  if (m.Protocollo() != tpftpWebDav || !w)
    return Uso(QStringLiteral("share commands need a WEBDAV connection"));
  // Without arguments `sotto` is empty and falls to the usage message.
  const QString sotto = a.value(0);
  try {
    if (sotto == QLatin1String("ls") && a.size() <= 2) {
      TWDObject *o = nullptr;
      // ls takes at most one PATH; a PATH that cannot be found throws instead of listing.
      if (a.size() == 2 && !(o = Nodo(*w, a.at(1))))
        throw std::runtime_error(QStringLiteral("not found: %1").arg(a.at(1)).toStdString());
      w->LoadShares(o);
      for (int i = 0; i < w->SharesCount(); ++i)
        Stampa(*w->GetShare(i));
    } else if (sotto == QLatin1String("create") && (a.size() == 2 || (a.size() == 4 && a.at(2) == QLatin1String("--expires")))) {
      // Left invalid when --expires is absent, and passed to CreateShare as it is.
      QDate scadenza;
      if (a.size() == 4 && !Data(a.at(3), scadenza))
        return Uso(QStringLiteral("--expires needs a date YYYY-MM-DD"));
      TWDObject *o = Nodo(*w, a.at(1));
      if (!o)
        throw std::runtime_error(QStringLiteral("not found: %1").arg(a.at(1)).toStdString());
      // The share's password comes from the environment only.
      TOCSShare *s = w->CreateShare(o, qEnvironmentVariable("FILOVANE_SHARE_PASSWORD"), scadenza);
      if (!s)
        throw std::runtime_error("the server created no share");
      Stampa(*s);
    } else if (sotto == QLatin1String("rm") && a.size() == 2) {
      // rm prints nothing when it succeeds.
      w->DeleteShare(Condivisione(*w, a.at(1)));
    } else if (sotto == QLatin1String("password") && a.size() == 2) {
      const QString password = qEnvironmentVariable("FILOVANE_SHARE_PASSWORD");
      if (password.isEmpty())
        return Uso(QStringLiteral("share password needs FILOVANE_SHARE_PASSWORD"));
      TOCSShare *s = Condivisione(*w, a.at(1));
      w->ChangeSharePassword(s, password);
      Stampa(*s);
    } else if (sotto == QLatin1String("expires") && (a.size() == 2 || a.size() == 3)) {
      // Without a date, an invalid one is passed to ChangeShareExpirationDate.
      QDate scadenza;
      if (a.size() == 3 && !Data(a.at(2), scadenza))
        return Uso(QStringLiteral("the date is YYYY-MM-DD"));
      TOCSShare *s = Condivisione(*w, a.at(1));
      w->ChangeShareExpirationDate(s, scadenza);
      Stampa(*s);
    } else {
      return Uso(QStringLiteral("usage: share ls [PATH] | create PATH [--expires YYYY-MM-DD] | rm ID | password ID | "
                                "expires ID [YYYY-MM-DD]"));
    }
  } catch (const std::exception &e) {
    ScriviErrore(QStringLiteral("ERRORE: ") + QString::fromUtf8(e.what()));
    return kUscitaErrore;
  }
  return 0;
}

// Runs during static initialization, adding "share" to the connected commands.
const RegistrazioneComandi registrazione([] {
  ComandiConnessi().push_back(
      {QStringLiteral("share"),
       QStringLiteral("share ls [PATH] | create PATH [--expires YYYY-MM-DD] | rm ID | password ID | expires ID [DATE]"),
       QStringLiteral("WebDAV public link shares (ID, path, address, expiration, token per line); share passwords "
                      "from FILOVANE_SHARE_PASSWORD"),
       Share});
});

} // namespace
