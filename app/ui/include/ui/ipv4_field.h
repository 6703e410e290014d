// An IPv4 address field: four parts of 0 to 255 between dots, in one frame.
// Its text is always dotted decimal: a blank part reads 0, so the blank field
// reads "0.0.0.0". '.' (or a blank) moves to the next part, as does a third
// digit; Backspace in an empty part and the arrow keys at a part's edge move
// back and forth. Tab enters the field at its first part and leaves it.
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
    ~Ipv4Field() override;
    Ipv4Field(const Ipv4Field&) = delete;
    Ipv4Field& operator=(const Ipv4Field&) = delete;

    // "a.b.c.d" in decimal, a blank part as 0.
    QString text() const;
    // Up to four parts of a dotted text, each its decimal value (leading zeros
    // go, a value above 255 reads 255); a part that is no number, and every
    // part the text does not reach, stays blank.
    void setText(const QString& text);
    void clear();
    bool isBlank() const;

    // The part's edit (0 to 3), for the keyboard and for tests.
    QLineEdit& Part(int i) { return m_parts[static_cast<std::size_t>(i)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void OnPartEdited(int i);
    void FocusPart(int i, bool atEnd);

    QHBoxLayout m_layout{this};
    // Shared by the four parts, so it outlives them.
    QRegularExpressionValidator m_digits{this};
    std::array<QLineEdit, 4> m_parts;
    std::array<QLabel, 3> m_dots;
};

}  // namespace qdx::ui
