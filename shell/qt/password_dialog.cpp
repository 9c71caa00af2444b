/*
 * Builds the dialog on the stack at fixed pixel positions, runs it in a nested event loop and
 * turns the way it closed into an optional text. The label, field and buttons are children of the
 * dialog and are destroyed with it, so the text is returned by value.
 */
#include "shell/qt/password_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/window_model.h"

namespace vantiso {

std::optional<QString> ExibirDialogoSenha() {
  // CustomizeWindowHint switches off the default decorations, leaving just those listed: no
  // minimise or maximise button.
  QDialog dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setObjectName(QStringLiteral("DialogoSenha"));
  dialog.setWindowTitle(QString::fromUtf8(janela::kDialogoSenha));
  dialog.setFixedSize(285, 115);
  dialog.setModal(true);

  auto* label = new QLabel(QString::fromUtf8(janela::kDigiteSenha), &dialog);
  label->move(20, 20);
  label->adjustSize();

  auto* field = new QLineEdit(&dialog);
  field->setObjectName(QStringLiteral("EditSenha"));
  field->setEchoMode(QLineEdit::Password);
  // Every typed character shows as "*" (42), whatever the style's own mask character is.
  field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  field->setGeometry(20, 42, 245, field->sizeHint().height());

  auto* ok = new QPushButton(QString::fromUtf8(janela::kOk), &dialog);
  ok->setObjectName(QStringLiteral("BtnOK"));
  ok->setGeometry(70, 76, 75, 25);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

  // QDialog already rejects on Escape and on the close box.
  auto* cancel = new QPushButton(QString::fromUtf8(janela::kCancelar), &dialog);
  cancel->setObjectName(QStringLiteral("BtnCancelar"));
  cancel->setGeometry(155, 76, 75, 25);
  // Otherwise this button would become the default while it has the focus, and Enter would cancel
  // instead of pressing OK.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  field->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return field->text();
}

}  // namespace vantiso
