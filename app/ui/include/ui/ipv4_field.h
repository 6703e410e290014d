// An IPv4 address field: four octets of 0 to 255 between dots, in one frame.
// Its text is always dotted decimal: a blank octet reads 0, so the blank field
// reads "0.0.0.0". '.' (or a blank) moves to the next octet, as does a third
// digit; Backspace in an empty octet and the arrow keys at an octet's edge move
// back and forth. Tab enters the field at its first octet and leaves it.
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

    // "a.b.c.d" in decimal, a blank octet as 0.
    QString text() const;
    // Up to four octets of a dotted text, each its decimal value (leading zeros
    // go, a value above 255 reads 255); an octet that is no number, and every
    // octet the text does not reach, stays blank.
    void setText(const QString& text);
    void clear();
    bool isBlank() const;

    // The octet's edit (0 to 3), for the keyboard and for tests.
    QLineEdit& Octet(int i) { return m_octets[static_cast<std::size_t>(i)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void OnOctetEdited(int i);
    void FocusOctet(int i, bool atEnd);

    QHBoxLayout m_layout{this};
    // Shared by the four octets, so it outlives them.
    QRegularExpressionValidator m_digits{this};
    std::array<QLineEdit, 4> m_octets;
    std::array<QLabel, 3> m_dots;
};

}  // namespace qdx::ui
