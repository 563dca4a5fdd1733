// TSimpleSFTP transfers: GetFile, PutFile and PutFileWithName with many
// requests in flight, and the local file times.
//
// What a caller sees stays that of one 32 KiB block per round trip: the
// result, the callback's calls (once per full 32 KiB block, Current a whole
// number of blocks), the abort text, the error texts, the final empty write
// and what the files hold after a failure. With a callback, requests are
// 32 KiB and each is issued only after the callback let the previous one go,
// so an abort leaves exactly the blocks already passed; without one, requests
// take the size the server allows (255 KiB with OpenSSH).
//
// A READ answered with fewer bytes than asked, before the end, is asked again
// from where it stopped: the download never ends early as if complete.
#include "ZebSimpleSFTP.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <limits>
#include <map>

using namespace sftp;

namespace {

constexpr qint64 kBlocco = 32768;
// Requests are topped up when this many replies have come back.
constexpr int kRabbocco = 16;

QByteArray U32(quint32 v) {
  QByteArray b;
  AggiungiU32(b, v);
  return b;
}

QByteArray U64(quint64 v) {
  QByteArray b;
  AggiungiU64(b, v);
  return b;
}

// The name part of a path: after the last of `separatori`.
QString ParteNome(const QString &percorso, const QString &separatori) {
  qsizetype ultimo = -1;
  for (QChar s : separatori)
    ultimo = std::max(ultimo, percorso.lastIndexOf(s));
  return percorso.mid(ultimo + 1);
}

struct Richiesta {
  qint64 offset;
  qint64 lunghezza;
};

// The requests sent and not yet answered, by id.
class InVolo {
public:
  explicit InVolo(size_t massimo) : fMassimo(massimo) {}
  // Time to top up: enough replies have come back (or none is due).
  bool DaRabboccare() const { return fRichieste.size() + kRabbocco <= fMassimo || fRichieste.empty(); }
  bool Pieno() const { return fRichieste.size() >= fMassimo; }
  bool Vuoto() const { return fRichieste.empty(); }
  void Aggiungi(quint32 id, Richiesta r) { fRichieste[id] = r; }
  // Runs the requests until none is due: `rabbocca(lotto)` adds requests to
  // the batch when it is time to top up (the batch goes in one write);
  // `risposta(tipo, body, richiesta)` takes each reply to one of them.
  template <typename FRabbocca, typename FRisposta>
  void Conduci(TSimpleSFTP &sftp, FRabbocca rabbocca, FRisposta risposta) {
    for (;;) {
      if (DaRabboccare()) {
        QByteArray lotto;
        rabbocca(lotto);
        if (!lotto.isEmpty())
          sftp.SendPacket(lotto);
      }
      if (Vuoto())
        return;
      quint8 tipo = 0;
      QByteArray body;
      Richiesta r{};
      if (Ricevi(sftp, tipo, body, r))
        risposta(tipo, body, r);
    }
  }

private:
  // Waits for the next reply and takes the request it answers off the list;
  // false for a reply to another request.
  bool Ricevi(TSimpleSFTP &sftp, quint8 &tipo, QByteArray &body, Richiesta &r) {
    quint32 id = 0;
    tipo = sftp.ReceivePacket(0xFFFFFFFFu, true, 0, body, &id);
    const auto it = fRichieste.find(id);
    if (it == fRichieste.end())
      return false;
    r = it->second;
    fRichieste.erase(it);
    return true;
  }

  std::map<quint32, Richiesta> fRichieste;
  size_t fMassimo;
};

// The end of a transfer's requests: the first failure, else an abort, is
// raised.
void FineTrasferimento(const QString &errore, bool interrotto, const QString &nome) {
  if (!errore.isEmpty())
    TSimpleSFTP::RaiseSFTPError(errore);
  if (interrotto)
    TSimpleSFTP::RaiseSFTPError(QStringLiteral("File transfer aborted: ") + nome);
}

} // namespace

void TSimpleSFTP::ChiudiDopoTrasferimento(QFile &locale, const QByteArray &handle) {
  locale.close();
  try {
    CloseRemoteHandle(handle);
  } catch (const std::exception &) {
    // the data has moved; a refused close changes nothing
  }
}

quint32 TSimpleSFTP::DimensioneRichiesta() {
  if (fDimensioneRichiesta != 0)
    return fDimensioneRichiesta;
  fDimensioneRichiesta = static_cast<quint32>(kBlocco);
  if (!fLimiti)
    return fDimensioneRichiesta;
  SendPacket(BuildPacket(FXP_EXTENDED, true, {{QByteArrayLiteral("limits@openssh.com"), true}}));
  QByteArray body;
  const quint8 tipo = ReceivePacket(FRequestID - 1, true, 0, body);
  if (tipo != FXP_EXTENDED_REPLY)
    return fDimensioneRichiesta;
  Lettore r(body);
  r.U64(); // largest packet
  const quint64 lettura = r.U64();
  const quint64 scrittura = r.U64();
  quint64 limite = 255 * 1024;
  if (lettura > 0)
    limite = std::min(limite, lettura);
  if (scrittura > 0)
    limite = std::min(limite, scrittura);
  fDimensioneRichiesta = static_cast<quint32>(std::max<quint64>(limite, 4096));
  return fDimensioneRichiesta;
}

qint64 TSimpleSFTP::PutFile(const QString &LocalFileName, const QString &RemoteDir, bool PreserveFileTimes,
                            bool Overwrite, bool Append, qint64 SourceStartPos,
                            const TSimpleSFTPProgressCallback &Callback, void *UserData) {
  // Local paths here separate folders with "/" too.
  return Invia(LocalFileName, AddRemoteSeparator(RemoteDir) + ParteNome(LocalFileName, QStringLiteral("\\:/")),
               PreserveFileTimes, Overwrite, Append, SourceStartPos, Callback, UserData);
}

qint64 TSimpleSFTP::PutFileWithName(const QString &LocalFileName, const QString &RemoteDir,
                                    const QString &RemoteFileName, bool PreserveFileTimes, bool Overwrite,
                                    bool Append, qint64 SourceStartPos, const TSimpleSFTPProgressCallback &Callback,
                                    void *UserData) {
  return Invia(LocalFileName, AddRemoteSeparator(RemoteDir) + ParteNome(RemoteFileName, QStringLiteral("\\:")),
               PreserveFileTimes, Overwrite, Append, SourceStartPos, Callback, UserData);
}

qint64 TSimpleSFTP::Invia(const QString &LocalFileName, const QString &remotePath, bool PreserveFileTimes,
                          bool Overwrite, bool Append, qint64 SourceStartPos,
                          const TSimpleSFTPProgressCallback &Callback, void *UserData) {
  const quint32 flags = Overwrite ? (Append ? FXF_WRITE | FXF_CREAT : FXF_WRITE | FXF_CREAT | FXF_TRUNC)
                                  : (Append ? FXF_WRITE : FXF_WRITE | FXF_TRUNC);
  const QByteArray handle = OpenRemoteFile(remotePath, flags);
  const QString testoScrittura = QStringLiteral("Unable to write to file: ") + QString::fromLatin1(handle);
  qint64 offset = Append ? GetHandleSize(handle) : 0;

  QFile locale(LocalFileName);
  if (!locale.open(QIODevice::ReadOnly))
    RaiseSFTPError(QStringLiteral("Cannot open file \"%1\". %2").arg(LocalFileName, locale.errorString()));
  if (SourceStartPos < 0 || SourceStartPos > std::numeric_limits<qint32>::max())
    throw ErroreSFTP(QStringLiteral("Range check error"));
  const qint64 totale = locale.size() - SourceStartPos;
  if (!locale.seek(SourceStartPos) || locale.pos() != SourceStartPos)
    RaiseSFTPError(QStringLiteral("Invalid file position: ") + LocalFileName + QStringLiteral(" (") +
                   QString::number(SourceStartPos) + QLatin1Char(')'));

  const qint64 dimensione = Callback ? kBlocco : static_cast<qint64>(DimensioneRichiesta());
  InVolo inVolo(kRichiesteInVolo);
  qint64 inviati = 0;
  bool letturaFinita = false;
  bool interrotto = false;
  QString errore;
  QByteArray dati(static_cast<qsizetype>(dimensione), Qt::Uninitialized);

  inVolo.Conduci(
      *this,
      [&](QByteArray &lotto) {
        while (!letturaFinita && !interrotto && errore.isEmpty() && inviati < totale && !inVolo.Pieno()) {
          const qint64 letti = locale.read(dati.data(), dimensione);
          if (letti < 0)
            RaiseSFTPError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(LocalFileName, locale.errorString()));
          if (letti > 0) {
            lotto += BuildPacket(FXP_WRITE, true,
                                 {{handle, true}, {U64(static_cast<quint64>(offset)), false},
                                  {QByteArray::fromRawData(dati.constData(), letti), true}});
            inVolo.Aggiungi(FRequestID - 1, {offset, letti});
            offset += letti;
            inviati += letti;
          }
          if (letti < dimensione) {
            letturaFinita = true;
          } else if (Callback) {
            SendPacket(lotto); // the block goes before the callback decides on the next
            lotto.clear();
            if (!Callback(UserData, inviati, totale))
              interrotto = true;
          }
        }
      },
      [&](quint8 tipo, const QByteArray &body, const Richiesta &) {
        if (!errore.isEmpty())
          return;
        if (tipo != FXP_STATUS)
          errore = QStringLiteral("Unexpected packet type: 101<>") + QString::number(tipo);
        else if (StatusCode(body) != 0)
          errore = TestoStato(body, testoScrittura);
      });
  FineTrasferimento(errore, interrotto, LocalFileName);

  // Every upload ends with an empty write at the final offset (a zero count:
  // the data string is present and empty).
  RichiestaStato(FXP_WRITE, {{handle, true}, {U64(static_cast<quint64>(offset)), false}, {U32(0), false}},
                 testoScrittura);
  ChiudiDopoTrasferimento(locale, handle);

  if (PreserveFileTimes) {
    qint64 accesso = 0;
    qint64 modifica = 0;
    if (!LeggiTempiLocali(LocalFileName, accesso, modifica))
      RaiseSFTPError(QStringLiteral("Unable to get file times: ") + LocalFileName);
    SetFileTimes(remotePath, accesso, 0, modifica);
  }
  return inviati;
}

qint64 TSimpleSFTP::GetFile(const QString &RemoteDir, const QString &RemoteFileName, const QString &LocalFileName,
                            bool PreserveFileTimes, bool Overwrite, bool Append, qint64 SourceStartPos,
                            const TSimpleSFTPProgressCallback &Callback, void *UserData) {
  const QString percorso = AddRemoteSeparator(RemoteDir) + RemoteFileName;
  const QByteArray handle = OpenRemoteFile(percorso, FXF_READ);
  const QString testoLettura = QStringLiteral("Unable to read file: ") + QString::fromLatin1(handle);

  QFile locale(LocalFileName);
  if (Overwrite) {
    QFile::remove(LocalFileName);
    if (!locale.open(QIODevice::WriteOnly | QIODevice::Truncate))
      RaiseSFTPError(QStringLiteral("Cannot create file \"%1\". %2").arg(LocalFileName, locale.errorString()));
  } else {
    // The existing file is written from its start (or its end) and not shortened.
    if (!locale.exists() || !locale.open(QIODevice::ReadWrite))
      RaiseSFTPError(QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(LocalFileName, locale.exists() ? locale.errorString()
                                                             : QStringLiteral("The file does not exist.")));
    if (Append)
      locale.seek(locale.size());
  }

  const qint64 totale = GetHandleSize(handle) - SourceStartPos;
  if (totale < 0)
    RaiseSFTPError(QStringLiteral("Invalid file position: ") + percorso + QStringLiteral(" (") +
                   QString::number(SourceStartPos) + QLatin1Char(')'));

  const qint64 dimensione = Callback ? kBlocco : static_cast<qint64>(DimensioneRichiesta());
  const qint64 fineFile = SourceStartPos + totale;
  InVolo inVolo(kRichiesteInVolo);
  std::map<qint64, QByteArray> arrivati; // by offset, until the bytes before them are written
  std::vector<Richiesta> daChiedere;      // the rest of short replies
  qint64 prossimo = SourceStartPos;       // next offset not yet asked
  qint64 ricevuti = 0;                    // bytes written to the local file, in order
  qint64 fineVista = fineFile;            // lowest offset the server answered with end of file
  qint64 prossimoAvviso = kBlocco;
  bool interrotto = false;
  QString errore;

  const auto scrivi = [&]() {
    for (auto it = arrivati.begin(); it != arrivati.end() && !interrotto && errore.isEmpty();
         it = arrivati.begin()) {
      if (it->first != SourceStartPos + ricevuti)
        break;
      const QByteArray &parte = it->second;
      if (locale.write(parte) != parte.size())
        RaiseSFTPError(QStringLiteral("Cannot write file \"%1\". %2").arg(LocalFileName, locale.errorString()));
      ricevuti += parte.size();
      arrivati.erase(it);
      while (Callback && ricevuti >= prossimoAvviso && !interrotto) {
        if (!Callback(UserData, prossimoAvviso, totale))
          interrotto = true;
        prossimoAvviso += kBlocco;
      }
    }
  };

  inVolo.Conduci(
      *this,
      [&](QByteArray &lotto) {
        const auto chiedi = [&](qint64 off, qint64 lun) {
          lotto += BuildPacket(FXP_READ, true,
                               {{handle, true}, {U64(static_cast<quint64>(off)), false},
                                {U32(static_cast<quint32>(lun)), false}});
          inVolo.Aggiungi(FRequestID - 1, {off, lun});
        };
        while (!interrotto && errore.isEmpty() && !inVolo.Pieno()) {
          if (!daChiedere.empty()) {
            const Richiesta r = daChiedere.back();
            daChiedere.pop_back();
            if (r.offset < fineVista)
              chiedi(r.offset, std::min(r.lunghezza, fineVista - r.offset));
          } else if (prossimo < fineVista) {
            const qint64 lun = std::min(dimensione, fineVista - prossimo);
            chiedi(prossimo, lun);
            prossimo += lun;
          } else {
            break;
          }
        }
      },
      [&](quint8 tipo, const QByteArray &body, const Richiesta &r) {
        if (interrotto || !errore.isEmpty())
          return; // draining the replies still due
        if (tipo == FXP_DATA) {
          QByteArray parte = Lettore(body).Stringa();
          if (parte.size() > r.lunghezza) {
            errore = testoLettura + QStringLiteral(" (more data than asked)");
          } else if (parte.isEmpty()) {
            fineVista = std::min(fineVista, r.offset);
          } else {
            if (parte.size() < r.lunghezza)
              daChiedere.push_back({r.offset + parte.size(), r.lunghezza - parte.size()});
            arrivati.emplace(r.offset, std::move(parte));
          }
        } else if (tipo == FXP_STATUS) {
          const quint32 codice = StatusCode(body);
          if (codice == 0 || codice == 1)
            fineVista = std::min(fineVista, r.offset); // no data: the file ends there
          else
            errore = TestoStato(body, testoLettura);
        } else {
          errore = testoLettura;
        }
        scrivi();
      });
  FineTrasferimento(errore, interrotto, percorso);
  ChiudiDopoTrasferimento(locale, handle);
  if (PreserveFileTimes) {
    qint64 accesso = 0;
    qint64 creazione = 0;
    qint64 modifica = 0;
    GetFileTimes(percorso, accesso, creazione, modifica);
    if (!ImpostaTempiLocali(LocalFileName, accesso, modifica))
      RaiseSFTPError(QStringLiteral("Unable to set file times: ") + LocalFileName);
  }
  return ricevuti;
}

namespace sftp {

bool LeggiTempiLocali(const QString &percorso, qint64 &accesso, qint64 &modifica) {
  QFile f(percorso);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QDateTime a = f.fileTime(QFileDevice::FileAccessTime);
  const QDateTime m = f.fileTime(QFileDevice::FileModificationTime);
  accesso = a.isValid() ? std::max<qint64>(a.toSecsSinceEpoch(), 0) : 0;
  modifica = m.isValid() ? std::max<qint64>(m.toSecsSinceEpoch(), 0) : 0;
  return true;
}

bool ImpostaTempiLocali(const QString &percorso, qint64 accesso, qint64 modifica) {
  QFile f(percorso);
  if (!f.open(QIODevice::ReadWrite))
    return false;
  // A refused change of times is not an error.
  if (modifica != 0)
    f.setFileTime(QDateTime::fromSecsSinceEpoch(modifica, QTimeZone::utc()), QFileDevice::FileModificationTime);
  if (accesso != 0)
    f.setFileTime(QDateTime::fromSecsSinceEpoch(accesso, QTimeZone::utc()), QFileDevice::FileAccessTime);
  return true;
}

} // namespace sftp
