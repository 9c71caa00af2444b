#include "shell/password_hash.h"

#include <QtTest>
#include <string>

namespace vantiso {

class TPasswordHashTest : public QObject {
  Q_OBJECT

 private slots:
  void storedFormAndSalt() {
    const std::string first = HashPassword("segredo", 1000);
    const std::string second = HashPassword("segredo", 1000);
    QVERIFY(first.rfind("pbkdf2-sha256$1000$", 0) == 0);
    QVERIFY(first != second);  // a new salt each time
    const QList<QByteArray> parts = QByteArray::fromStdString(first).split('$');
    QCOMPARE(parts.size(), 4);
    QCOMPARE(QByteArray::fromBase64(parts[2]).size(), 16);
    QCOMPARE(QByteArray::fromBase64(parts[3]).size(), 32);
    QVERIFY(first.find("segredo") == std::string::npos);
  }

  void defaultIsSlow() { QVERIFY(HashPassword("x").rfind("pbkdf2-sha256$100000$", 0) == 0); }

  void knownVector() {
    // The published PBKDF2-HMAC-SHA256 vector: "password", salt "salt", 1 iteration, 32 bytes.
    const std::string stored = "pbkdf2-sha256$1$" + QByteArray("salt").toBase64().toStdString() +
                               "$" +
                               QByteArray::fromHex(
                                   "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc3"
                                   "5480805987cb70be17b")
                                   .toBase64()
                                   .toStdString();
    QVERIFY(VerifyPassword("password", stored));
    QVERIFY(!VerifyPassword("Password", stored));
  }

  void verify_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << "Senha-Certa1" << true;
    QTest::newRow("other_case") << "senha-certa1" << false;
    QTest::newRow("trailing_blank") << "Senha-Certa1 " << false;
    QTest::newRow("prefix") << "Senha-Certa" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("accented_differs") << "Senha-Cérta1" << false;
  }

  void verify() {
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    static const std::string stored = HashPassword("Senha-Certa1", 1000);
    QCOMPARE(VerifyPassword(typed.toStdString(), stored), matches);
  }

  void accentedPasswordRoundTrips() {
    const std::string stored = HashPassword("ação", 1000);
    QVERIFY(VerifyPassword(QStringLiteral("ação").toStdString(), stored));
  }

  void malformedStoredTextMatchesNothing_data() {
    QTest::addColumn<QString>("stored");
    const QString good = QString::fromStdString(HashPassword("abc", 10));
    const QStringList parts = good.split('$');
    QTest::newRow("empty") << "";
    QTest::newRow("clear_text") << "abc";
    QTest::newRow("other_scheme") << "md5$10$" + parts[2] + "$" + parts[3];
    QTest::newRow("zero_iterations") << "pbkdf2-sha256$0$" + parts[2] + "$" + parts[3];
    QTest::newRow("huge_iterations") << "pbkdf2-sha256$999999999$" + parts[2] + "$" + parts[3];
    QTest::newRow("bad_base64") << "pbkdf2-sha256$10$!!!$" + parts[3];
    QTest::newRow("empty_key") << "pbkdf2-sha256$10$" + parts[2] + "$";
    QTest::newRow("extra_field") << good + "$x";
  }

  void malformedStoredTextMatchesNothing() {
    QFETCH(QString, stored);
    QVERIFY(!VerifyPassword("abc", stored.toStdString()));
  }
};

}  // namespace vantiso

QTEST_APPLESS_MAIN(vantiso::TPasswordHashTest)
#include "password_hash_test.moc"
