#include "ui/about_dlg.h"

#include <QFontMetrics>
#include <algorithm>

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
    m_version.setText(QString::fromUtf8(texts::kAboutVersion));
    // Its place is 119 x 8 units from 40,10; a font whose line is taller than
    // 8 units (or the text wider) gets the room it needs, so that the
    // underscores under the line stay visible.
    const QRect place = DluRect(40, 10, 119, 8);
    const QFontMetrics metrics(m_version.font());
    m_version.setGeometry(
        QRect(place.topLeft(),
              QSize(std::max(place.width(), metrics.horizontalAdvance(m_version.text()) + 2),
                    std::max(place.height(), metrics.height() + 2))));

    m_ok.setObjectName(QStringLiteral("1"));
    m_ok.setText(Tr(texts::kAboutOk));
    m_ok.setGeometry(DluRect(178, 7, 50, 14));
    m_ok.setDefault(true);
    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace qdx::ui
