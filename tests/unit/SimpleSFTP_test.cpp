// The SFTP client without SSH: its packet layer on its own, then every file
// operation against OpenSSH's sftp-server run as a child process, and the
// odd replies of a scripted fixture server (tests/fixtures/sftp).
#include "ZebSimpleSFTP.h"

#include "FileTest.h"
#include "ServerTest.h"
#include "StampaTest.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString kSftpServer = QStringLiteral("/usr/lib/openssh/sftp-server");

// Builds the fixture script's path from the directory that ScriptServerDiProva resolves for a
// dummy name, going one level up and into fixtures/sftp.
QString ScriptFinto() {
  return QFileInfo(ScriptServerDiProva(QStringLiteral("x"))).dir().absoluteFilePath(
      QStringLiteral("../fixtures/sftp/server_finto.py"));
}

// Random bytes make a dropped, repeated or reordered block show up as a content mismatch; with n
// == 0 the result is empty.
QByteArray Casuale(qsizetype n) {
  QByteArray b(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i)
    b[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return b;
}

QByteArray U32(quint32 v) {
  QByteArray b;
  sftp::AggiungiU32(b, v);
  return b;
}

// Runs f and returns the text of the ErroreSFTP it throws, or "<no error>" when it returns
// normally, so tests compare messages as plain strings; other exception types pass through.
QString Messaggio(const std::function<void()> &f) {
  try {
    f();
  } catch (const ErroreSFTP &e) {
    return e.Testo();
  }
  return QStringLiteral("<no error>");
}

} // namespace

// ---------------------------------------------------------------- packet layer

TEST(PacchettoSFTP, BuildPacketContatiGrezziEVuotiTolti) {
  TSimpleSFTP s;
  // A fresh client's counter is at 5. The INIT packet below has no id field yet still uses up 5,
  // so the REMOVE packet after it gets id 6.
  EXPECT_EQ(s.RequestID(), 5u);
  // Expected bytes: a 4-byte length of 5 (1 type byte plus the 4-byte version), type 1, then the
  // version 3 with no id because the second argument is false.
  const QByteArray init = s.BuildPacket(sftp::FXP_INIT, false, {{U32(3), false}});
  EXPECT_EQ(init, QByteArray::fromHex("00000005" "01" "00000003"));
  // Length 13 = 1 type byte + 4 id + (4 count + 2) for "ab" + 2 bare bytes for "xy"; an item
  // flagged true gets its size in front, one flagged false is appended as is.
  const QByteArray p = s.BuildPacket(sftp::FXP_REMOVE, true, {{"ab", true}, {QByteArray(), true}, {"xy", false}});
  // The id after INIT is 6; the empty counted item is left out, count included.
  EXPECT_EQ(p, QByteArray::fromHex("0000000d" "0d" "00000006" "00000002" "6162" "7879"));
  EXPECT_EQ(s.RequestID(), 7u);
}

TEST(PacchettoSFTP, AttributiLettiEScritti) {
  // Each row pairs wire bytes with the fields ParseAttributes should yield; the flags follow SFTP
  // version 3: 1 size, 2 uid/gid, 4 permissions, 8 access and modify times, 0x80000000 extended.
  const struct {
    const char *caso;
    QByteArray dati;
    quint32 flags;
    qint64 size;
    quint32 permessi;
    qint64 mtime;
    quint32 estese;
  } casi[] = {
      {"none", QByteArray::fromHex("00000000"), 0, 0, 0, 0, 0},
      {"size", QByteArray::fromHex("00000001" "0000000100000002"), 1, 0x100000002LL, 0, 0, 0},
      {"uid/gid skipped", QByteArray::fromHex("00000006" "00000001" "00000002" "000081a4"), 6, 0, 0100644, 0, 0},
      {"times", QByteArray::fromHex("00000008" "00000010" "ffffffff"), 8, 0, 0, 0xffffffffLL, 0},
      {"extended", QByteArray::fromHex("80000000" "00000001" "00000001" "61" "00000000"), 0x80000000u, 0, 0, 0, 1},
  };
  // In "uid/gid skipped", flags 6 make the parser read uid 1 and gid 2 without storing them, then
  // permissions 0x81a4, which is octal 0100644; "extended" reads one pair ("a" and an empty value)
  // and keeps only the count.
  for (const auto &c : casi) {
    TSFTPFileAttributes a;
    // A stale name shows that ParseAttributes resets the whole record, not only the flagged
    // fields.
    a.FileName = QStringLiteral("reset");
    qsizetype pos = 0;
    TSimpleSFTP::ParseAttributes(c.dati, pos, a);
    // pos must land exactly at the end: each flagged field is consumed and nothing more.
    EXPECT_EQ(pos, c.dati.size()) << c.caso;
    EXPECT_EQ(a.valid_attribute_flags, c.flags) << c.caso;
    EXPECT_EQ(a.size, c.size) << c.caso;
    EXPECT_EQ(a.permissions, c.permessi) << c.caso;
    EXPECT_EQ(a.mtime, c.mtime) << c.caso;
    EXPECT_EQ(a.extended_count, c.estese) << c.caso;
    EXPECT_TRUE(a.FileName.isEmpty()) << c.caso;
  }
  // Times are written as unsigned 32-bit values, so 0xffffffff is the largest mtime accepted; 2^32
  // and negative times raise "Range check error" instead of wrapping.
  TSFTPFileAttributes t;
  t.valid_attribute_flags = sftp::ATTR_ACMODTIME;
  t.atime = 1;
  t.mtime = 0xffffffffLL;
  EXPECT_EQ(TSimpleSFTP::EncodeAttributes(t), QByteArray::fromHex("00000008" "00000001" "ffffffff"));
  t.mtime = 0x100000000LL;
  EXPECT_EQ(Messaggio([&] { TSimpleSFTP::EncodeAttributes(t); }), "Range check error");
  t.mtime = -1;
  EXPECT_EQ(Messaggio([&] { TSimpleSFTP::EncodeAttributes(t); }), "Range check error");
  // Default attributes are a single flags word of zero: no fields present.
  EXPECT_EQ(TSimpleSFTP::DefaultAttributes(), QByteArray(4, '\0'));
}

TEST(PacchettoSFTP, NomiETipoDalNomeLungo) {
  // Rows pair a long name with the type expected from its first character: '-' gives 1, 'd' or '/'
  // give 2, 'l' gives 3, 'c' gives 5, and an empty long name gives 0.
  const struct {
    const char *lungo;
    quint8 tipo;
  } casi[] = {{"-rw-r--r-- 1 u u 5 f", 1}, {"drwxr-xr-x d", 2}, {"/x", 2}, {"lrwxrwxrwx l", 3}, {"crw c", 5}, {"", 0}};
  // The NAME body: a count, then per entry the short name, the long name and an attributes block
  // whose flags word is 0.
  QByteArray corpo = U32(static_cast<quint32>(std::size(casi)));
  for (const auto &c : casi)
    corpo += U32(4) + "nome" + U32(static_cast<quint32>(qstrlen(c.lungo))) + c.lungo + U32(0);
  TSFTPFileList l;
  TSimpleSFTP::ParseNames(corpo, l, true);
  ASSERT_EQ(l.Count(), static_cast<int>(std::size(casi)));
  for (int i = 0; i < l.Count(); ++i) {
    EXPECT_EQ(l.Files(i)->file_type, casi[i].tipo) << casi[i].lungo;
    EXPECT_EQ(l.Files(i)->LongName, QString::fromUtf8(casi[i].lungo));
    EXPECT_EQ(l.Files(i)->FileName, "nome");
  }
  // Without attributes (a resolved path) the entry's ATTRS is not read.
  TSFTPFileList senza;
  // Body: count 1, the name "/a" and an empty long name, with no bytes after it.
  TSimpleSFTP::ParseNames(U32(1) + U32(2) + "/a" + U32(0), senza, false);
  ASSERT_EQ(senza.Count(), 1);
  EXPECT_EQ(senza.Files(0)->FileName, "/a");
}

TEST(PacchettoSFTP, DatiTroncatiSonoUnErroreChiaro) {
  // Each body stops short: three bytes of a count; a count of 2 whose first entry ends after its
  // name; an entry with no attributes; a size flag without its 8 bytes; an extended count of 5
  // with no pairs. All must raise "Malformed SFTP packet" rather than read past the end.
  const QByteArray casi[] = {QByteArray::fromHex("000000"), U32(2) + U32(1) + "a", U32(1) + U32(1) + "a" + U32(0),
                             U32(1) + U32(0) + U32(0) + U32(1), U32(1) + U32(0) + U32(0) + U32(0x80000000u) + U32(5)};
  for (const QByteArray &c : casi) {
    TSFTPFileList l;
    EXPECT_EQ(Messaggio([&] { TSimpleSFTP::ParseNames(c, l, true); }), "Malformed SFTP packet") << c.toHex().constData();
  }
}

TEST(PacchettoSFTP, TestiDiErrore) {
  // Whitespace-only text becomes "Unknown error"; otherwise only trailing blanks and line ends are
  // trimmed, so inner CRLFs stay.
  EXPECT_EQ(Messaggio([] { TSimpleSFTP::RaiseSFTPError(QStringLiteral(" \t\r\n")); }), "Unknown error");
  EXPECT_EQ(Messaggio([] { TSimpleSFTP::RaiseSFTPError(QStringLiteral("a: x\r\nmsg\r\n")); }), "a: x\r\nmsg");
  TSimpleSFTP s;
  // STATUS body: code 2, message "msg", language tag "en"; CheckStatus joins the caller's context,
  // the message and the tag with CRLF.
  const QByteArray stato = U32(2) + U32(3) + "msg" + U32(2) + "en";
  EXPECT_EQ(Messaggio([&] { s.CheckStatus(sftp::FXP_STATUS, stato, QStringLiteral("Unable to delete file: /x")); }),
            "Unable to delete file: /x\r\nmsg\r\nen");
  // A reply of another type makes CheckStatus return false without throwing; status code 0 returns
  // true.
  EXPECT_FALSE(s.CheckStatus(sftp::FXP_HANDLE, stato, QStringLiteral("t")));
  EXPECT_TRUE(s.CheckStatus(sftp::FXP_STATUS, U32(0), QStringLiteral("t")));
  // An empty path gets no separator, and a trailing '/' is not doubled.
  EXPECT_EQ(TSimpleSFTP::AddRemoteSeparator(QString()), "");
  EXPECT_EQ(TSimpleSFTP::AddRemoteSeparator(QStringLiteral("/a")), "/a/");
  EXPECT_EQ(TSimpleSFTP::AddRemoteSeparator(QStringLiteral("/a/")), "/a/");
  // A client never connected fails its requests and disconnects quietly.
  EXPECT_EQ(Messaggio([&] { s.GetCurrentDir(); }), "Not connected");
  s.Disconnect();
  EXPECT_FALSE(s.Connected());
}

// ---------------------------------------------------------------- OpenSSH's sftp-server

class SftpServerLocale : public ::testing::Test {
protected:
  void SetUp() override {
    // Without the server binary the fixture skips, but under CI it fails, so a missing package
    // cannot pass unnoticed.
    if (!QFileInfo(kSftpServer).isExecutable()) {
      if (TestInCI())
        FAIL() << "sftp-server missing";
      GTEST_SKIP() << "sftp-server missing";
    }
    ASSERT_TRUE(radice.isValid());
    ASSERT_TRUE(locali.isValid());
    // The canonical path matches the directory the server reports after resolving paths, even if
    // the temporary location goes through a symbolic link.
    cartella = QFileInfo(radice.path()).canonicalFilePath();
    // sftp-server speaks SFTP over its standard input and output, so the client talks to the child
    // process with no SSH layer; -d makes the test folder its starting directory.
    s.ConnectCanale(std::make_unique<CanaleProcesso>(kSftpServer, QStringList{"-d", cartella}));
    ASSERT_TRUE(s.Connected());
  }

  // remoto builds server-side paths inside the served folder, which the test also reads directly
  // on disk; locale builds paths in a separate folder for the client's files.
  QString remoto(const QString &nome) const { return cartella + '/' + nome; }
  QString locale(const QString &nome) const { return locali.filePath(nome); }

  QTemporaryDir radice;
  QTemporaryDir locali;
  QString cartella;
  TSimpleSFTP s;
};

TEST_F(SftpServerLocale, CartellaCorrente) {
  EXPECT_EQ(s.GetCurrentDir(), cartella);
  ASSERT_TRUE(QDir(cartella).mkdir("sub"));
  ASSERT_TRUE(ScriviFile(remoto("file.txt"), "x"));
  // Relative names resolve against the current directory; an empty name keeps it, ".." goes back
  // up.
  EXPECT_EQ(s.SetCurrentDir(QStringLiteral("sub")), cartella + "/sub");
  EXPECT_EQ(s.SetCurrentDir(QString()), cartella + "/sub");
  EXPECT_EQ(s.SetCurrentDir(QStringLiteral("..")), cartella);
  // A plain file fails when opened as a directory, with the server's reason after CRLF, and
  // CurrentDir keeps its last good value; a path that does not exist fails with "Unable to set
  // path" instead.
  const QString errore = Messaggio([&] { s.SetCurrentDir(QStringLiteral("file.txt")); });
  EXPECT_TRUE(errore.startsWith("Unable to open directory: " + cartella + "/file.txt\r\n")) << errore.toStdString();
  EXPECT_EQ(s.CurrentDir(), cartella);
  EXPECT_TRUE(Messaggio([&] { s.SetCurrentDir(QStringLiteral("/nessuna/cartella")); }).startsWith("Unable to set path: /nessuna/cartella"));
  EXPECT_EQ(s.CurrentDir(), cartella);
}

TEST_F(SftpServerLocale, AndataERitornoConAvvisi) {
  // Notices come at each 32768-byte boundary crossed, not at the end: 40000 bytes give one at
  // 32768, 100001 give 32768, 65536 and 98304, an empty file gives none; upload and download must
  // report the same positions.
  const struct {
    qsizetype dimensione;
    std::vector<qint64> avvisi;
  } casi[] = {{0, {}}, {40000, {32768}}, {65536, {32768, 65536}}, {100001, {32768, 65536, 98304}}};
  for (const auto &c : casi) {
    const QByteArray dati = Casuale(c.dimensione);
    ASSERT_TRUE(ScriviFile(locale("su.bin"), dati));
    std::vector<qint64> su;
    std::vector<qint64> totali;
    // As used across these tests, the flags after the target directory are keep-times, overwrite
    // and append, followed by the start offset.
    const qint64 inviati = s.PutFile(locale("su.bin"), cartella, false, true, false, 0,
                                     [&](void *, qint64 corrente, qint64 totale) {
                                       su.push_back(corrente);
                                       totali.push_back(totale);
                                       return true;
                                     });
    EXPECT_EQ(inviati, c.dimensione);
    EXPECT_EQ(su, c.avvisi) << c.dimensione;
    // Every notice carries the whole file size as its total.
    for (qint64 t : totali)
      EXPECT_EQ(t, c.dimensione);
    EXPECT_EQ(LeggiFile(remoto("su.bin")), dati) << c.dimensione;

    std::vector<qint64> giu;
    const qint64 ricevuti = s.GetFile(cartella, QStringLiteral("su.bin"), locale("giu.bin"), false, true, false, 0,
                                      [&](void *, qint64 corrente, qint64) {
                                        giu.push_back(corrente);
                                        return true;
                                      });
    EXPECT_EQ(ricevuti, c.dimensione);
    EXPECT_EQ(giu, c.avvisi) << c.dimensione;
    EXPECT_EQ(LeggiFile(locale("giu.bin")), dati) << c.dimensione;
  }
}

TEST_F(SftpServerLocale, MoltiBlocchiInVoloSenzaAvvisi) {
  // OpenSSH's server announces its limits: requests of 255 KiB.
  EXPECT_EQ(s.DimensioneRichiesta(), 261120u);
  // 5 MiB plus 17 bytes spans many 261120-byte requests and ends on a short one; with no callback
  // there are no notices to stop at, so several blocks are in flight at once.
  const QByteArray dati = Casuale(5 * 1024 * 1024 + 17);
  ASSERT_TRUE(ScriviFile(locale("grande.bin"), dati));
  // PutFileWithName stores the upload under "g.bin" instead of the local file name.
  EXPECT_EQ(s.PutFileWithName(locale("grande.bin"), cartella, QStringLiteral("g.bin"), false, true, false, 0), dati.size());
  EXPECT_EQ(LeggiFile(remoto("g.bin")), dati);
  EXPECT_EQ(s.GetFile(cartella, QStringLiteral("g.bin"), locale("g.bin"), false, true, false, 0), dati.size());
  EXPECT_EQ(LeggiFile(locale("g.bin")), dati);
  // The session is in step afterwards.
  EXPECT_EQ(s.GetCurrentDir(), cartella);
}

TEST_F(SftpServerLocale, InterruzioneAlPrimoAvviso) {
  const QByteArray dati = Casuale(200000);
  ASSERT_TRUE(ScriviFile(locale("su.bin"), dati));
  // A callback that returns false stops the transfer at its first notice, after 32768 bytes, with
  // "File transfer aborted" and the source path.
  const auto no = [](void *, qint64, qint64) { return false; };
  EXPECT_EQ(Messaggio([&] { s.PutFile(locale("su.bin"), cartella, false, true, false, 0, no); }),
            "File transfer aborted: " + locale("su.bin"));
  // The bytes written before the stop remain: exactly the first 32768, here and for the download
  // below.
  EXPECT_EQ(LeggiFile(remoto("su.bin")), dati.left(32768));

  ASSERT_TRUE(ScriviFile(remoto("r.bin"), dati));
  EXPECT_EQ(Messaggio([&] { s.GetFile(cartella, QStringLiteral("r.bin"), locale("r.bin"), false, true, false, 0, no); }),
            "File transfer aborted: " + remoto("r.bin"));
  EXPECT_EQ(LeggiFile(locale("r.bin")), dati.left(32768));
  EXPECT_EQ(s.GetCurrentDir(), cartella); // the replies still due were taken
}

TEST_F(SftpServerLocale, AccodaEPosizioneDiPartenza) {
  // The remote file starts with 1000 bytes and the local one has 3000; appending from local offset
  // 1000 sends the other 2000, so the remote ends with 3000 bytes.
  const QByteArray remotoIniziale = Casuale(1000);
  const QByteArray localeDati = Casuale(3000);
  ASSERT_TRUE(ScriviFile(remoto("a.bin"), remotoIniziale));
  ASSERT_TRUE(ScriviFile(locale("a.bin"), localeDati));
  EXPECT_EQ(s.PutFile(locale("a.bin"), cartella, false, true, true, 1000), 2000);
  EXPECT_EQ(LeggiFile(remoto("a.bin")), remotoIniziale + localeDati.mid(1000));

  // Without Overwrite the remote file must exist.
  EXPECT_TRUE(Messaggio([&] { s.PutFileWithName(locale("a.bin"), cartella, QStringLiteral("manca.bin"), false, false, false, 0); })
                  .startsWith("Unable to open file: " + remoto("manca.bin") + "\r\n"));
  // Start 5000 lies past the end of the 3000-byte remote file and is refused; start 2500 reads the
  // last 500 bytes.
  EXPECT_EQ(Messaggio([&] { s.GetFile(cartella, QStringLiteral("a.bin"), locale("x"), false, true, false, 5000); }),
            "Invalid file position: " + remoto("a.bin") + " (5000)");
  EXPECT_EQ(s.GetFile(cartella, QStringLiteral("a.bin"), locale("coda"), false, true, false, 2500), 500);
  EXPECT_EQ(LeggiFile(locale("coda")), (remotoIniziale + localeDati.mid(1000)).mid(2500));
}

TEST_F(SftpServerLocale, OperazioniSuFileECartelle) {
  ASSERT_TRUE(ScriviFile(remoto("a.txt"), "aaa"));
  ASSERT_TRUE(ScriviFile(remoto("b.txt"), "bbb"));
  EXPECT_TRUE(s.FileExists(remoto("a.txt")));
  EXPECT_FALSE(s.FileExists(remoto("manca.txt")));
  s.CreateDir(remoto("dir"));
  EXPECT_TRUE(QFileInfo(remoto("dir")).isDir());
  // OpenSSH opens a folder for reading like a file: the test is an open.
  EXPECT_TRUE(s.FileExists(remoto("dir")));
  EXPECT_EQ(s.GetFileSize(remoto("a.txt")), 3);

  TSFTPFileList vuota;
  // A new folder lists only "." and ".."; names are sorted so the check does not depend on the
  // server's order.
  s.ListDir(remoto("dir"), vuota);
  QStringList nomi;
  for (int i = 0; i < vuota.Count(); ++i)
    nomi << vuota.Files(i)->FileName;
  nomi.sort();
  EXPECT_EQ(nomi, QStringList({".", ".."}));

  // A version-3 server keeps its own rule: an existing target is refused.
  const QString rifiuto = Messaggio([&] { s.RenameFile(remoto("a.txt"), remoto("b.txt"), false); });
  EXPECT_TRUE(rifiuto.startsWith("Unable to rename file: " + remoto("a.txt") + " -> " + remoto("b.txt") + "\r\n"))
      << rifiuto.toStdString();
  // To a name that does not exist yet the rename goes through.
  s.RenameFile(remoto("a.txt"), remoto("c.txt"), true);
  EXPECT_EQ(LeggiFile(remoto("c.txt")), "aaa");

  // A missing file reports the server's own reason after the context line.
  EXPECT_EQ(Messaggio([&] { s.DeleteFile(remoto("manca.txt")); }),
            "Unable to delete file: " + remoto("manca.txt") + "\r\nNo such file");
  s.DeleteFile(remoto("c.txt"));
  EXPECT_FALSE(QFileInfo::exists(remoto("c.txt")));
  s.DeleteDir(remoto("dir"));
  EXPECT_FALSE(QFileInfo::exists(remoto("dir")));
  // CreateDir does not make a missing parent, so "x/y" fails while "x" does not exist.
  EXPECT_TRUE(Messaggio([&] { s.CreateDir(remoto("x/y")); }).startsWith("Unable to create directory: " + remoto("x/y")));
}

TEST_F(SftpServerLocale, DateConservateENomiAccentati) {
  // A non-ASCII name checks that names survive upload, listing and download unchanged.
  const QString nome = QStringLiteral("città è.txt");
  ASSERT_TRUE(ScriviFile(locale(nome), "dati"));
  const QDateTime quando = QDateTime::fromSecsSinceEpoch(1600000000, QTimeZone::utc());
  {
    QFile f(locale(nome));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(quando, QFileDevice::FileModificationTime));
  }
  // The third argument true carries the local modification time over to the server copy.
  s.PutFile(locale(nome), cartella, true, true, false, 0);
  EXPECT_EQ(QFileInfo(remoto(nome)).lastModified().toSecsSinceEpoch(), 1600000000);
  qint64 a = 0, c = 0, m = 0;
  // Version 3 attributes hold only access and modification times, so the middle value is expected
  // to stay 0.
  s.GetFileTimes(remoto(nome), a, c, m);
  EXPECT_EQ(m, 1600000000);
  EXPECT_EQ(c, 0);

  TSFTPFileList l;
  s.ListDir(cartella, l);
  bool trovato = false;
  for (int i = 0; i < l.Count(); ++i)
    if (l.Files(i)->FileName == nome) {
      trovato = true;
      EXPECT_EQ(l.Files(i)->file_type, 1);
      EXPECT_EQ(l.Files(i)->mtime, 1600000000);
    }
  EXPECT_TRUE(trovato);

  ASSERT_TRUE(QFile::remove(locale(nome)));
  // Downloading with the same flag gives the local file the remote file's time.
  s.GetFile(cartella, nome, locale(nome), true, true, false, 0);
  EXPECT_EQ(LeggiFile(locale(nome)), "dati");
  EXPECT_EQ(QFileInfo(locale(nome)).lastModified().toSecsSinceEpoch(), 1600000000);
}

// ---------------------------------------------------------------- scripted fixture server

class ServerFinto : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(cartella.isValid());
    // Each test has its own log file, read back by Richieste to see the requests the script
    // received.
    registro = cartella.filePath("richieste.log");
  }
  // Runs python3 on the fixture script with the log path and the given mode words; ConnectCanale
  // takes the returned channel by unique_ptr and owns it from then on.
  std::unique_ptr<CanaleProcesso> Avvia(const QStringList &modi) {
    return std::make_unique<CanaleProcesso>(QStringLiteral("/usr/bin/python3"),
                                            QStringList{ScriptFinto(), "--log", registro} + modi);
  }
  QStringList Richieste() const {
    // One entry per logged request, split on newlines with blank lines dropped.
    return QString::fromUtf8(LeggiFile(registro)).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir cartella;
  QString registro;
};

TEST_F(ServerFinto, VersioniEdEstensioni) {
  {
    TSimpleSFTP s;
    // In "version6" mode the handshake is refused with the message shown and the client stays
    // disconnected.
    EXPECT_EQ(Messaggio([&] { s.ConnectCanale(Avvia({"version6"})); }), "Invalid protocol version: 3<6");
    EXPECT_FALSE(s.Connected());
  }
  {
    TSimpleSFTP s;
    // A version-2 server is accepted, starts in /home/u and keeps CRLF as end of line; "newline"
    // switches it to "\n", and without the limits extension the request size falls back to 32768.
    s.ConnectCanale(Avvia({"version2"}));
    EXPECT_EQ(s.ProtocolVersion(), 2u);
    EXPECT_EQ(s.CurrentDir(), "/home/u");
    EXPECT_EQ(s.EndOfLine(), "\r\n");
  }
  {
    TSimpleSFTP s;
    s.ConnectCanale(Avvia({"newline"}));
    EXPECT_EQ(s.EndOfLine(), "\n");
    EXPECT_EQ(s.DimensioneRichiesta(), 32768u); // no limits extension
  }
}

TEST_F(ServerFinto, IdDelleRichieste) {
  TSimpleSFTP s;
  // The first REALPATH, OPENDIR, CLOSE triple is sent while connecting and the second by
  // SetCurrentDir, so ids keep counting from the connection without a reset.
  s.ConnectCanale(Avvia({}));
  EXPECT_EQ(s.SetCurrentDir(QStringLiteral("sub")), "/home/u/sub");
  // INIT without id; then REALPATH, OPENDIR, CLOSE from 6 on, twice.
  EXPECT_EQ(Richieste(), QStringList({"1 -", "16 6", "11 7", "4 8", "16 9", "11 10", "4 11"}));
}

TEST_F(ServerFinto, RisposteConIdEstraneiELettureCorte) {
  // Each odd mode runs alone and then both together; replies carrying an id the client did not ask
  // for must not break the listing or the download.
  for (const QStringList &modi : {QStringList{"foreign-id"}, QStringList{"short-read"}, QStringList{"foreign-id", "short-read"}}) {
    TSimpleSFTP s;
    s.ConnectCanale(Avvia(modi));
    TSFTPFileList l;
    s.ListDir(QStringLiteral("/home/u"), l);
    ASSERT_EQ(l.Count(), 3) << modi.join(' ').toStdString();
    EXPECT_EQ(l.Files(1)->FileName, "dati.bin");
    EXPECT_EQ(l.Files(1)->file_type, 1);
    EXPECT_EQ(l.Files(1)->size, 100000);
    EXPECT_EQ(l.Files(2)->file_type, 2);
    // Short replies in the middle are asked again: nothing is lost.
    const QString dest = cartella.filePath("dati.bin");
    EXPECT_EQ(s.GetFile(QStringLiteral("/home/u"), QStringLiteral("dati.bin"), dest, false, true, false, 0), 100000);
    const QByteArray dati = LeggiFile(dest);
    ASSERT_EQ(dati.size(), 100000);
    bool uguali = true;
    for (int i = 0; i < dati.size(); ++i)
      uguali = uguali && static_cast<uchar>(dati[i]) == i % 251;
    EXPECT_TRUE(uguali) << modi.join(' ').toStdString();
  }
}

TEST_F(ServerFinto, StatoConESenzaLingua) {
  const struct {
    QStringList modi;
    const char *testo;
  } casi[] = {{{}, "Unable to delete file: /x\r\nNo such file"}, {{"lang"}, "Unable to delete file: /x\r\nNo such file\r\nen"}};
  // In "lang" mode the status carries a language tag, appended as a third line; without it the
  // message ends after the reason.
  for (const auto &c : casi) {
    TSimpleSFTP s;
    s.ConnectCanale(Avvia(c.modi));
    EXPECT_EQ(Messaggio([&] { s.DeleteFile(QStringLiteral("/x")); }), QString::fromUtf8(c.testo));
    EXPECT_TRUE(s.Connected()); // a refusal leaves the session up
  }
}

TEST_F(ServerFinto, ServerMuto) {
  TSimpleSFTP s;
  // A short timeout makes a server that stays silent fail the connection with "Read timed out"
  // instead of hanging.
  s.SetTransferTimeout(300);
  const QString errore = Messaggio([&] { s.ConnectCanale(Avvia({"silent"})); });
  EXPECT_TRUE(errore.startsWith("Read timed out")) << errore.toStdString();
  EXPECT_FALSE(s.Connected());
}
