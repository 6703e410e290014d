// The About box (dialog 100): icon, version text and "sure".
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace qdx::ui {

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

  private:
    QLabel m_icon{this};
    QLabel m_version{this};
    QPushButton m_ok{this};
};

}  // namespace qdx::ui
