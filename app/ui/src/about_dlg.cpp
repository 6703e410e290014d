#include "ui/about_dlg.h"

#include "ui/app_icon.h"
#include "ui/dialog_units.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(Tr(texts::kAboutCaption));
    setFont(DialogFont());
    setFixedSize(DluSize(235, 55));

    // An icon control takes the size of the icon: 32 x 32.
    m_icon.setObjectName(QStringLiteral("icon128"));
    m_icon.setPixmap(AppIcon().pixmap(32, 32));
    m_icon.setGeometry(QRect(DluRect(11, 17, 0, 0).topLeft(), QSize(32, 32)));

    m_version.setObjectName(QStringLiteral("version"));
    m_version.setText(Tr(texts::kAboutVersion));
    m_version.setGeometry(DluRect(40, 10, 119, 8));

    m_ok.setObjectName(QStringLiteral("1"));
    m_ok.setText(Tr(texts::kAboutOk));
    m_ok.setGeometry(DluRect(178, 7, 50, 14));
    m_ok.setDefault(true);
    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace qdx::ui
