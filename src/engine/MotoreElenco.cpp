// TGestioneFTP: remote listing and file queries.
#include "MotoreRamo.h"
#include "ZebInternet.h"

#include "TestoUtils.h"
#include "Traccia.h"
#include "Zeb.IOUtils.h"

#include <QFile>
#include <QFileInfo>

using namespace motore;

namespace {

const QChar kSeparatoreRecente(0x00B6); // "¶" between the date text and the name

// Returns the text after the first separator; with no separator indexOf gives -1, and the whole
// entry is returned.
QString NomeDaRecente(const QString &voce) { return voce.mid(voce.indexOf(kSeparatoreRecente) + 1); }

bool FinisceConDone(const QString &nome) {
  return nome.endsWith(QLatin1String(".done"), Qt::CaseInsensitive);
}

} // namespace

// An entry is "date text, separator, name". In a sorted list the "yyyy-MM-dd HH:mm:ss" text
// therefore orders entries by time. Marker files never enter.
void TGestioneFTP::AggiungiFileRecente(TListaOrdinata &recenti, const QString &nome, const QDateTime &data) {
  if (FinisceConDone(nome))
    return;
  const QString testoData =
      data.isValid() ? data.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("NULL");
  recenti.Add(testoData + kSeparatoreRecente + nome);
}

// Builds a fresh sorted list seeded with ListaFiles and fetches names from the branch. It then
// drops empty entries, applies the .done policy, the optional name correction and the masks. When
// FileRecenti > 0, it finally replaces the whole result with the newest dated entries.
void TGestioneFTP::GetFileList(const QString &filemask, int FileRecenti, const QStringList *ListaFiles) {
  SvuotaImpostazioniErrore();
  fFileList.Clear();
  fFileList.SetSorted(true);
  // Seeded names stay in the list even when the connection check fails and the call returns early.
  if (ListaFiles)
    fFileList.AddStrings(*ListaFiles);
  if (!VerificaConnessione())
    return;

  TListaOrdinata recenti;
  TListaOrdinata fatti;
  const bool conRecenti = FileRecenti > 0;
  const bool conDone = fManageDoneFiles != tmdfNotDefined;
  Ramo &ramo = RamoCorrente();

  ramo.ImpostaTrasferimento();
  TracciaDebug(QStringLiteral("Tentativo di GetFileList ") + Host() + QStringLiteral("  filemask=") +
               Q(filemask));
  ramo.TracciaElenco();

  try {
    const AggiungiRecente aggiungi = [this, &recenti](const QString &nome, const QDateTime &data) {
      AggiungiFileRecente(recenti, nome, data);
    };
    // The branch receives the current entries and, only when recent files are wanted, a callback
    // that records each name with its date.
    const QStringList grezza = ramo.ElencoNomi(fFileList.Voci(), conRecenti ? &aggiungi : nullptr);
    fFileList.AddStrings(grezza);
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("** A.") + Q(filemask) + QStringLiteral("  ") + TestoErrore(e));
    // A listing that failed is not an empty folder: callers, unattended ones
    // too, tell the two apart by the code.
    QString msg = TestoErrore(e);
    if (msg.isEmpty())
      msg = Messaggio("Errore durante elenco dei file.");
    ImpostaErrore(92, msg);
  }
  TracciaDebug(QStringLiteral("GetFileList fatto."));

  if (fFileList.IsEmpty()) {
    TracciaDebug(QStringLiteral("FileList.Count = 0.  inutile continuare."));
  } else {
    // Deleting from the end keeps the lower indexes valid while entries are removed.
    for (int i = fFileList.Count() - 1; i >= 0; --i)
      if (fFileList[i].isEmpty())
        fFileList.Delete(i);
    TracciaDebug(QStringLiteral("GetFileList. Trovati ") + QString::number(fFileList.Count()) +
                 QStringLiteral(" file."));
    // Traces at most the first nine names.
    for (int i = 0; i <= std::min(fFileList.Count() - 1, 8); ++i)
      TracciaDebug(QStringLiteral("GetFileList. ") + QString::number(i) + QStringLiteral("  ") +
                   Q(fFileList[i]));

    // Markers with ".done" cut off (5 characters) form the set of processed files: "b.csv.done"
    // adds "b.csv".
    if (conDone) {
      for (const QString &voce : fFileList.Voci())
        if (FinisceConDone(voce))
          fatti.Add(voce.chopped(5));
      TracciaDebug(QStringLiteral("Trovati ") + QString::number(fatti.Count()) + QStringLiteral(" file ") +
                   Q(QStringLiteral("done")));
      if (!fatti.IsEmpty()) {
        // Manage mode removes each processed file but keeps its marker in the list. Exclude mode
        // removes only the markers.
        if (fManageDoneFiles == tmdfManage) {
          for (int i = fFileList.Count() - 1; i >= 0; --i)
            if (fatti.Contains(fFileList[i]))
              fFileList.Delete(i);
          for (int i = recenti.Count() - 1; i >= 0; --i)
            if (fatti.Contains(NomeDaRecente(recenti[i])))
              recenti.Delete(i);
        } else if (fManageDoneFiles == tmdfExclude) {
          for (int i = fFileList.Count() - 1; i >= 0; --i)
            if (FinisceConDone(fFileList[i]))
              fFileList.Delete(i);
          for (int i = recenti.Count() - 1; i >= 0; --i)
            if (FinisceConDone(NomeDaRecente(recenti[i])))
              recenti.Delete(i);
        }
      }
    }

    if (fCorrezioneNomi == cnUltima)
      CorrezioneNomifileULT();

    if (!filemask.isEmpty()) {
      TracciaDebug(QStringLiteral("GetFileList. Tolgo i file diversi da ") + Q(filemask));
      // Masks are separated by "|". Only the first five are used and empty ones are skipped. A
      // name stays if any mask matches: "*.csv|*.txt" keeps "a.csv" and "b.TXT".
      const QStringList maschere = filemask.split(QLatin1Char('|')).mid(0, 5);
      const int prima = fFileList.Count();
      for (int i = fFileList.Count() - 1; i >= 0; --i) {
        bool tieni = false;
        for (const QString &m : maschere)
          if (!m.isEmpty() && CorrispondeMaschera(fFileList[i], m)) {
            tieni = true;
            break;
          }
        if (!tieni)
          fFileList.Delete(i);
      }
      if (prima > 0)
        TracciaDebug(QStringLiteral("GetFileList. Prima erano ") + QString::number(prima) +
                     QStringLiteral(", ora sono ") + QString::number(fFileList.Count()));
    }
  }

  if (conRecenti) {
    // The recent list is in ascending date order, but "NULL" (no date, such as
    // a folder's name) sorts after every date: an entry of unknown age counts
    // as the oldest. The newest entries are the last ones of that order.
    const QString senzaData = QStringLiteral("NULL") + kSeparatoreRecente;
    QStringList perData;
    for (const QString &voce : recenti.Voci())
      if (voce.startsWith(senzaData))
        perData << voce;
    for (const QString &voce : recenti.Voci())
      if (!voce.startsWith(senzaData))
        perData << voce;
    fFileList.Clear();
    // Keeps the last FileRecenti entries of that order: with five entries and FileRecenti 2,
    // indexes 3 and 4 remain. The entries in fFileList still carry the date text and separator.
    for (qsizetype i = std::max<qsizetype>(0, perData.size() - FileRecenti); i < perData.size(); ++i)
      fFileList.Add(perData.at(i));
  }
}

// Returns only folders and files; entries of any other type are skipped. On a listing error the
// result is empty and code 92 is set, so Errore() tells a failure from an empty folder.
QList<TVoceElencoRemoto> TGestioneFTP::GetFileListDettagli() {
  SvuotaImpostazioniErrore();
  QList<TVoceElencoRemoto> risultato;
  if (!VerificaConnessione())
    return risultato;
  Ramo &ramo = RamoCorrente();
  ramo.ImpostaTrasferimento();
  TracciaDebug(QStringLiteral("Tentativo di GetFileListDettagli ") + Host());
  try {
    for (const VoceRemota &v : ramo.ElencoDettagliato()) {
      if (v.TipoVoce == VoceRemota::Tipo::Altro)
        continue;
      risultato << TVoceElencoRemoto{v.Nome, v.TipoVoce == VoceRemota::Tipo::Cartella, v.Dimensione,
                                     v.DataModifica};
    }
  } catch (const std::exception &e) {
    ErroreDaEccezione(e, 92, "Errore durante elenco dei file.", "** ");
    return {};
  }
  TracciaDebug(QStringLiteral("GetFileListDettagli. Trovati ") + QString::number(risultato.size()) +
               QStringLiteral(" elementi."));
  return risultato;
}

// Turns listing lines into bare names. A line starting with "total " becomes empty, and any other
// line keeps its last space-separated word: "-rw-r--r-- 1 u g 10 a.csv" becomes "a.csv". Sorting
// is paused during the rewrite and restored afterwards, which sorts the list again.
void TGestioneFTP::CorrezioneNomifileULT() {
  if (fFileList.IsEmpty())
    return;
  const bool ordinata = fFileList.Sorted();
  fFileList.SetSorted(false);
  for (int i = 0; i < fFileList.Count(); ++i) {
    const QString voce = fFileList[i];
    if (voce.startsWith(QLatin1String("total "), Qt::CaseInsensitive)) {
      fFileList.Set(i, QString());
      continue;
    }
    const QStringList parole = voce.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    fFileList.Set(i, parole.isEmpty() ? QString() : parole.last());
  }
  fFileList.SetSorted(ordinata);
  for (int i = 0; i <= std::min(fFileList.Count() - 1, 4); ++i)
    TracciaDebug(QString::number(i) + QStringLiteral(".  ") + Q(fFileList[i]));
}

void TGestioneFTP::ElencaSottoCartelle(const QString &cartella, const QString &filemask, int FileRecenti,
                                       TListaOrdinata &risultato, bool cartellaIndicata) {
  const LivelloCartella livello;
  // The guard object lives for the whole call. When Oltre reports a level past the limit, the
  // folder is skipped with only a trace.
  if (livello.Oltre()) {
    TracciaDebug(QStringLiteral("*** ") + Q(cartella) + QStringLiteral(" oltre ") +
                 QString::number(kProfonditaMassimaCartelle) + QStringLiteral(" livelli, non esaminata."));
    return;
  }
  QString corrente = cartella;
  // The first call lists the current folder without changing to it. Each subfolder call changes
  // directory first and abandons that subtree if the change fails.
  if (cartellaIndicata) {
    ChangeDir(cartella);
    if (Errore())
      return;
  } else {
    corrente = RetrieveCurrentDir();
  }

  QList<VoceRemota> voci;
  try {
    RamoCorrente().ImpostaTrasferimento();
    voci = RamoCorrente().ElencoDettagliato();
  } catch (const std::exception &e) {
    const QString msg = NomeClasse + QStringLiteral(".GetFileListSubDir ") + Q(TestoErrore(e)) +
                        QStringLiteral(" (Verificare se sul server ftp che sia disponibile il comando LIST)");
    // A failed detailed listing sets code 91 and abandons this folder and its subfolders.
    ImpostaErrore(91, msg);
    TracciaDebug(QStringLiteral("*** ") + msg);
    return;
  }

  // At the root the folder already ends with "/": no doubled slash in the names.
  const QString base = AggiungiSlashFinale(corrente.isEmpty() ? QStringLiteral("/") : corrente);
  QStringList sottoCartelle;
  QStringList files;
  for (const VoceRemota &v : std::as_const(voci)) {
    if (v.TipoVoce == VoceRemota::Tipo::Cartella) {
      // "." and ".." are skipped so the recursion does not revisit the same folder or its parent.
      if (v.Nome != QLatin1String(".") && v.Nome != QLatin1String(".."))
        sottoCartelle << base + v.Nome;
    } else if (v.TipoVoce == VoceRemota::Tipo::File) {
      files << base + v.Nome;
    }
  }
  if (!files.isEmpty()) {
    // The folder's full paths seed GetFileList, which applies the mask and .done rules. Its result
    // is copied out at once, because fFileList is rebuilt on every call.
    GetFileList(filemask, FileRecenti, &files);
    risultato.AddStrings(fFileList.Voci());
  }
  for (const QString &s : std::as_const(sottoCartelle))
    ElencaSottoCartelle(s, filemask, FileRecenti, risultato, true);
}

void TGestioneFTP::GetFileListSubDir(const QString &filemask, int FileRecenti) {
  TracciaDebug(QStringLiteral("> ") + NomeClasse + QStringLiteral(".GetFileListSubDir (") + filemask +
               QLatin1Char(')'));
  // Recent-file search is not supported here; code 90 is set, but the listing still proceeds.
  if (FileRecenti > 0) {
    const QString msg =
        NomeClasse + Messaggio(".GetFileListSubDir  funzione non ancora implementata per cercare i "
                               "file più recenti");
    ImpostaErrore(90, msg);
    TracciaDebug(QStringLiteral("*** ") + msg);
  }
  TListaOrdinata risultato;
  if (!RamoCorrente().SottoCartelleAmmesse()) {
    const QString msg = NomeClasse +
                        Messaggio(".GetFileListSubDir  funzione non ancora implementata per protocollo ") +
                        TipoProtocollo();
    ImpostaErrore(90, msg);
    TracciaDebug(QStringLiteral("*** ") + msg);
  } else if (VerificaConnessione()) {
    ElencaSottoCartelle(QString(), filemask, FileRecenti, risultato, false);
  }
  // The collected names replace fFileList as a sorted list; after an unsupported protocol or a
  // failed connection it ends up empty.
  fFileList.Clear();
  fFileList.SetSorted(true);
  fFileList.AddStrings(risultato.Voci());
  TracciaLista(&fFileList.Voci(),
               QStringLiteral("> ") + NomeClasse + QStringLiteral(".GetFileListSubDir: FileList "), 50);
}

// Returns -1 without a connection or when the branch throws. A branch failure is only traced and
// sets no error code.
qint64 TGestioneFTP::GetFTPFileSize(const QString &Filename) {
  if (!VerificaConnessione())
    return -1;
  qint64 risultato = -1;
  try {
    risultato = RamoCorrente().Dimensione(Filename);
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("** ") + NomeClasse + QStringLiteral(".GetFTPFileSize(") + Filename +
                 QStringLiteral(")  ") + TestoErrore(e));
    risultato = -1;
  }
  TracciaDebug(NomeClasse + QStringLiteral(".GetFTPFileSize(") + Filename + QStringLiteral(") Result=") +
               QString::number(risultato));
  return risultato;
}

// Gives an invalid date-time without a connection or when the branch throws, and traces the
// outcome either way.
QDateTime TGestioneFTP::GetFTPFileDateTime(const QString &Filename) {
  if (!VerificaConnessione())
    return QDateTime();
  QDateTime risultato;
  try {
    risultato = RamoCorrente().DataFile(Filename);
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("** ") + NomeClasse + QStringLiteral(".GetFTPFileDateTime(") + Filename +
                 QStringLiteral(")  ") + TestoErrore(e));
    risultato = QDateTime();
  }
  TracciaDebug(NomeClasse + QStringLiteral(".GetFTPFileDateTime(") + Filename + QStringLiteral(") Result=") +
               TestoDataOra(risultato));
  return risultato;
}

bool TGestioneFTP::FtpFileExists(const QString &FileName) {
  SvuotaImpostazioniErrore();
  // In exclude mode a marker is reported absent without contacting the server.
  if (fManageDoneFiles == tmdfExclude && FinisceConDone(FileName)) {
    TracciaDebug(QStringLiteral("> File ") + Q(QStringLiteral("done")) + QStringLiteral(" escluso."));
    return false;
  }
  if (!VerificaConnessione())
    return false;
  bool risultato = false;
  try {
    risultato = RamoCorrente().EsisteFile(FileName);
  } catch (const std::exception &e) {
    TracciaDebug(QStringLiteral("** ") + NomeClasse + QStringLiteral(".FtpFileExists(") + FileName +
                 QStringLiteral(")  ") + TestoErrore(e));
    risultato = false;
  }
  TracciaDebug(NomeClasse + QStringLiteral(".FtpFileExists(") + Q(FileName) + QStringLiteral(") Result=") +
               SiNo(risultato));
  return risultato;
}

// "Identical" here means only that the local file is readable, the remote one exists and the two
// sizes match; contents are not compared.
bool TGestioneFTP::FileIdentici(const QString &nomefilelocale, const QString &nomefileremoto) {
  bool risultato = false;
  if (TZebFile::IsReadable(nomefilelocale) && FtpFileExists(nomefileremoto))
    risultato = TZebFile::GetFileSize(nomefilelocale) == GetFTPFileSize(nomefileremoto);
  TracciaDebug(NomeClasse + QStringLiteral(".FileIdentici(") + Q(nomefilelocale) + QStringLiteral(", ") +
               Q(nomefileremoto) + QStringLiteral(" ) Result=") + SiNo(risultato));
  return risultato;
}
