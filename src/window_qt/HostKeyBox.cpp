/*
 * Asks the operator about an SSH host key through modal message boxes over the parent window,
 * titled with its title; each box shows the message as plain text, so nothing in it is read as
 * markup.
 */
#include "window_qt/HostKeyBox.h"

#include <QMessageBox>
#include <QWidget>

namespace quenbry {

bool HostKeyBox::TrustNewHost(const std::string& message) {
    QMessageBox box(QMessageBox::Question, parent_->windowTitle(), QString::fromStdString(message),
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void HostKeyBox::ReportChangedHost(const std::string& message) {
    QMessageBox box(QMessageBox::Warning, parent_->windowTitle(), QString::fromStdString(message), QMessageBox::Ok,
                    parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace quenbry
