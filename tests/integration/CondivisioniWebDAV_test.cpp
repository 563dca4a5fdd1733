// Shares of the WebDAV client and the CLI's share commands against the OCS
// stand-in server of the tests (tests/servers/ocs/serve.py), which records the
// requests: exact addresses, query encoding, the OCS header, reply reading
// and error texts.
#include "WebDAV.h"

#include "AmbienteTest.h"
#include "CliTest.h"
#include "ServerTest.h"
#include "StampaTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The OCS stand-in; its log lines read "<method> <path?query> <OCS-APIRequest>".
class ServerOCS : public ServerPython {
public:
  // Starts the Python script ocs/serve.py through ServerPython.
  bool Avvia() { return ServerPython::Avvia(QStringLiteral("ocs/serve.py")); }
  // Plain http on loopback at the script's port, with no path.
  QString Server() const { return QStringLiteral("http://127.0.0.1:%1").arg(Porta()); }
};

// Every share request goes to this path; a share's ID is appended for a change or a delete.
const QString kApi = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

class Condivisioni : public ::testing::Test {
protected:
  void SetUp() override {
    FILOVANE_RICHIEDI_SERVER(fServer);
    w.SetUserName(QStringLiteral("ocs-user"));
    w.SetPassword(QStringLiteral("ocs-password"));
    w.SetBaseURL(fServer.Server() + "/remote.php/webdav/");
  }
  ServerOCS fServer;
  TWebDAV w;
};

TEST_F(Condivisioni, RootPropertiesFromAServerThatSendsThem) {
  TWDObject *radice = w.RootObject();
  ASSERT_NE(radice, nullptr);
  EXPECT_EQ(radice->DisplayName(), "Files");
  EXPECT_EQ(radice->AvailableBytes(), 1000);
  EXPECT_EQ(radice->UsedBytes(), 8);
  EXPECT_EQ(w.OCSLocation(), fServer.Server());
  ASSERT_EQ(radice->ChildsCount(), 2);
  EXPECT_EQ(radice->GetChild(0)->DisplayName(), "My Docs");
  EXPECT_EQ(radice->GetChild(0)->Path(), "/My Docs");
  EXPECT_EQ(radice->GetChild(1)->LastModified(), QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc()));
}

TEST_F(Condivisioni, CreateListChangeAndDeleteWithTheirRequests) {
  TWDObject *radice = w.RootObject();
  TWDObject *docs = radice->GetChild(0);
  TWDObject *doc = docs->GetChild(0);
  // Fetching the log here drops the listing's requests, so the next checks see only the new ones.
  fServer.Richieste();

  // Without password and date: only path and share type.
  TOCSShare *s1 = w.CreateShare(docs, QString(), QDate());
  ASSERT_NE(s1, nullptr);
  // The path is percent-encoded, '/' and '.' included, shareType=3 is always sent, and the
  // trailing " true" is the OCS-APIRequest header value.
  EXPECT_EQ(fServer.Richieste(), QStringList({"POST " + kApi + "?path=%2FMy%20Docs&shareType=3 true"}));
  EXPECT_TRUE(s1->IsFolder());
  EXPECT_EQ(s1->Path(), "/My Docs");
  EXPECT_FALSE(s1->Expiration().isValid());
  EXPECT_EQ(s1->Permissions(), TOCSShare::opRead);

  TOCSShare *s2 = w.CreateShare(doc, QStringLiteral("p&ss è"), QDate(2030, 12, 31));
  ASSERT_NE(s2, nullptr);
  // The password is UTF-8 percent-encoded (& as %26, space as %20, è as %C3%A8), and the date is
  // sent as yyyy-MM-dd.
  EXPECT_EQ(fServer.Richieste(),
            QStringList({"POST " + kApi +
                         "?path=%2FMy%20Docs%2Fdoc%2Etxt&shareType=3&password=p%26ss%20%C3%A8&expireDate=2030-12-31 true"}));
  // Expiration is midnight of the given date.
  EXPECT_EQ(s2->Expiration(), QDateTime(QDate(2030, 12, 31), QTime(0, 0)));
  EXPECT_TRUE(s2->URL().endsWith("/s/" + s2->Token()));
  EXPECT_EQ(w.SharesCount(), 2);

  // Reload of one object's shares updates in place; of all empties first.
  w.LoadShares(doc);
  EXPECT_EQ(fServer.Richieste(), QStringList({"GET " + kApi + "?path=%2FMy%20Docs%2Fdoc%2Etxt true"}));
  EXPECT_EQ(w.SharesCount(), 2);
  // After reloading one object's shares s2 is still the same object at the same index.
  EXPECT_EQ(w.IndexOfShare(s2), 1);
  w.LoadShares(nullptr);
  // With nullptr no query is sent and every share of the user is listed.
  EXPECT_EQ(fServer.Richieste(), QStringList({"GET " + kApi + " true"}));
  ASSERT_EQ(w.SharesCount(), 2);
  TOCSShare *s = w.GetShare(1);

  // An empty date is sent as an empty expireDate, and the share ends with no expiry.
  w.ChangeShareExpirationDate(s, QDate());
  EXPECT_EQ(fServer.Richieste(), QStringList({"PUT " + kApi + '/' + s->ID() + "?expireDate= true"}));
  EXPECT_FALSE(s->Expiration().isValid());
  EXPECT_EQ(Testo([&] { w.ChangeShareExpirationDate(s, QDate(2001, 1, 1)); }), "Expiration date is in the past");
  w.ChangeSharePassword(s, QStringLiteral("nuova"));
  EXPECT_EQ(fServer.Richieste().last(), "PUT " + kApi + '/' + s->ID() + "?password=nuova true");

  w.DeleteShare(s);
  EXPECT_EQ(fServer.Richieste(), QStringList({"DELETE " + kApi + "/8 true"}));
  EXPECT_EQ(w.SharesCount(), 1);
}

TEST_F(Condivisioni, ErrorTextsComeFromTheReply) {
  TWDObject *radice = w.RootObject();
  ASSERT_EQ(radice->ChildsCount(), 2); // read before a local node joins the list
  TWDObject *fantasma = radice->NewFileObject(QStringLiteral("nessuno.txt"));
  // The text is the message in the server's reply about a path it does not have.
  EXPECT_EQ(Testo([&] { w.CreateShare(fantasma, QString(), QDate()); }), "Wrong path, file/folder doesn't exist");
  TOCSShare *s = w.CreateShare(radice->GetChild(1), QString(), QDate());
  ASSERT_NE(s, nullptr);
  w.DeleteShare(s);
  w.LoadShares(nullptr);
  EXPECT_EQ(w.SharesCount(), 0);
  // Wrong credentials: the reply's message.
  TWebDAV estraneo;
  estraneo.SetUserName(QStringLiteral("x"));
  estraneo.SetBaseURL(fServer.Server() + "/remote.php/webdav/");
  // The client has no password, and the reply's message becomes the exception text.
  EXPECT_EQ(Testo([&] { estraneo.LoadShares(nullptr); }), "Unauthorised");
}

TEST_F(Condivisioni, CommandLineShareCommands) {
  ProgrammaCli cli;
  // Both passwords reach the CLI through the environment, not the command line.
  cli.Imposta("FILOVANE_PASSWORD", "ocs-password");
  cli.Imposta("FILOVANE_SHARE_PASSWORD", "segreta");
  // Runs the CLI with the common options in front and waits up to 30 s; it returns the trimmed
  // output on exit 0 and "exit N" otherwise, and copies the error stream into errore when given.
  const auto esegui = [&](const QStringList &comando, QString *errore = nullptr) {
    const EsitoCli e = cli.Esegui(
        QStringList{"--protocol", "webdav", "--server", fServer.Server(), "--user", "ocs-user", "share"} + comando,
        QByteArray(), 30000);
    if (errore)
      *errore = e.errore;
    return e.codice == 0 ? e.output.trimmed() : QStringLiteral("exit %1").arg(e.codice);
  };
  const QString creata = esegui({"create", "My Docs/doc.txt", "--expires", "2031-01-02"});
  // A share is printed as one tab-separated line: field 0 is the ID, 1 the path, 3 the expiry
  // date.
  const QStringList campi = creata.split('\t');
  ASSERT_EQ(campi.size(), 5) << creata.toStdString();
  EXPECT_EQ(campi.at(1), "/My Docs/doc.txt");
  EXPECT_EQ(campi.at(3), "2031-01-02");
  EXPECT_TRUE(fServer.Richieste().contains("POST " + kApi +
                                           "?path=%2FMy%20Docs%2Fdoc%2Etxt&shareType=3&password=segreta&expireDate=2031-01-02 true"));
  EXPECT_EQ(esegui({"ls"}), creata);
  // "expires" with no date clears it, so field 3 comes back empty.
  EXPECT_EQ(esegui({"expires", campi.at(0)}).split('\t').value(3), "");
  EXPECT_EQ(esegui({"rm", campi.at(0)}), "");
  EXPECT_EQ(esegui({"ls"}), "");
  QString errore;
  // An unknown ID ends with exit 2 and an error naming it; "create" with no path ends with exit 1.
  EXPECT_EQ(esegui({"rm", "999"}, &errore), "exit 2");
  EXPECT_TRUE(errore.contains("no share with ID 999")) << errore.toStdString();
  EXPECT_EQ(esegui({"create"}), "exit 1");
}

} // namespace
