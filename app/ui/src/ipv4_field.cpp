#include "ui/ipv4_field.h"

#include <QKeyEvent>
#include <QStringList>

namespace qdx::ui {
namespace {
// 0 to 255 without a leading zero, or nothing.
const QRegularExpression& PartPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?$"));
    return re;
}
}  // namespace

Ipv4Field::Ipv4Field(QWidget* parent) : QFrame(parent), validator_(PartPattern()) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    layout_.setContentsMargins(2, 0, 2, 0);
    layout_.setSpacing(0);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        QLineEdit& part = parts_[i];
        part.setParent(this);
        part.setObjectName(QStringLiteral("part%1").arg(i));
        part.setFrame(false);
        part.setAlignment(Qt::AlignCenter);
        part.setMaxLength(3);
        part.setValidator(&validator_);
        part.installEventFilter(this);
        // A third digit completes the part.
        connect(&part, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i + 1 < parts_.size()) {
                Focus(i + 1, false);
            }
        });
        layout_.addWidget(&part, 1);
        if (i < dots_.size()) {
            dots_[i].setParent(this);
            dots_[i].setText(QStringLiteral("."));
            layout_.addWidget(&dots_[i]);
        }
    }
    setFocusProxy(&parts_[0]);
}

QString Ipv4Field::Text() const {
    QStringList out;
    for (const QLineEdit& part : parts_) {
        out << QString::number(part.text().isEmpty() ? 0 : part.text().toInt());
    }
    return out.join(QLatin1Char('.'));
}

void Ipv4Field::SetText(const QString& dotted) {
    const QStringList pieces = dotted.split(QLatin1Char('.'));
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const QString piece = static_cast<qsizetype>(i) < pieces.size()
                                  ? pieces[static_cast<qsizetype>(i)]
                                  : QString();
        parts_[i].setText(PartPattern().match(piece).hasMatch() ? piece : QString());
    }
}

void Ipv4Field::Clear() {
    for (QLineEdit& part : parts_) {
        part.clear();
    }
}

void Ipv4Field::Focus(std::size_t part, bool atEnd) {
    QLineEdit& p = parts_[part];
    p.setFocus(Qt::OtherFocusReason);
    if (atEnd) {
        p.deselect();
        p.end(false);
    } else {
        p.selectAll();
    }
}

bool Ipv4Field::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    std::size_t i = 0;
    while (i < parts_.size() && &parts_[i] != watched) {
        ++i;
    }
    if (i == parts_.size()) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QLineEdit& part = parts_[i];
    switch (key->key()) {
        case Qt::Key_Period:
        case Qt::Key_Space:
            if (!part.text().isEmpty() && !part.hasSelectedText() && i + 1 < parts_.size()) {
                Focus(i + 1, false);
            }
            return true;  // never typed into a part
        case Qt::Key_Backspace:
        case Qt::Key_Left:
            if (part.cursorPosition() == 0 && !part.hasSelectedText() && i > 0) {
                Focus(i - 1, true);
                return true;
            }
            break;
        case Qt::Key_Right:
            if (part.cursorPosition() == part.text().size() && i + 1 < parts_.size()) {
                Focus(i + 1, false);
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace qdx::ui
