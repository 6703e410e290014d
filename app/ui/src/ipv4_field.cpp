#include "ui/ipv4_field.h"

#include <QKeyEvent>
#include <QStringList>

namespace qdx::ui {
namespace {

constexpr int kMaxOctet = 255;

// The octet's value as the field shows it: blank, or 0 to 255 without leading
// zeros.
QString OctetText(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (text.isEmpty() || !ok || value < 0) {
        return {};
    }
    return QString::number(value > kMaxOctet ? kMaxOctet : value);
}

}  // namespace

Ipv4Field::Ipv4Field(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_layout.setContentsMargins(2, 1, 2, 1);
    m_layout.setSpacing(0);
    m_digits.setRegularExpression(QRegularExpression(QStringLiteral("\\d{0,3}")));
    for (int i = 0; i < 4; ++i) {
        QLineEdit& octet = Octet(i);
        octet.setParent(this);
        octet.setObjectName(QStringLiteral("octet%1").arg(i));
        octet.setFrame(false);
        octet.setAlignment(Qt::AlignCenter);
        octet.setMaxLength(3);
        octet.setValidator(&m_digits);
        octet.setBackgroundRole(QPalette::Base);
        // One tab stop for the whole field, at its first octet.
        octet.setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        octet.installEventFilter(this);
        connect(&octet, &QLineEdit::textEdited, this, [this, i] { OnOctetEdited(i); });
        m_layout.addWidget(&octet, 1);
        if (i < 3) {
            QLabel& dot = m_dots[static_cast<std::size_t>(i)];
            dot.setParent(this);
            dot.setText(QStringLiteral("."));
            dot.setBackgroundRole(QPalette::Base);
            m_layout.addWidget(&dot, 0);
        }
    }
    setFocusProxy(&Octet(0));
}

Ipv4Field::~Ipv4Field() {
    // An octet that goes with the focus still reports losing it: by then it is
    // no longer the octet the filter knows.
    for (QLineEdit& octet : m_octets) {
        octet.removeEventFilter(this);
    }
}

QString Ipv4Field::text() const {
    QStringList octets;
    for (const QLineEdit& octet : m_octets) {
        // As a number: an octet typed with leading zeros reads without them.
        octets << QString::number(octet.text().isEmpty() ? 0 : octet.text().toInt());
    }
    return octets.join(QLatin1Char('.'));
}

void Ipv4Field::setText(const QString& text) {
    const QStringList given = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        Octet(i).setText(i < given.size() ? OctetText(given[i]) : QString());
    }
}

void Ipv4Field::clear() {
    for (QLineEdit& octet : m_octets) {
        octet.clear();
    }
}

bool Ipv4Field::isBlank() const {
    for (const QLineEdit& octet : m_octets) {
        if (!octet.text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void Ipv4Field::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        for (QLineEdit& octet : m_octets) {
            octet.deselect();
        }
    }
    QFrame::changeEvent(event);
}

void Ipv4Field::OnOctetEdited(int i) {
    QLineEdit& octet = Octet(i);
    const QString shown = OctetText(octet.text());
    if (octet.text().toInt() > kMaxOctet) {
        octet.setText(shown);  // as far as an octet goes
    }
    if (octet.text().size() == 3 && octet.cursorPosition() == 3 && i < 3) {
        FocusOctet(i + 1, false);
    }
}

void Ipv4Field::FocusOctet(int i, bool atEnd) {
    QLineEdit& octet = Octet(i);
    octet.setFocus(Qt::OtherFocusReason);
    if (atEnd) {
        octet.deselect();
        octet.setCursorPosition(static_cast<int>(octet.text().size()));
    } else {
        octet.selectAll();
    }
}

bool Ipv4Field::eventFilter(QObject* watched, QEvent* event) {
    int i = 0;
    while (i < 4 && &Octet(i) != watched) {
        ++i;
    }
    if (i == 4 || (event->type() != QEvent::KeyPress && event->type() != QEvent::FocusOut)) {
        return QFrame::eventFilter(watched, event);
    }
    QLineEdit& octet = Octet(i);
    if (event->type() == QEvent::FocusOut) {
        octet.deselect();  // one field, one cursor: no octet keeps a selection it left
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool atStart = octet.cursorPosition() == 0 && !octet.hasSelectedText();
    const bool atEnd = octet.cursorPosition() == octet.text().size() && !octet.hasSelectedText();
    switch (key->key()) {
        case Qt::Key_Period:
        case Qt::Key_Space:
            if (i < 3 && !octet.text().isEmpty() && !octet.hasSelectedText()) {
                FocusOctet(i + 1, false);
            }
            return true;  // never typed into an octet
        case Qt::Key_Backspace:
            if (i > 0 && atStart) {
                FocusOctet(i - 1, true);
                return true;
            }
            break;
        case Qt::Key_Left:
            if (i > 0 && atStart) {
                FocusOctet(i - 1, true);
                return true;
            }
            break;
        case Qt::Key_Right:
            if (i < 3 && atEnd) {
                FocusOctet(i + 1, false);
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace qdx::ui
