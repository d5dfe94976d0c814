// Message boxes on Qt Widgets.
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// Constructed on first call, so the handler exists whatever the order of static initialisation;
// ShowMessageBox reads it and SetMessageBoxHandler replaces it.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

QuestionBoxHandler& QuestionHandler() {
    static QuestionBoxHandler handler;
    return handler;
}

struct TQuestionTexts {
    QString Yes, Cancel;
};

// Read by MakeQuestionBox each time it builds a box; an empty member leaves Qt's own button text
// in place.
TQuestionTexts& QuestionTexts() {
    static TQuestionTexts texts;
    return texts;
}

} // namespace

// One caption for message and question boxes alike; SetMessageBoxTexts turns an empty caption back
// into "Message", so that path never leaves it empty.
QString& Caption() {
    static QString caption = QStringLiteral("Message");
    return caption;
}

QString& OkText() {
    static QString ok;
    return ok;
}

void SetMessageBoxTexts(const QString& caption, const QString& ok) {
    Caption() = caption.isEmpty() ? QStringLiteral("Message") : caption;
    OkText() = ok;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    Handler() = std::move(handler);
}

void ShowMessageBox(const QString& text) {
    // A local copy is handed on, so a handler that calls SetMessageBoxTexts does not change the
    // caption it was given.
    const QString caption = Caption();
    if (Handler()) {
        Handler()(caption, text);
        return;
    }
    // With no handler, an ownerless modal box; exec blocks until the operator closes it.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    if (!OkText().isEmpty())
        box.button(QMessageBox::Ok)->setText(OkText());
    box.exec();
}

void ShowMessageBoxLater(const QString& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ShowMessageBox(text);
        return;
    }
    // Queued with zero delay on the application object, so it runs once the event loop handles it;
    // the lambda keeps its own copy of text.
    QTimer::singleShot(0, app, [text] { ShowMessageBox(text); });
}

void SetQuestionBoxTexts(const QString& yes, const QString& cancel) {
    QuestionTexts() = {yes, cancel};
}

void SetQuestionBoxHandler(QuestionBoxHandler handler) {
    QuestionHandler() = std::move(handler);
}

std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& caption, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, caption, text,
                                             QMessageBox::Yes | QMessageBox::Cancel, parent);
    // Enter, Escape and the close box all answer Cancel unless Yes is chosen.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    if (!QuestionTexts().Yes.isEmpty())
        box->button(QMessageBox::Yes)->setText(QuestionTexts().Yes);
    if (!QuestionTexts().Cancel.isEmpty())
        box->button(QMessageBox::Cancel)->setText(QuestionTexts().Cancel);
    return box;
}

bool AskYesCancel(const QString& text) {
    const QString caption = Caption();
    if (QuestionHandler()) {
        return QuestionHandler()(caption, text);
    }
    // Every result but Yes gives false; the unique_ptr frees the box when the statement ends.
    return MakeQuestionBox(nullptr, caption, text)->exec() == QMessageBox::Yes;
}
