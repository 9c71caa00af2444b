/*
 * Drives the real password dialog from inside its own modal loop. Each test first queues its
 * actions with WhenDialogOpens and then calls ExibirDialogoSenha, which blocks; the queued actions
 * run in the dialog's event loop, find the controls by object name and close the dialog. Only then
 * does the call return and its result get checked.
 */
#include "shell/qt/password_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "shell/window_model.h"

namespace vantiso {
namespace {

// Runs AUser against the dialog once it is open, as the person at the keyboard would.
void WhenDialogOpens(std::function<void(QDialog&)> AUser) {
  // A zero timer fires once an event loop runs, here the one started by the dialog's exec. It must
  // therefore be queued before the dialog is shown, as nothing after that call runs until the
  // dialog closes.
  QTimer::singleShot(0, [AUser = std::move(AUser)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    AUser(*dialog);
    // A check that failed half-way must not leave the test waiting on the dialog.
    if (dialog->isVisible()) dialog->done(-1);
  });
}

}  // namespace

class TPasswordDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutAsDesigned() {
    WhenDialogOpens([](QDialog& ADialog) {
      QCOMPARE(ADialog.windowTitle(), QString::fromUtf8(janela::kDialogoSenha));
      QCOMPARE(ADialog.size(), QSize(285, 115));
      QVERIFY(ADialog.isModal());
      QVERIFY(!(ADialog.windowFlags() & Qt::WindowMinimizeButtonHint));
      QVERIFY(!(ADialog.windowFlags() & Qt::WindowMaximizeButtonHint));
      auto* label = ADialog.findChild<QLabel*>();
      QCOMPARE(label->text(), QString::fromUtf8(janela::kDigiteSenha));
      QCOMPARE(label->pos(), QPoint(20, 20));
      auto* field = ADialog.findChild<QLineEdit*>(QStringLiteral("EditSenha"));
      QCOMPARE(field->geometry().topLeft(), QPoint(20, 42));
      QCOMPARE(field->width(), 245);
      QCOMPARE(field->echoMode(), QLineEdit::Password);
      // The focus arrives through window events after the dialog opens, so this check retries for
      // a while instead of looking once.
      QTRY_COMPARE(QApplication::focusWidget(), field);
      auto* ok = ADialog.findChild<QPushButton*>(QStringLiteral("BtnOK"));
      QCOMPARE(ok->text(), QString::fromUtf8(janela::kOk));
      QCOMPARE(ok->geometry(), QRect(70, 76, 75, 25));
      QVERIFY(ok->isDefault());
      auto* cancel = ADialog.findChild<QPushButton*>(QStringLiteral("BtnCancelar"));
      QCOMPARE(cancel->text(), QString::fromUtf8(janela::kCancelar));
      QCOMPARE(cancel->geometry(), QRect(155, 76, 75, 25));
      // Ends the modal loop; without it the call below would not return by itself.
      ADialog.reject();
    });
    QVERIFY(!ExibirDialogoSenha());
  }

  // The three refused rows type text as well, to show that it is discarded and not returned. The
  // "ok_button_empty" row shows that an empty text still counts as an answer.
  void outcomes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");  // the way the dialog is closed
    QTest::addColumn<bool>("answered");
    QTest::newRow("enter_with_text") << "Abc 123"
                                     << "enter" << true;
    QTest::newRow("ok_button_empty") << ""
                                     << "ok" << true;
    QTest::newRow("cancel_button") << "Abc"
                                   << "cancel" << false;
    QTest::newRow("escape") << "Abc"
                            << "escape" << false;
    QTest::newRow("close_box") << "Abc"
                               << "close" << false;
  }

  void outcomes() {
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(bool, answered);
    WhenDialogOpens([typed, how](QDialog& ADialog) {
      auto* field = ADialog.findChild<QLineEdit*>(QStringLiteral("EditSenha"));
      QTest::keyClicks(field, typed);
      // The key goes to the field, not to a button, so this row also relies on OK being the
      // default button.
      if (how == "enter") QTest::keyClick(field, Qt::Key_Return);
      if (how == "ok") ADialog.findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
      if (how == "cancel") ADialog.findChild<QPushButton*>(QStringLiteral("BtnCancelar"))->click();
      if (how == "escape") QTest::keyClick(field, Qt::Key_Escape);
      if (how == "close") ADialog.close();
    });
    const std::optional<QString> result = ExibirDialogoSenha();
    QCOMPARE(result.has_value(), answered);
    // The optional may be read only when it holds a value, hence the check of has_value first.
    if (answered) QCOMPARE(*result, typed);
  }
};

}  // namespace vantiso

QTEST_MAIN(vantiso::TPasswordDialogTest)
#include "password_dialog_test.moc"
