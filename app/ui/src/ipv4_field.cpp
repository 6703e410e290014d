#include "ui/ipv4_field.h"

#include <QKeyEvent>
#include <QStringList>

namespace qdx::ui {
namespace {

constexpr int kMaxPart = 255;

// The part's value as the field shows it: blank, or 0 to 255 without leading
// zeros.
QString PartText(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (text.isEmpty() || !ok || value < 0) {
        return {};
    }
    return QString::number(value > kMaxPart ? kMaxPart : value);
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
        QLineEdit& part = Part(i);
        part.setParent(this);
        part.setObjectName(QStringLiteral("part%1").arg(i));
        part.setFrame(false);
        part.setAlignment(Qt::AlignCenter);
        part.setMaxLength(3);
        part.setValidator(&m_digits);
        part.setBackgroundRole(QPalette::Base);
        // One tab stop for the whole field, at its first part.
        part.setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        part.installEventFilter(this);
        connect(&part, &QLineEdit::textEdited, this, [this, i] { OnPartEdited(i); });
        m_layout.addWidget(&part, 1);
        if (i < 3) {
            QLabel& dot = m_dots[static_cast<std::size_t>(i)];
            dot.setParent(this);
            dot.setText(QStringLiteral("."));
            dot.setBackgroundRole(QPalette::Base);
            m_layout.addWidget(&dot, 0);
        }
    }
    setFocusProxy(&Part(0));
}

Ipv4Field::~Ipv4Field() {
    // A part that goes with the focus still reports losing it: by then it is
    // no longer the part the filter knows.
    for (QLineEdit& part : m_parts) {
        part.removeEventFilter(this);
    }
}

QString Ipv4Field::text() const {
    QStringList parts;
    for (const QLineEdit& part : m_parts) {
        // As a number: a part typed with leading zeros reads without them.
        parts << QString::number(part.text().isEmpty() ? 0 : part.text().toInt());
    }
    return parts.join(QLatin1Char('.'));
}

void Ipv4Field::setText(const QString& text) {
    const QStringList given = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        Part(i).setText(i < given.size() ? PartText(given[i]) : QString());
    }
}

void Ipv4Field::clear() {
    for (QLineEdit& part : m_parts) {
        part.clear();
    }
}

bool Ipv4Field::isBlank() const {
    for (const QLineEdit& part : m_parts) {
        if (!part.text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void Ipv4Field::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        for (QLineEdit& part : m_parts) {
            part.deselect();
        }
    }
    QFrame::changeEvent(event);
}

void Ipv4Field::OnPartEdited(int i) {
    QLineEdit& part = Part(i);
    const QString shown = PartText(part.text());
    if (part.text().toInt() > kMaxPart) {
        part.setText(shown);  // as far as a part goes
    }
    if (part.text().size() == 3 && part.cursorPosition() == 3 && i < 3) {
        FocusPart(i + 1, false);
    }
}

void Ipv4Field::FocusPart(int i, bool atEnd) {
    QLineEdit& part = Part(i);
    part.setFocus(Qt::OtherFocusReason);
    if (atEnd) {
        part.deselect();
        part.setCursorPosition(static_cast<int>(part.text().size()));
    } else {
        part.selectAll();
    }
}

bool Ipv4Field::eventFilter(QObject* watched, QEvent* event) {
    int i = 0;
    while (i < 4 && &Part(i) != watched) {
        ++i;
    }
    if (i == 4 || (event->type() != QEvent::KeyPress && event->type() != QEvent::FocusOut)) {
        return QFrame::eventFilter(watched, event);
    }
    QLineEdit& part = Part(i);
    if (event->type() == QEvent::FocusOut) {
        part.deselect();  // one field, one cursor: no part keeps a selection it left
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool atStart = part.cursorPosition() == 0 && !part.hasSelectedText();
    const bool atEnd = part.cursorPosition() == part.text().size() && !part.hasSelectedText();
    switch (key->key()) {
        case Qt::Key_Period:
        case Qt::Key_Space:
            if (i < 3 && !part.text().isEmpty() && !part.hasSelectedText()) {
                FocusPart(i + 1, false);
            }
            return true;  // never typed into a part
        case Qt::Key_Backspace:
            if (i > 0 && atStart) {
                FocusPart(i - 1, true);
                return true;
            }
            break;
        case Qt::Key_Left:
            if (i > 0 && atStart) {
                FocusPart(i - 1, true);
                return true;
            }
            break;
        case Qt::Key_Right:
            if (i < 3 && atEnd) {
                FocusPart(i + 1, false);
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace qdx::ui
