// An IPv4 address field: four parts of 0 to 255 between fixed dots, as the
// dialogs' address fields are. A blank part reads 0, so the blank field reads
// "0.0.0.0". '.' (or a blank) moves on to the next part, a third digit too;
// Backspace in an empty part goes back to the one before.
#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QString>
#include <array>

namespace qdx::ui {

class Ipv4Field : public QFrame {
  public:
    explicit Ipv4Field(QWidget* parent = nullptr);

    // "a.b.c.d" in decimal, blank parts as 0.
    QString Text() const;
    // Fills the parts from a dotted text; a part that is not a number from 0
    // to 255 (or is missing) stays blank.
    void SetText(const QString& dotted);
    void Clear();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Focus(std::size_t part, bool atEnd);

    // Shared by the four parts, so it outlives them.
    QRegularExpressionValidator validator_;
    QHBoxLayout layout_{this};
    std::array<QLineEdit, 4> parts_;
    std::array<QLabel, 3> dots_;
};

}  // namespace qdx::ui
